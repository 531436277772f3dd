// Business profile and customer registry: the replace rules of a save, the
// two ways to delete, the generated id and the profile's text-only members.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/suite_fixture.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/records/customer_registry.h"

namespace zalefi::uzalefi {
namespace {

using CustomerRegistry = zalefi::testing::TSuiteFixture;

constexpr const char* kCustomers = "/api/zalefi/customers";

// The list is walked in its own order, so comparing the result checks order as well as content. A
// customer without an id gives an empty string, while an element that is not an object makes
// value() throw and fails the test.
std::vector<std::string> Ids(const TJson& customers) {
  std::vector<std::string> ids;
  for (const TJson& c : customers) ids.push_back(c.value("id", ""));
  return ids;
}

TEST_F(CustomerRegistry, SaveReplacesBySameIdOrSameNameAnyCaseAndPhone) {
  Post(kCustomers, R"({"id":"A","name":"Wanjiku Njeri","phone":"0712000111"})");
  Post(kCustomers, R"({"id":"B","name":"Otieno","phone":"0722000222"})");

  // Same id, everything else new: replaces A and moves it first.
  TJson answer = TJson::parse(Post(kCustomers, R"({"id":"A","name":"Wanjiku N.","phone":"1"})").body);
  // Before this save the list was B, A, because each new customer is put in front. The replaced
  // entry does not keep its old place: A moves to the front and B follows.
  EXPECT_EQ(Ids(answer["customers"]), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(answer["customers"][0]["name"], "Wanjiku N.");

  // New id, same name in other letter case and the same phone: replaces B.
  answer = TJson::parse(Post(kCustomers, R"({"id":"C","name":"  OTIENO ","phone":"0722000222"})").body);
  // The name is trimmed and compared without regard to case, so "  OTIENO " meets "Otieno". Name
  // and phone must both match for an entry with another id to be replaced.
  EXPECT_EQ(Ids(answer["customers"]), (std::vector<std::string>{"C", "A"}));

  // Same name, other phone: a second entry.
  answer = TJson::parse(Post(kCustomers, R"({"id":"D","name":"otieno","phone":"0733000333"})").body);
  EXPECT_EQ(Ids(answer["customers"]), (std::vector<std::string>{"D", "C", "A"}));
  // The list in the answer must be the one that was stored, in the same order.
  EXPECT_EQ(Ids(manager().LoadArrayStore(kCustomersStore)), Ids(answer["customers"]));
}

TEST_F(CustomerRegistry, SaveBuildsTheStoredFormAndGeneratesAnId) {
  const TSuiteAnswer saved = Post(
      kCustomers,
      R"({"name":" Amina ","phone":" +254 700 ","kraPin":" a123b ","nfcTag":"04:ab:cd","notes":7,"extra":"x"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  const TJson answer = TJson::parse(saved.body);
  // The keys are joined in document order, each followed by a comma, so one comparison pins the
  // set of members and their order.
  std::string order;
  for (const auto& item : answer.items()) order += item.key() + ",";
  EXPECT_EQ(order, "ok,customer,customers,message,");
  EXPECT_EQ(answer["message"], kCustomerSavedMessage);

  const TJson& customer = answer["customer"];
  order.clear();
  for (const auto& item : customer.items()) order += item.key() + ",";
  // The posted body had no email or address, yet both members are present, and the unknown "extra"
  // is left out.
  EXPECT_EQ(order, "id,name,phone,email,kraPin,address,nfcTag,notes,updatedAt,");
  EXPECT_TRUE(std::regex_match(customer["id"].get<std::string>(), std::regex("CUST-[0-9]{17}")));
  EXPECT_EQ(customer["name"], "Amina");
  EXPECT_EQ(customer["phone"], "+254 700");
  EXPECT_EQ(customer["kraPin"], "A123B");
  EXPECT_EQ(customer["nfcTag"], "04:AB:CD");
  // A value that is not text is stored as empty text, not turned into "7".
  EXPECT_EQ(customer["notes"], "");
  EXPECT_EQ(customer["updatedAt"].get<std::string>().size(), 19u);
}

TEST_F(CustomerRegistry, SaveWithoutNameIsRefusedAndChangesNothing) {
  Post(kCustomers, R"({"id":"A","name":"Kept"})");
  const TSuiteAnswer refused = Post(kCustomers, R"({"id":"A","name":"   ","phone":"1"})");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body, R"({"ok":false,"error":"Enter customer name."})");
  // The refused body carried the id of an existing customer, so a save that replaced first and
  // checked the name later would have lost "Kept".
  EXPECT_EQ(manager().LoadArrayStore(kCustomersStore).at(0)["name"], "Kept");
}

TEST_F(CustomerRegistry, DeleteByQueryOrByBodyActionInAnyCase) {
  for (const char* id : {"A", "B", "C", "D"}) {
    Post(kCustomers, std::string(R"({"name":"N)") + id + R"(","id":")" + id + R"("})");
  }
  // Puts a number in front of the stored customers. The store text starts with "[", so cutting
  // that one character and prefixing "[7," gives 7, D, C, B, A. This needs a store that is not
  // empty, since "[7,]" would not parse.
  WriteStore(kCustomersStore, StoreText(TJson::parse(
                                  std::string("[7,") + ReadStore(kCustomersStore).substr(1))));

  TSuiteAnswer answer = app::AnswerSuiteRequest(manager(), "DELETE", kCustomers, "id=%20B", "");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(Ids(TJson::parse(answer.body)["customers"]), (std::vector<std::string>{"D", "C", "A"}))
      << "the id is decoded and trimmed; the non-object element is dropped";

  // The same delete through POST: the action matches in any letter case and the id is trimmed, so
  // " C " removes C.
  answer = Post(kCustomers, R"({"action":"DeLeTe","id":" C "})");
  EXPECT_TRUE(answer.body.starts_with(R"({"ok":true,"customers":[{)")) << answer.body;
  EXPECT_EQ(TJson::parse(answer.body).size(), 2u) << "a delete answers only ok and the list";
  EXPECT_EQ(Ids(manager().LoadArrayStore(kCustomersStore)), (std::vector<std::string>{"D", "A"}));

  // Deleting an unknown id is not an error: the answer is 200 with the unchanged list.
  answer = Post(kCustomers, R"({"action":"delete","id":"nobody"})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(Ids(TJson::parse(answer.body)["customers"]), (std::vector<std::string>{"D", "A"}));
}

TEST_F(CustomerRegistry, ProfileKeepsItsKnownMembersAsShortText) {
  EXPECT_EQ(Get("/api/zalefi/business-profile").body, R"({"ok":true,"profile":{}})");
  Post("/api/zalefi/business-profile", R"({"businessName":" Safi Wash ","kraPin":"P051"})");
  const TSuiteAnswer saved =
      Post("/api/zalefi/business-profile", R"({"kraPin":" P052 ","vatNumber":12,"junk":"x"})");
  // The second save sent no businessName, so the earlier one stays, already trimmed. The number
  // sent as vatNumber becomes empty text and "junk" is dropped.
  EXPECT_EQ(saved.body,
            R"({"ok":true,"profile":{"businessName":"Safi Wash","kraPin":"P052","vatNumber":""},)"
            R"("message":"Business details & Tax PIN saved."})");
  EXPECT_EQ(Get("/api/zalefi/business-profile").body,
            R"({"ok":true,"profile":{"businessName":"Safi Wash","kraPin":"P052","vatNumber":""}})");

  // A member kept from before and a huge value do not grow the store.
  WriteAppFile("data/zalefi_business.json", R"({"phone":"0712","old":")" + std::string(5000, 'o') + R"("})");
  const TJson big = TJson::parse(
      Post("/api/zalefi/business-profile", TJson{{"address", std::string(300000, 'a')}}.dump()).body);
  // Only phone and address are left: the 5000 characters under "old" are not a known member, so
  // this save removes them from the profile.
  EXPECT_EQ(big["profile"].size(), 2u);
  EXPECT_EQ(big["profile"]["phone"], "0712");
  EXPECT_EQ(big["profile"]["address"].get<std::string>().size(), kMaxStoredShortText);
}

TEST_F(CustomerRegistry, CustomerTextsAreCutToTheirLimits) {
  const TJson saved = TJson::parse(
      Post("/api/zalefi/customers",
           TJson{{"name", std::string(1000, 'n')}, {"notes", std::string(9000, 'x')}}.dump())
          .body);
  // Name and notes have separate limits, and both inputs are longer than theirs. The texts are
  // plain ASCII, so size() in bytes equals the number of characters.
  EXPECT_EQ(saved["customer"]["name"].get<std::string>().size(), kMaxStoredShortText);
  EXPECT_EQ(saved["customer"]["notes"].get<std::string>().size(), kMaxStoredLongText);
}

}  // namespace
}  // namespace zalefi::uzalefi
