// Customer payments against fake Paystack and PayPal hosts on the loopback:
// the requests they receive, the fallback to hosted checkout, verification,
// capture only of approved orders, and the amounts to the cent.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <string>

#include "tests/support/provider_fixture.h"
#include "uzalefi/messaging/payment_requests.h"

namespace zalefi::uzalefi {
namespace {

using testing::TFakeReply;
using testing::TRecordedRequest;

class PaymentRoutes : public testing::TProviderFixture {
 protected:
  TSuiteAnswer Verify(const std::string& path, const std::string& query) {
    return app::AnswerSuiteRequest(manager(), "GET", path, query, "");
  }
};

TEST(SuitePaymentRules, ReferenceShapeAndMinorUnitsRoundHalfToEven) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(PaystackReference(when, 100), "MERCH_20261205070809_100");
  EXPECT_EQ(ReferenceNumber(std::string("\0\0", 2)), 100);
  EXPECT_EQ(ReferenceNumber("\xff\xff"), 100 + 65535 % 899);
  EXPECT_LE(ReferenceNumber("\x03\x82"), 998);  // 898 -> the largest

  EXPECT_EQ(MinorUnits(150.5), 15050);
  EXPECT_EQ(MinorUnits(0.125), 12) << "12.5 minor units round to the even 12";
  EXPECT_EQ(MinorUnits(0.375), 38);
  EXPECT_EQ(MinorUnits(19.99), 1999);
  EXPECT_EQ(PaypalOrderBody("Wash \"A-1\"", 12.5),
            R"({"intent":"CAPTURE","purchase_units":[{"description":"Wash \"A-1\"","amount":{"currency_code":"USD","value":"12.50"}}],"application_context":{"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})");
}

class Paystack : public PaymentRoutes {
 protected:
  Paystack() { SaveSettings({{"paystackSecretKey", "sk_test_abc"}, {"paystackCurrency", "kes"}}); }
  TSuiteAnswer Charge(const TJson& body) {
    return Post("/api/zalefi/customer-paystack/charge", body.dump());
  }
  // Answers the prompt with `prompt_ok` and the checkout with a link.
  void ProviderAnswers(bool prompt_ok) {
    AnswerWith([prompt_ok](const TRecordedRequest& request) {
      if (request.target == "/paystack/charge") {
        return TFakeReply{200, prompt_ok ? R"({"status":true,"data":{"status":"send_otp"}})"
                                         : R"({"status":false,"message":"Charge attempted"})",
                          {}};
      }
      return TFakeReply{
          200, R"({"status":true,"data":{"authorization_url":"https://checkout.test/abc"}})", {}};
    });
  }
};

TEST_F(Paystack, PromptGoesToTheCustomersPhoneInMinorUnits) {
  ProviderAnswers(true);
  const TSuiteAnswer answer = Charge(
      {{"amount", 150.5}, {"phone", "0712 345678"}, {"email", "jo@x.test"}, {"description", "Ticket A-1"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(answer.body, found, std::regex(R"re("reference":"(MERCH_\d{14}_\d{3})")re")));
  const std::string reference = found[1];
  EXPECT_EQ(answer.body,
            R"({"ok":true,"reference":")" + reference +
                R"(","phone":"+254712345678","amount":150.50,"message":"M-Pesa STK prompt sent to customer (+254712345678). Watching for confirmation..."})");
  ASSERT_EQ(Received().size(), 1u);
  const TRecordedRequest request = LastReceived();
  EXPECT_EQ(request.target, "/paystack/charge");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk_test_abc");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.body,
            R"({"email":"jo@x.test","amount":15050,"currency":"KES","reference":")" + reference +
                R"(","mobile_money":{"phone":"+254712345678","provider":"mpesa"},"metadata":{"description":"Ticket A-1","app_slug":"zalefi-laundry-pos"}})");
}

TEST_F(Paystack, RefusedPromptFallsBackToCheckoutWithTheSameReference) {
  ProviderAnswers(false);
  const TSuiteAnswer answer = Charge({{"amount", 200}, {"phone", "0712345678"}, {"email", "none"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  const TJson prompt = TJson::parse(requests[0].body);
  EXPECT_EQ(prompt["email"], kPaystackPlaceholderEmail);
  EXPECT_EQ(requests[1].target, "/paystack/transaction/initialize");
  EXPECT_EQ(requests[1].body, R"({"email":")" + std::string(kPaystackPlaceholderEmail) +
                                  R"(","amount":20000,"currency":"KES","reference":")" +
                                  prompt["reference"].get<std::string>() + "\"}");
  EXPECT_EQ(answer.body, R"({"ok":true,"fallback_checkout":true,"reference":")" +
                             prompt["reference"].get<std::string>() +
                             R"(","authorization_url":"https://checkout.test/abc","message":"Paystack checkout link ready. Watching live for customer payment confirmation..."})");
}

