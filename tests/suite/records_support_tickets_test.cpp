// Support tickets against a fake vendor on the loopback: filing online and
// offline, the refusals, the re-send of the refresh cycle (and a ticket filed
// while it runs), provider requests and error reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/suite_fixture.h"
#include "uzalefi/core/stores.h"
#include "uzalefi/records/support_tickets.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::TFakeHttpServer;
using zalefi::testing::TFakeReply;
using zalefi::testing::TRecordedRequest;

constexpr const char* kTicketRoute = "/api/zalefi/support-ticket";
constexpr const char* kTicket =
    R"({"name":" Mama Njeri ","phone":"0712 000 111","subject":"","message":" Printer stuck "})";

class SupportTickets : public zalefi::testing::TSuiteFixture {
 protected:
  // Clears the variable before any test body starts a manager, so that a value left in the
  // environment of the test run cannot influence the result.
  SupportTickets() { ::unsetenv("ZALEFI_API_BASE"); }

  // The manager with its vendor at the given origin.
  void StartWithVendor(const std::string& origin) {
    // The file is written before the manager starts, so the new manager finds the origin in place.
    // Tests call this again to move from an offline vendor to a reachable one; tickets already in
    // the store survive that restart.
    WriteAppFile("deployment.json", R"({"vendorBaseUrl":")" + origin + R"("})");
    StartManager();
  }
  // An origin where nothing listens: a vendor that cannot be reached.
  static std::string OfflineOrigin() { return "http://127.0.0.1:1"; }
};

TEST_F(SupportTickets, OnlineFilingSendsThePayloadAndKeepsTheVendorsReference) {
  TFakeHttpServer vendor([](const TRecordedRequest&) {
    return TFakeReply{200, R"({"ok":true,"ticket_ref":"ZW-1001"})", {}};
  });
  StartWithVendor(vendor.Url());
  const TSuiteAnswer answer = Post(kTicketRoute, kTicket);
  // The vendor's ticket_ref comes back as ticketRef in place of a locally made reference.
  EXPECT_EQ(answer.body, R"({"ok":true,"synced":true,"ticketRef":"ZW-1001"})");

  ASSERT_EQ(vendor.Requests().size(), 1u);
  const TRecordedRequest sent = vendor.Requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/api/suite/support-ticket");
  const TJson payload = TJson::parse(sent.body);
  std::string order;
  for (const auto& item : payload.items()) order += item.key() + ",";
  // The filing payload has no ticketRef or synced member. The re-send differs: it posts the stored
  // entry, which has both.
  EXPECT_EQ(order, "app_slug,app_name,app_version,os,machine_id,name,email,phone,subject,message,");
  EXPECT_EQ(payload["os"], "linux64");
  EXPECT_EQ(payload["name"], "Mama Njeri");
  // The subject was sent empty, so the default one is filled in.
  EXPECT_EQ(payload["subject"], "Zalefi Wash In-App Support Request");

  // A delivered ticket is kept as well, with the vendor's reference, and is marked so that the
  // re-send skips it.
  const TJson stored = manager().LoadArrayStore(kTicketsStore).at(0);
  EXPECT_EQ(stored["ticketRef"], "ZW-1001");
  EXPECT_EQ(stored["synced"], true);
  EXPECT_EQ(stored["createdAt"].get<std::string>().size(), 16u);
}

TEST_F(SupportTickets, RefusalsSendAndKeepNothing) {
  // This vendor would accept anything, so an empty request list at the end shows that the refusals
  // came before any sending.
  TFakeHttpServer vendor([](const TRecordedRequest&) { return TFakeReply{200, "{\"ok\":true}", {}}; });
  StartWithVendor(vendor.Url());
  // An email is given here, so it is the blank message alone that causes the refusal. The next
  // case has a message but neither email nor phone.
  EXPECT_EQ(Post(kTicketRoute, R"({"name":"A","message":"  ","email":"a@b.c"})").body,
            R"({"ok":false,"error":"Please enter your name and describe how we can help."})");
  EXPECT_EQ(Post(kTicketRoute, R"({"name":"A","message":"Help"})").body,
            R"({"ok":false,"error":"Please include your email or WhatsApp phone so we can reply."})");
  const TSuiteAnswer provider = Post("/api/zalefi/provider-request", R"({"channel":"SMS"})");
  EXPECT_EQ(provider.status, 422);
  EXPECT_EQ(provider.body, R"({"ok":false,"error":"Enter the provider name you would like us to add."})");
  EXPECT_TRUE(vendor.Requests().empty());
  EXPECT_TRUE(manager().LoadArrayStore(kTicketsStore).empty());
}

