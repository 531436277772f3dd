// The GSM modem driver against a pseudo-terminal playing the modem: the exact
// bytes it receives, how its answer decides "sent", and the route's counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/suite_fixture.h"
#include "tests/support/temp_dir.h"
#include "uzalefi/messaging/modem.h"

namespace zalefi::uzalefi {
namespace {

// Short waits keep the test quick; the order of writes and reads is the same.
const TModemTiming kQuick{20, 20, 250, 1000, 3000};

// The far end of a pseudo-terminal: records every byte and answers each
// Ctrl+Z with the scripted reply (nothing for a silent modem).
class TFakeModem {
 public:
  // Opens the terminal pair and starts the thread last, once the descriptor and path it belongs to
  // are set. When no pair can be opened the path stays empty and no thread runs.
  explicit TFakeModem(std::string reply) : reply_(std::move(reply)) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    reader_ = std::thread([this] { Serve(); });
  }
  ~TFakeModem() {
    // The order matters: the thread must have ended before the descriptors are closed, because
    // Serve polls and reads master_. The checks below cover the case where the constructor gave up
    // early.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  const std::string& path() const { return path_; }
  std::string Received() const {
    // The reader thread may be appending at this moment, so a copy is made under the lock.
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd wait{master_, POLLIN, 0};
      // The wait ends after 20 ms, so the loop looks at stop_ again soon even when nothing arrives
      // and the destructor is not held up.
      if (::poll(&wait, 1, 20) <= 0 || !(wait.revents & POLLIN)) continue;
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      const std::string chunk(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> hold(mutex_);
        received_ += chunk;
      }
      // Looks at the chunk just read and not at all the bytes so far; otherwise every chunk after
      // the first message would be answered again. '\x1a' is Ctrl+Z, which ends a message.
      if (chunk.find('\x1a') != std::string::npos && !reply_.empty()) {
        [[maybe_unused]] const ssize_t written = ::write(master_, reply_.data(), reply_.size());
      }
    }
  }