TEST_F(Paystack, HostedOnlyOrNoPhoneSkipsThePromptAndBothRefusalsGive502) {
  ProviderAnswers(true);
  EXPECT_EQ(Charge({{"amount", 5}, {"phone", "0712345678"}, {"hostedOnly", true}}).status, 200);
  EXPECT_EQ(Charge({{"amount", 5}, {"phone", "no digits"}}).status, 200);
  for (const TRecordedRequest& request : Received()) {
    EXPECT_EQ(request.target, "/paystack/transaction/initialize");
  }
  AnswerAlways(401, R"({"status":false,"message":"Invalid key"})");
  const TSuiteAnswer refused = Charge({{"amount", 5}, {"phone", "0712345678"}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.body,
            R"({"ok":false,"error":"Paystack rejected customer charge initiation. Check your Merchant Paystack Secret Key and currency."})");
}

TEST_F(Paystack, RefusesWithoutAmountOrSecretBeforeCallingOut) {
  for (const TJson& body : {TJson{{"amount", 0}}, TJson{{"amount", "150"}}, TJson{{"amount", -3}}}) {
    const TSuiteAnswer answer = Charge(body);
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body, R"({"ok":false,"error":"Enter a payment amount greater than zero."})");
  }
  SaveSettings({{"clearPaystackSecret", true}});
  const TSuiteAnswer answer = Charge({{"amount", 10}});
  EXPECT_EQ(answer.status, 422);
  EXPECT_EQ(answer.body,
            R"({"ok":false,"error":"Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in Paystack & Bulk SMS settings first."})");
  EXPECT_EQ(Verify("/api/zalefi/customer-paystack/verify", "reference=R1").body,
            R"({"ok":false,"paid":false,"error":"Merchant Paystack Secret Key not configured."})");
  EXPECT_TRUE(Received().empty());
}

TEST_F(Paystack, VerificationReadsTheProvidersStatusAndAmount) {
  AnswerAlways(200, R"({"status":true,"data":{"status":"success","amount":15050,"gateway_response":"Approved"}})");
  TSuiteAnswer answer = Verify("/api/zalefi/customer-paystack/verify", "reference=MERCH_1_2");
  EXPECT_EQ(answer.body,
            R"({"ok":true,"paid":true,"status":"success","reference":"MERCH_1_2","amount":150.50,"gateway_response":"Approved"})");
  EXPECT_EQ(LastReceived().method, "GET");
  EXPECT_EQ(LastReceived().target, "/paystack/transaction/verify/MERCH_1_2");
  EXPECT_EQ(LastReceived().Header("Authorization"), "Bearer sk_test_abc");

  AnswerAlways(200, R"({"status":false,"data":{"status":"Abandoned"}})");
  answer = Verify("/api/zalefi/customer-paystack/verify", "reference=R2");
  EXPECT_EQ(answer.body,
            R"({"ok":true,"paid":false,"status":"abandoned","reference":"R2","amount":0.00,"gateway_response":""})");
  // An error status is no verification, whatever its body says.
  AnswerAlways(500, R"({"status":true,"data":{"status":"success","amount":15050}})");
  EXPECT_EQ(Verify("/api/zalefi/customer-paystack/verify", "reference=R3").body,
            R"({"ok":true,"paid":false,"status":"pending"})");
  AnswerAlways(200, "<html>maintenance</html>");
  EXPECT_EQ(Verify("/api/zalefi/customer-paystack/verify", "reference=R3").body,
            R"({"ok":true,"paid":false,"status":"pending"})");
  EXPECT_EQ(Verify("/api/zalefi/customer-paystack/verify", "reference=").body,
            R"({"ok":false,"paid":false,"error":"Missing reference."})");
}

TEST_F(Paystack, UnreachableProviderIsPending) {
  WriteAppFile("deployment.json", R"({"providerHosts":{"paystack":"http://127.0.0.1:9"}})");
  StartManager();
  const TSuiteAnswer answer = Verify("/api/zalefi/customer-paystack/verify", "reference=R1");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true,"paid":false,"status":"pending"})");
}

class Paypal : public PaymentRoutes {
 protected:
  Paypal() { SaveSettings({{"paypalClientId", "client"}, {"paypalClientSecret", "secret"}}); }