TEST_F(SupportTickets, OfflineFilingIsKeptUnsyncedAndTheResendMarksItSynced) {
  StartWithVendor(OfflineOrigin());
  const TJson answer = TJson::parse(Post(kTicketRoute, kTicket).body);
  EXPECT_EQ(answer["synced"], false);
  const std::string local_ref = answer["ticketRef"];
  // regex_match needs the whole text to fit: the prefix and exactly six digits, nothing after
  // them.
  EXPECT_TRUE(std::regex_match(local_ref, std::regex("TCK-LOCAL-[0-9]{6}"))) << local_ref;
  EXPECT_EQ(manager().LoadArrayStore(kTicketsStore).at(0)["synced"], false);

  ResendUnsyncedTickets(manager());  // still offline: nothing changes
  EXPECT_EQ(manager().LoadArrayStore(kTicketsStore).at(0)["synced"], false);

  // Back online; the vendor's own reply content does not matter to the re-send.
  TFakeHttpServer vendor([](const TRecordedRequest&) {
    // At filing, "ok":false in a 200 answer leaves a ticket unsynced. The re-send looks only at
    // the status, so this same reply counts as delivered there.
    return TFakeReply{200, R"({"ok":false,"ticket_ref":"ZW-9"})", {}};
  });
  StartWithVendor(vendor.Url());
  ResendUnsyncedTickets(manager());
  ASSERT_EQ(vendor.Requests().size(), 1u);
  const TJson resent = TJson::parse(vendor.Requests()[0].body);
  EXPECT_EQ(resent["ticketRef"], local_ref) << "the entry itself is sent";
  // The body was made from the entry before it was marked, so it still says false although the
  // stored entry turns true afterwards.
  EXPECT_EQ(resent["synced"], false);
  const TJson stored = manager().LoadArrayStore(kTicketsStore).at(0);
  EXPECT_EQ(stored["synced"], true);
  // The local reference, already given to the customer in the answer to the filing, stays; the
  // vendor's "ZW-9" does not replace it.
  EXPECT_EQ(stored["ticketRef"], local_ref);

  ResendUnsyncedTickets(manager());
  EXPECT_EQ(vendor.Requests().size(), 1u) << "a synced ticket is not sent again";
}

TEST_F(SupportTickets, VendorSayingNotOkLeavesTheTicketUnsynced) {
  // The status is a plain 200 here, so only the "ok" member in the body can keep the ticket from
  // being marked.
  TFakeHttpServer vendor([](const TRecordedRequest&) { return TFakeReply{200, "{\"ok\":false}", {}}; });
  StartWithVendor(vendor.Url());
  const TJson answer = TJson::parse(Post(kTicketRoute, kTicket).body);
  EXPECT_EQ(answer["synced"], false);
  EXPECT_TRUE(answer["ticketRef"].get<std::string>().starts_with("TCK-LOCAL-"));
}

// A vendor that fails (or refuses) while its body says "ok" has not taken the
// ticket: only a 2xx answer marks one delivered, at filing and at the re-send.
TEST_F(SupportTickets, OnlyA2xxAnswerDeliversATicket) {
  for (const int status : {500, 401, 302}) {
    TFakeHttpServer vendor([status](const TRecordedRequest&) {
      return TFakeReply{status, R"({"ok":true,"ticket_ref":"ZW-7"})", {}};
    });
    StartWithVendor(vendor.Url());
    const TJson answer = TJson::parse(Post(kTicketRoute, kTicket).body);
    EXPECT_EQ(answer["synced"], false) << status;
    EXPECT_TRUE(answer["ticketRef"].get<std::string>().starts_with("TCK-LOCAL-")) << status;
    ResendUnsyncedTickets(manager());
    // One request is the filing and the other the re-send: a failed status does not stop the
    // ticket from being tried again.
    EXPECT_EQ(vendor.Requests().size(), 2u) << status;
    EXPECT_EQ(manager().LoadArrayStore(kTicketsStore).at(0)["synced"], false) << status;
    const TJson report = TJson::parse(Post("/api/zalefi/error-report", "{}").body);
    EXPECT_EQ(report["sent"], false) << status;
    // Empties the store for the next status. An unsynced ticket left from this round could be sent
    // again in the next one, and the count of two requests would no longer hold.
    WriteAppFile("data/" + std::string(kTicketsStore), "[]");
  }
}

