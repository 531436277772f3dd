// Phone numbers: the international form senders dial, and the key under which
// one number written any way finds the same tickets and the same customer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "phone/phone_number.h"
#include "tests/support/order_rows.h"
#include "tests/support/store_fixture.h"
#include "udb/order_search.h"
#include "uzalefi/records/customer_registry.h"

namespace zalefi::phone {
namespace {

using uzalefi::TJson;

// The cases the browser's copy of the rule is held to as well.
TJson PhoneCases() {
  std::ifstream in(std::string(ZALEFI_TEST_DATA_DIR) + "/phone_numbers.json");
  return TJson::parse(in);
}

TEST(PhoneNumber, InternationalFormOrRefusal) {
  const TJson cases = PhoneCases();
  for (const auto& group : cases["dialled"].items()) {
    for (const auto& c : group.value()) {
      const std::string typed = c[0];
      EXPECT_EQ(InternationalNumber(typed).value_or(""), c[1]) << group.key() << ": " << typed;
    }
  }
}

class OneNumberWrittenSevenWays : public testing::TStoreTest {};

TEST_F(OneNumberWrittenSevenWays, MeetsInTheTicketSearchAndTheCustomerRegistry) {
  const TJson one_number = PhoneCases()["oneNumberSevenWays"];
  const std::vector<std::string> writings = one_number["written"];
  ASSERT_EQ(writings.size(), 7u);
  for (std::size_t i = 0; i < writings.size(); ++i) {
    testing::TOrderRow row;
    row.ticket_no = "LW-2026-00" + std::to_string(i + 1);
    row.customer_phone = writings[i];
    testing::InsertOrderRow(db_, row);
  }
  testing::TOrderRow other;
  other.ticket_no = "LW-2026-099";
  other.customer_phone = "0733 722 346";  // a near miss
  testing::InsertOrderRow(db_, other);

  for (const std::string& typed : writings) {
    EXPECT_EQ(PhoneKey(typed), one_number["key"]) << typed;
    udb::TOrderPage page;
    ASSERT_TRUE(udb::SearchOrders(db_, {typed, "", 50, 0}, page));
    EXPECT_EQ(page.total, 7) << typed;

    for (const std::string& stored : writings) {
      const TJson saved = TJson::array({{{"id", "A"}, {"name", "Amina"}, {"phone", stored}}});
      const TJson again{{"id", "B"}, {"name", "AMINA"}, {"phone", typed}};
      EXPECT_EQ(uzalefi::CustomersWithSaved(saved, again).size(), 1u) << stored << " / " << typed;
    }
  }
  // A part of the number, written with its trunk zero, finds it wherever stored.
  udb::TOrderPage page;
  ASSERT_TRUE(udb::SearchOrders(db_, {"0722 345", "", 50, 0}, page));
  EXPECT_EQ(page.total, 7);
  // Another number stays another customer.
  const TJson saved = TJson::array({{{"id", "A"}, {"name", "Amina"}, {"phone", "0722345678"}}});
  EXPECT_EQ(uzalefi::CustomersWithSaved(saved, {{"id", "B"}, {"name", "Amina"}, {"phone", "0722345679"}})
                .size(),
            2u);
}

}  // namespace
}  // namespace zalefi::phone