  std::string reply_;
  int master_ = -1;
  int slave_ = -1;  // held open so the far end never sees a hang-up
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

TEST(SuiteModem, TheModemReceivesTheCommandsAndTheMessageUnchanged) {
  TFakeModem modem("\r\n+CMGS: 7\r\n\r\nOK\r\n");
  ASSERT_FALSE(modem.path().empty());
  // Quotes, a dollar sign, backticks and a percent sign would be altered if the text went through
  // a shell or a format string on its way to the port.
  const std::string message = "Jo's order is \"ready\" $HOME `x` 100%";
  EXPECT_TRUE(SendOneModemSms(modem.path(), "+254712345678", message, kQuick));
  // Both commands end in a carriage return, while the message ends in Ctrl+Z alone. Serve records
  // a chunk before it answers, so the whole message is there once the answer has come.
  EXPECT_EQ(modem.Received(),
            "AT+CMGF=1\rAT+CMGS=\"+254712345678\"\r" + message + "\x1a");
}

TEST(SuiteModem, ErrorAnywhereMeansNotSentAndSilenceMeansSent) {
  {
    TFakeModem modem("\r\n+CMS ERROR: 500\r\n");
    EXPECT_FALSE(SendOneModemSms(modem.path(), "+254712345678", "Hi", kQuick));
  }
  {
    TFakeModem modem("");
    // A modem that says nothing until the wait runs out still counts as sent; it takes an error in
    // the answer to make it a failure.
    EXPECT_TRUE(SendOneModemSms(modem.path(), "+254712345678", "Hi", kQuick));
  }
  // A port that cannot be opened is a failure, unlike a silent one.
  EXPECT_FALSE(SendOneModemSms("/dev/no-such-modem", "+254712345678", "Hi", kQuick));
}

TEST(SuiteModem, AnOrdinaryFileIsNeverWrittenAsAModem) {
  testing::TTempDir tmp;
  const std::string file = tmp.file("not-a-port.txt");
  { std::ofstream(file) << "keep me"; }
  // An ordinary file can be opened for writing like a port, so a successful open is not enough;
  // the content is read back to prove that no command landed in it.
  EXPECT_FALSE(SendOneModemSms(file, "+254712345678", "Hi", kQuick));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

// Calls SendModemSms directly instead of posting over HTTP, because that lets it pass the short
// waits. The function reports through the answer it is given.
class ModemRoute : public testing::TSuiteFixture {
 protected:
  TSuiteAnswer Send(const TJson& settings, const std::string& port, const std::string& recipients) {
    TSuiteAnswer answer;
    SendModemSms(manager(), settings, port, recipients, "Ready", answer, kQuick);
    return answer;
  }
  TJson SmsLog() { return TJson::parse(ReadStore("zalefi_sms_log.json")); }
};

TEST_F(ModemRoute, CountsEveryItemSendsEachNormalisedAndLogsOnce) {
  TFakeModem modem("OK\r\n");
  // The port comes from the settings; an apostrophe in it is dropped.
  const TJson settings{{"modemPort", " " + modem.path().substr(0, 5) + "'" + modem.path().substr(5) + " "}};
  // The port argument is empty, so the one from the settings is used. Splitting at the commas
  // gives four items: two numbers and two empty ones.
  const TSuiteAnswer answer = Send(settings, "", "0712345678, 0722 000 111,,");
  EXPECT_EQ(answer.status, 200) << answer.body;
  const TJson reply = TJson::parse(answer.body);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["channel"], "modem");
  // Two of four items were sent and the status is still 200, so empty items do not make the
  // request fail.
  EXPECT_EQ(reply["sentCount"], 2);
  EXPECT_EQ(reply["totalCount"], 4) << "empty items count in the total";
  EXPECT_NE(reply["message"].get<std::string>().find("2/4"), std::string::npos);
  const std::string received = modem.Received();
  // The leading 0 becomes +254, so 0712345678 is dialled as +254712345678. The spaces inside the
  // second number are dropped.
  EXPECT_NE(received.find("AT+CMGS=\"+254712345678\"\r"), std::string::npos);
  EXPECT_NE(received.find("AT+CMGS=\"+254722000111\"\r"), std::string::npos);
  const TJson log = SmsLog();
  // The log gets one entry for the whole request, not one for each number, and its recipients
  // count includes the empty items.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], "Sent");
  EXPECT_EQ(log[0]["recipients"], 4);
  EXPECT_NE(log[0]["summary"].get<std::string>().find("Dispatched"), std::string::npos);
}

TEST_F(ModemRoute, AnUndialableNumberRefusesTheListBeforeTheModemIsWritten) {
  TFakeModem modem("OK\r\n");
  // The first number is good and could be sent. The empty record of the modem below shows that the
  // whole list is checked before anything is written.
  const TSuiteAnswer answer = Send(TJson::object(), modem.path(), "0712345678, 0712 34");
  EXPECT_EQ(answer.status, 422);
  // The backslashes are part of the text searched for: the body is not parsed here, so the quotes
  // around the number are still escaped as JSON.
  EXPECT_NE(answer.body.find(R"(\"0712 34\" is not a phone number)"), std::string::npos)
      << answer.body;
  EXPECT_EQ(modem.Received(), "");
  EXPECT_FALSE(std::filesystem::exists(AppFolder() + "data/zalefi_sms_log.json"));
}

TEST_F(ModemRoute, NoPortOrNoSendIsRefusedWithoutALogEntry) {
  // A blank port counts as none, and the settings do not name one either.
  TSuiteAnswer answer = Send(TJson::object(), " ", "0712345678");
  EXPECT_EQ(answer.status, 422);
  EXPECT_NE(answer.body.find("Click Scan Connected Hardware Now."), std::string::npos);

  TFakeModem modem("ERROR\r\n");
  // The modem answers with an error, so the refusal names the port that was tried; that shows the
  // request's port was used and not the one in the settings.
  answer = Send(TJson{{"modemPort", "/dev/unused"}}, modem.path(), "0712345678");
  EXPECT_EQ(answer.status, 422);
  EXPECT_NE(answer.body.find(modem.path()), std::string::npos) << "the request's port wins";
  EXPECT_NE(answer.body.find("did not respond to AT+CMGS. Check SIM card & signal."),
            std::string::npos);
  answer = Send(TJson::object(), "/dev/no-such-modem", "0712345678");
  EXPECT_EQ(answer.status, 422);
  // Checked after all three refusals, so none of them may have created the log file.
  EXPECT_FALSE(std::filesystem::exists(AppFolder() + "data/zalefi_sms_log.json"));
}

}  // namespace
}  // namespace zalefi::uzalefi