TEST_F(SupportTickets, TicketFiledWhileTheResendRunsSurvives) {
  // Two unsynced tickets filed offline.
  StartWithVendor(OfflineOrigin());
  Post(kTicketRoute, kTicket);
  Post(kTicketRoute, R"({"name":"Juma","email":"juma@example.test","message":"Second"})");

  // The vendor is back; while it answers the first re-send another terminal
  // files a ticket (straight into the store, as the filing route does).
  TJson late = TJson::object();
  late["name"] = "Late";
  late["synced"] = false;
  late["ticketRef"] = "TCK-LOCAL-235959";
  // Lets only the first request file the late ticket; the second re-send gets a plain answer. The
  // flag and the ticket are declared before the vendor, whose handler refers to them, so they are
  // destroyed after it.
  bool filed = false;
  std::unique_ptr<TFakeHttpServer> vendor;
  vendor = std::make_unique<TFakeHttpServer>([&](const TRecordedRequest&) {
    if (!filed) {
      filed = true;
      // Runs while ResendUnsyncedTickets is waiting for this very reply. The store must therefore
      // stay writable during a send: a re-send that held it locked would keep this call, and so
      // the answer, from finishing.
      manager().PrependCapped(kTicketsStore, late, 1000);
    }
    return TFakeReply{200, "{\"ok\":true}", {}};
  });
  StartWithVendor(vendor->Url());
  ResendUnsyncedTickets(manager());

  const TJson tickets = manager().LoadArrayStore(kTicketsStore);
  ASSERT_EQ(tickets.size(), 3u);
  // The late ticket went to the front and moved the two others from places 0 and 1 to 1 and 2. A
  // re-send that marked entries by their old place, or wrote back the list it had read at the
  // start, would fail here.
  EXPECT_EQ(tickets[0]["name"], "Late");
  EXPECT_EQ(tickets[0]["synced"], false) << "not sent yet; the next cycle sends it";
  EXPECT_EQ(tickets[1]["synced"], true);
  EXPECT_EQ(tickets[2]["synced"], true);
}

TEST_F(SupportTickets, ProviderRequestFilesATicketBuiltFromItsMembers) {
  TFakeHttpServer vendor([](const TRecordedRequest&) { return TFakeReply{200, "{\"ok\":true}", {}}; });
  StartWithVendor(vendor.Url());
  const TSuiteAnswer answer = Post(
      "/api/zalefi/provider-request",
      R"({"providerName":" Hormuud ","country":"Somalia","contact":"+252 61","notes":"bulk"})");
  EXPECT_EQ(answer.status, 200);
  const TJson sent = TJson::parse(vendor.Requests().at(0).body);
  // The request has no name for the sender, no channel and no email. The name falls back to a
  // fixed one, the channel to SMS, and the email to some address with an "@".
  EXPECT_EQ(sent["name"], "Zalefi Wash User");
  EXPECT_EQ(sent["phone"], "+252 61");
  EXPECT_TRUE(sent["email"].get<std::string>().find('@') != std::string::npos);
  EXPECT_EQ(sent["subject"], "[PROVIDER REQUEST] SMS: Hormuud (Somalia)");
  EXPECT_EQ(sent["message"],
            "Channel: SMS | Provider: Hormuud | Region: Somalia | Contact: +252 61 | Notes: bulk");
}

TEST_F(SupportTickets, ErrorReportSendsDefaultsAndIsNotKept) {
  TFakeHttpServer vendor([](const TRecordedRequest&) { return TFakeReply{200, "{\"ok\":true}", {}}; });
  StartWithVendor(vendor.Url());
  const TJson answer = TJson::parse(Post("/api/zalefi/error-report", "{}").body);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_EQ(answer["sent"], true);
  EXPECT_TRUE(answer["message"].get<std::string>().starts_with("Our team at "));
  const TRecordedRequest sent = vendor.Requests().at(0);
  EXPECT_EQ(sent.target, "/api/suite/error-report");
  const TJson payload = TJson::parse(sent.body);
  // An empty object is enough for a report: section and error_message are filled with defaults.
  EXPECT_EQ(payload["section"], "workspace");
  EXPECT_EQ(payload["error_message"], "Unexpected display issue");
  EXPECT_TRUE(manager().LoadArrayStore(kTicketsStore).empty());

  StartWithVendor(OfflineOrigin());
  const TJson offline = TJson::parse(Post("/api/zalefi/error-report", "{}").body);
  // An unreachable vendor is no failure for the caller: ok stays true and only sent tells that
  // nothing was delivered. Unlike a ticket, the report is not put in the ticket store.
  EXPECT_EQ(offline["ok"], true);
  EXPECT_EQ(offline["sent"], false);
}

}  // namespace
}  // namespace zalefi::uzalefi
