// The M-Pesa receipt code a confirmed Paystack payment carries, over HTTP:
// kept when the provider confirms the payment, and shown beside the merchant
// reference in the ticket's payments once the payment is on the ticket.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/test_server.h"
#include "uzalefi/core/suite_answer.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::TFakeHttpServer;
using zalefi::testing::TFakeReply;
using zalefi::testing::THttpResult;
using zalefi::testing::TRecordedRequest;

TJson Parse(const THttpResult& r) { return TJson::parse(r.body, nullptr, false); }

// Paystack's verification: "MERCH_PAID" succeeded with a receipt code,
// "MERCH_WAIT" is still ongoing (a code there is not to be trusted yet),
// anything else succeeded as a card payment (no code).
TFakeReply PaystackVerify(const TRecordedRequest& request) {
  const auto data = [](const char* status, const TJson& code) {
    return TJson{{"status", true},
                 {"data",
                  {{"status", status}, {"amount", 80000}, {"gateway_response", "Approved"},
                   {"receipt_number", code}}}}
        .dump();
  };
  if (request.target.ends_with("/MERCH_PAID")) return {200, data("success", " slk4h2j9qx "), {}};
  if (request.target.ends_with("/MERCH_WAIT")) return {200, data("ongoing", "SLK0000000"), {}};
  return {200, data("success", nullptr), {}};
}

class MpesaReceipt : public ::testing::Test {
 protected:
  MpesaReceipt()
      : server_(TJson{{"providerHosts", {{"paystack", paystack_.Url("/paystack")}}}}.dump()) {
    EXPECT_EQ(server_.Post("/api/zalefi/integrations", R"({"paystackSecretKey":"sk_test_abc"})").status,
              200);
  }

  // A ticket of 1 000 with 200 paid in cash at intake.
  int NewTicket() {
    const THttpResult created = server_.Post(
        "/api/order", R"({"customer_name":"Amina","service_name":"Duvet","unit_price":1000,)"
                      R"("paid_amount":200,"payment_method":"Cash"})");
    EXPECT_EQ(created.status, 200) << created.body;
    return Parse(created)["id"];
  }

  TJson Verify(const std::string& reference) {
    return Parse(server_.Get("/api/zalefi/customer-paystack/verify?reference=" + reference));
  }

  void Pay(int id, const std::string& reference) {
    const THttpResult paid = server_.Post(
        "/api/order-pay",
        TJson{{"order_id", id}, {"amount", 400}, {"payment_method", "M-Pesa"}, {"mpesa_ref", reference}}
            .dump());
    EXPECT_EQ(paid.status, 200) << paid.body;
  }

  TJson Payments(int id) {
    return Parse(server_.Get("/api/payments?order_id=" + std::to_string(id)))["payments"];
  }

  TFakeHttpServer paystack_{PaystackVerify};
  zalefi::testing::TTestServer server_;
};

TEST_F(MpesaReceipt, AConfirmedPaymentShowsItsReceiptCodeBesideTheMerchantReference) {
  const TJson confirmed = Verify("MERCH_PAID");
  EXPECT_EQ(confirmed["paid"], true);
  EXPECT_EQ(confirmed["receipt_code"], "slk4h2j9qx");

  const int id = NewTicket();
  Pay(id, "merch_paid");
  const TJson payments = Payments(id);
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0]["receipt_code"], "") << "the cash deposit has none";
  EXPECT_EQ(payments[1]["reference"], "MERCH_PAID");
  EXPECT_EQ(payments[1]["receipt_code"], "SLK4H2J9QX");
}

TEST_F(MpesaReceipt, NoCodeIsKeptForAPaymentNotYetConfirmedOrPaidByCard) {
  EXPECT_FALSE(Verify("MERCH_WAIT").contains("receipt_code"));
  const TJson card = Verify("MERCH_CARD");
  EXPECT_EQ(card["paid"], true);
  EXPECT_FALSE(card.contains("receipt_code"));

  const int id = NewTicket();
  Pay(id, "MERCH_WAIT");
  Pay(id, "MERCH_CARD");
  for (const TJson& payment : Payments(id)) EXPECT_EQ(payment["receipt_code"], "") << payment.dump();
}

}  // namespace
}  // namespace zalefi::uzalefi