  // A PayPal whose orders have `status` and whose capture completes them.
  void PaypalWithOrderStatus(const std::string& status) {
    AnswerWith([status](const TRecordedRequest& request) {
      if (request.target.ends_with("/v1/oauth2/token")) {
        return TFakeReply{200, R"({"access_token":"A21","token_type":"Bearer"})", {}};
      }
      if (request.target.ends_with("/capture")) return TFakeReply{201, R"({"status":"COMPLETED"})", {}};
      if (request.method == "GET") return TFakeReply{200, R"({"id":"5O1","status":")" + status + "\"}", {}};
      return TFakeReply{201,
                        R"({"id":"5O1","status":"CREATED","links":[{"rel":"self","href":"https://x.test/self"},{"rel":"approve","href":"https://paypal.test/approve?token=5O1"}]})",
                        {}};
    });
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const TRecordedRequest& request : Received()) targets.push_back(request.method + " " + request.target);
    return targets;
  }
};

TEST_F(Paypal, CreateGetsATokenThenAnOrderOnTheLiveHost) {
  PaypalWithOrderStatus("CREATED");
  const TSuiteAnswer answer =
      Post("/api/zalefi/customer-paypal/create", TJson{{"amountUsd", 12.5}, {"description", "A-1"}}.dump());
  EXPECT_EQ(answer.body,
            R"({"ok":true,"orderId":"5O1","approve_url":"https://paypal.test/approve?token=5O1","amountUsd":12.50,"message":"PayPal checkout opened ($12.50 USD). Watching live for confirmation..."})");
  const auto requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/paypalLive/v1/oauth2/token");
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic Y2xpZW50OnNlY3JldA==");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "grant_type=client_credentials");
  EXPECT_EQ(requests[1].target, "/paypalLive/v2/checkout/orders");
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer A21");
  EXPECT_EQ(requests[1].body, PaypalOrderBody("A-1", 12.5));
}

TEST_F(Paypal, VerifyCapturesOnlyApprovedOrdersOnTheSandboxHost) {
  SaveSettings({{"paypalMode", " SandBox "}});
  PaypalWithOrderStatus("PAYER_ACTION_REQUIRED");
  EXPECT_EQ(Verify("/api/zalefi/customer-paypal/verify", "orderId=5O1").body,
            R"({"ok":true,"paid":false,"status":"payer_action_required","reference":"5O1"})");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"POST /paypalSandbox/v1/oauth2/token",
                                                 "GET /paypalSandbox/v2/checkout/orders/5O1"}));
  PaypalWithOrderStatus("APPROVED");
  EXPECT_EQ(Verify("/api/zalefi/customer-paypal/verify", "orderId=5O1").body,
            R"({"ok":true,"paid":true,"status":"completed","reference":"5O1"})");
  ASSERT_EQ(Targets().size(), 5u);
  EXPECT_EQ(Targets().back(), "POST /paypalSandbox/v2/checkout/orders/5O1/capture");
  EXPECT_EQ(LastReceived().body, "{}");
}

TEST_F(Paypal, RefusalsAndAnUnreachablePaypal) {
  PaypalWithOrderStatus("CREATED");
  EXPECT_EQ(Post("/api/zalefi/customer-paypal/create", R"({"amountUsd":"12"})").body,
            R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})");
  EXPECT_EQ(Verify("/api/zalefi/customer-paypal/verify", "orderId=").status, 422);
  AnswerAlways(401, R"({"error":"invalid_client"})");
  const TSuiteAnswer refused = Post("/api/zalefi/customer-paypal/create", R"({"amountUsd":3})");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.body, R"({"ok":false,"error":"PayPal rejected Merchant Client ID / Secret."})");
  EXPECT_EQ(Verify("/api/zalefi/customer-paypal/verify", "orderId=5O1").body,
            R"({"ok":true,"paid":false,"status":"pending"})");

  WriteAppFile("deployment.json", R"({"providerHosts":{"paypalLive":"http://127.0.0.1:9"}})");
  StartManager();
  EXPECT_EQ(Post("/api/zalefi/customer-paypal/create", R"({"amountUsd":3})").body,
            R"({"ok":false,"error":"Could not connect to PayPal OAuth2 server."})");
  SaveSettings({{"paypalClientId", ""}});
  const TSuiteAnswer unconfigured = Verify("/api/zalefi/customer-paypal/verify", "orderId=5O1");
  EXPECT_EQ(unconfigured.status, 200);
  EXPECT_EQ(unconfigured.body,
            R"({"ok":false,"paid":false,"error":"Merchant PayPal credentials not configured."})");
}

}  // namespace
}  // namespace zalefi::uzalefi
