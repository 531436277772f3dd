// Printers and the cash drawer against fake lp and lpstat on PATH (exact
// arguments, the file they were handed, the locale), the scan's listing, and
// the serial modem probe against a pseudo-terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_program.h"
#include "tests/support/suite_fixture.h"
#include "tests/support/ticket_samples.h"
#include "ureceipt/garment_tags.h"
#include "uzalefi/devices/hardware.h"
#include "uzalefi/devices/serial_probe.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::TFakeProgram;

class Hardware : public zalefi::testing::TSuiteFixture {
 protected:
  // A fake lp that keeps a copy of the file it prints and the locale it ran
  // under, then prints `output` and exits with `exit_code`.
  std::unique_ptr<TFakeProgram> FakeLp(int exit_code = 0, const std::string& output = "") {
    // The print file is gone after the job, so the script copies it; the loop leaves the last
    // argument, which is the file, in `last`. The path and `output` are pasted between single
    // quotes, so neither may contain one.
    const std::string keep = tmp_.file("printed");
    return std::make_unique<TFakeProgram>(
        tmp_.path(), "lp", exit_code,
        "for last in \"$@\"; do :; done; cp \"$last\" '" + keep + "'; printf '%s' \"$LC_ALL\" > '" +
            keep + ".locale'\nprintf '%s' '" + output + "'");
  }
  std::string Printed() const { return ReadFile(tmp_.file("printed")); }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(Hardware, PrintHandsLpTheNameTitleAndFileUnchangedAndDeletesTheFile) {
  const auto lp = FakeLp();
  // The apostrophe, the semicolon and $(reboot) would change or break a shell command line, so
  // they show that the values reach lp as plain arguments. The outer blanks must be trimmed from
  // all three fields.
  const TSuiteAnswer answer = Post(
      "/api/zalefi/hardware/print",
      R"({"printerName":" Mama's Front Desk ","title":" Ticket 12 ","content":"  Hello; $(reboot)  "})");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok":true,"message":"Sent print job cleanly to Mama's Front Desk."})");
  const std::vector<std::string> args = lp->Args();
  ASSERT_EQ(args.size(), 5u);
  // The fifth argument, the file path, has a varying part and is checked separately by its start
  // and end.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-d", "Mama's Front Desk", "-t", "Ticket 12"}));
  EXPECT_TRUE(args[4].starts_with(AppFolder() + "updates/print_")) << args[4];
  EXPECT_TRUE(args[4].ends_with(".txt"));
  EXPECT_FALSE(std::filesystem::exists(args[4])) << "the print file is deleted after the job";
  // The job adds the CR LF itself, after trimming.
  EXPECT_EQ(Printed(), "Hello; $(reboot)\r\n");
  // Under the C locale lp's messages are not translated.
  EXPECT_EQ(ReadFile(tmp_.file("printed.locale")), "C");
}

TEST_F(Hardware, ARawPrintJobReachesLpUntrimmedWithoutTheTextFilter) {
  const auto lp = FakeLp();
  const std::string ticket = "      ZALEFI WASH\n  LW-2026-001\n";
  EXPECT_EQ(Post("/api/zalefi/hardware/print",
                 TJson{{"printerName", "Counter TM20"}, {"title", "Ticket LW-2026-001"},
                       {"content", ticket}, {"raw", true}}.dump())
                .status,
            200);
  const std::vector<std::string> args = lp->Args();
  ASSERT_EQ(args.size(), 5u);
  // "-o raw" takes the place of "-t" and the title, so the count stays at five although a title
  // was sent.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-d", "Counter TM20", "-o", "raw"}));
  // The ticket keeps its own final newline, and the job's CR LF follows it.
  EXPECT_EQ(Printed(), ticket + "\r\n") << "the centring spaces stay";

  // Only the boolean true asks for a raw job.
  Post("/api/zalefi/hardware/print", R"({"printerName":"P","content":"  x  ","raw":"yes"})");
  // Index 2 is the first option after "-d P"; "-t" there means an ordinary text job, which also
  // trims the content.
  EXPECT_EQ(lp->Args().at(2), "-t");
  EXPECT_EQ(Printed(), "x\r\n");
}

// Garment tags carry the printer's own commands (barcode, cut): sent the way
// the front end sends a ticket, every control byte reaches the printer.
TEST_F(Hardware, GarmentTagsTextReachesTheReceiptPrinterByteForByte) {
  const auto lp = FakeLp();
  const std::string tags = ureceipt::BuildGarmentTagsText(zalefi::testing::ManyItemOrder(),
                                                          zalefi::testing::ManyItems(), 58);
  EXPECT_EQ(Post("/api/zalefi/hardware/print",
                 TJson{{"title", "Tags LW-2026-014"}, {"content", tags}, {"raw", true}}.dump())
                .status,
            200);
  // No printer is named, so there is no "-d" pair and "-o raw" comes first.
  EXPECT_EQ(lp->Args().at(1), "raw");
  EXPECT_EQ(Printed(), tags + "\r\n");
}

TEST_F(Hardware, EmptyRequestPrintsTheTestPageToTheStoredOrSystemDefault) {
  const auto lp = FakeLp();
  EXPECT_EQ(Post("/api/zalefi/hardware/print", "{}").body,
            R"({"ok":true,"message":"Sent print job cleanly to System Default Printer."})");
  EXPECT_EQ(lp->Args().at(0), "-t") << "no -d: the system default printer";
  // The three escaped bytes are a dash in UTF-8, which must survive the way to lp.
  EXPECT_EQ(lp->Args().at(1), "Zalefi Wash \xE2\x80\x94 Hardware Printer Test");
  EXPECT_NE(Printed().find("Printer     : System Default\r\n"), std::string::npos);

  Post("/api/zalefi/integrations", R"({"defaultPrinter":"Counter"})");
  // Content made of blanks alone counts as empty and brings up the test page, this time on the
  // printer stored one line earlier.
  Post("/api/zalefi/hardware/print", R"({"content":"   "})");
  // With a printer known, "-d" moves to index 0 and its name to index 1, where the title was
  // before.
  EXPECT_EQ(lp->Args().at(1), "Counter");
  const std::string page = Printed();
  const std::string rule(40, '=');
  EXPECT_TRUE(page.starts_with(rule + "\r\n  ZALEFI WASH\r\n  Zalefi Wash \xE2\x80\x94 Hardware")) << page;
  EXPECT_NE(page.find("Workstation : " + manager().MachineId + "\r\n"), std::string::npos);
  EXPECT_NE(page.find("Printer     : Counter\r\n"), std::string::npos);
  EXPECT_TRUE(page.ends_with(rule + "\r\n\r\n")) << "the empty last line, then the job's CR LF";
}

TEST_F(Hardware, CashDrawerSendsTheSixPulseBytesAsARawJob) {
  const auto lp = FakeLp();
  // A default is stored on purpose, so that the second drawer request below can show it is not
  // used.
  Post("/api/zalefi/integrations", R"({"defaultPrinter":"Counter"})");
  EXPECT_EQ(Post("/api/zalefi/hardware/cash-drawer", R"({"printerName":"Receipt 1"})").status, 200);
  std::vector<std::string> args = lp->Args();
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-d", "Receipt 1", "-o", "raw"}));
  // The length is given because the bytes include zeros: built from the literal alone, the string
  // would end after two bytes. Exactly six bytes also means that no CR LF is added, unlike in a
  // print job.
  EXPECT_EQ(Printed(), std::string("\x1b\x70\x00\x19\xfa\x00", 6));

  Post("/api/zalefi/hardware/cash-drawer", "{}");
  args = lp->Args();
  EXPECT_EQ(args.at(0), "-o") << "no printer named: the system default, not the stored one";
}

TEST_F(Hardware, FailingLpAnswers422WithItsOutput) {
  {
    // The block ends this fake before another one named lp is set up.
    const auto lp = FakeLp(1, "lp: The printer or class does not exist.");
    const TSuiteAnswer answer = Post("/api/zalefi/hardware/print", R"({"printerName":"Gone"})");
    EXPECT_EQ(answer.status, 422);
    EXPECT_EQ(answer.body,
              R"({"ok":false,"error":"Printer spooler could not dispatch job (lp: The printer or class does not exist.). Check that a printer is connected and online."})");
  }
  // This fake fails without printing anything, so the answer has to fall back to a fixed text.
  const auto silent = FakeLp(2);
  const TSuiteAnswer answer = Post("/api/zalefi/hardware/cash-drawer", "{}");
  EXPECT_EQ(answer.status, 422);
  EXPECT_NE(answer.body.find("(No active printer queue)"), std::string::npos) << answer.body;
  // The print file must be deleted after a failed job too, so both failures together leave the
  // folder empty.
  for (const auto& entry : std::filesystem::directory_iterator(AppFolder() + "updates")) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(Hardware, ScanListsPrintersFromLpstatAndNoModemOnAPortThatCannotBeOpened) {
  // The script answers by its first argument: -v lists the devices, -d names the default, -p gives
  // the states. Another option gets no output.
  const TFakeProgram lpstat(tmp_.path(), "lpstat", 0,
                            "case \"$1\" in\n"
                            "-v) printf 'device for Front_Desk: usb://EPSON/TM-T20\\n"
                            "device for Office: ipp://192.0.2.5/ipp\\n' ;;\n"
                            "-d) printf 'system default destination: Office\\n' ;;\n"
                            "-p) printf 'printer Front_Desk disabled since Tue 15 Dec 2026\\n\\tPaused\\n"
                            "printer Office is idle.  enabled since Tue 15 Dec 2026\\n' ;;\n"
                            "esac");
  // Written ahead of StartManager, so that the manager starts with this port list.
  WriteAppFile("deployment.json", R"({"serialPorts":["/nonexistent/ttyUSB7"]})");
  StartManager();
  const TSuiteAnswer answer = Get("/api/zalefi/hardware/scan");
  const TJson scan = TJson::parse(answer.body);
  // Joins the keys in the order they appear, because the order of the members is checked as well
  // as their names.
  std::string order;
  for (const auto& item : scan.items()) order += item.key() + ",";
  EXPECT_EQ(order, "ok,scannedAt,printers,modems,");
  // Each printer is put together by name from three listings: the port from -v, the default from
  // -d and the status from -p, where "disabled" becomes Offline and "idle" becomes Ready.
  EXPECT_EQ(scan["printers"].dump(),
            R"([{"name":"Front_Desk","port":"usb://EPSON/TM-T20","isDefault":false,"status":"Offline"},)"
            R"({"name":"Office","port":"ipp://192.0.2.5/ipp","isDefault":true,"status":"Ready"}])");
  EXPECT_EQ(scan["modems"], TJson::array()) << "a port that cannot be opened is no modem";
  // The cache has to hold the very text that was sent, not a rebuilt copy.
  EXPECT_EQ(HardwareCacheOf(manager()).Text(), answer.body);
}

TEST(HardwareListing, NoPrintersOrAFailedToolGivesAnEmptyList) {
  // Sentences that say there is nothing must not be read as printer names.
  EXPECT_EQ(PrintersFromLpstat("lpstat: No destinations added.", "no system default destination", ""),
            TJson::array());
}

TEST(SerialProbe, RepliesGiveModelAndImei) {
  // Each reply begins with the echoed command and ends with OK; the value is the line between
  // them, so the echo must not be taken for the model.
  const TModemFound modem = ModemFromReplies(
      "/dev/ttyUSB0", "AT+GMM\r\r\nE173\r\n\r\nOK\r\n", "AT+CGSN\r\r\n861234567890123\r\n\r\nOK\r\n");
  EXPECT_EQ(modem.model, "E173");
  EXPECT_EQ(modem.imei, "861234567890123");
  EXPECT_TRUE(modem.answered);
  const TModemFound refused = ModemFromReplies("/dev/ttyACM0", "AT+GMM\r\nERROR\r\n", "12345");
  // With no model in the reply, a general name that includes the port is used.
  EXPECT_EQ(refused.model, "Serial / USB GSM Modem (/dev/ttyACM0)");
  // Five digits are not accepted as an IMEI, unlike the 15 above.
  EXPECT_EQ(refused.imei, "");
  EXPECT_TRUE(refused.answered) << "an ERROR is an answer to an AT command";
  EXPECT_FALSE(ModemFromReplies("/dev/ttyS0", "", "").answered);
  EXPECT_FALSE(ModemFromReplies("/dev/ttyS0", "\x7f\x00garbage", "noise").answered);
}

TEST(SerialProbe, TalksToAPseudoTerminalAnsweringGmmAndCgsn) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  // The pair is joined like a cable: the probe opens the slave side by its name, while the test
  // plays the modem on the master side.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::atomic<bool> done{false};
  // Not atomic: the thread alone writes it, and the test reads it only after the join.
  std::string heard;
  std::thread modem([&] {
    std::string line;
    char c = 0;
    // A terminal stream has no message limits, so it is read byte by byte and a command is
    // recognised only when its line end arrives.
    while (!done && ::read(master, &c, 1) == 1) {
      heard.push_back(c);
      if (c != '\n') continue;
      if (heard.ends_with("AT+GMM\r\n")) {
        const std::string reply = "AT+GMM\r\r\nMF190\r\n\r\nOK\r\n";
        (void)!::write(master, reply.data(), reply.size());
      } else if (heard.ends_with("AT+CGSN\r\n")) {
        // This reply carries no echo, unlike the first, so the probe has to cope with both forms.
        const std::string reply = "\r\n356789012345678\r\n\r\nOK\r\n";
        (void)!::write(master, reply.data(), reply.size());
        break;
      }
    }
  });
  const TModemFound found = ProbeSerialPort(name);
  // If the probe sent too little, the thread could still be blocked in read. Closing the slave
  // side makes that read fail, so the join returns; the master is closed last because the thread
  // uses it until then.
  done = true;
  ::close(slave);
  modem.join();
  ::close(master);
  // Two commands, in this order, with nothing sent before or between them.
  EXPECT_EQ(heard, "AT+GMM\r\nAT+CGSN\r\n");
  EXPECT_EQ(found.model, "MF190");
  EXPECT_EQ(found.imei, "356789012345678");
  EXPECT_EQ(found.port, name);
  EXPECT_TRUE(found.answered);
}

TEST(SerialProbe, ASilentTerminalOrAMissingPortIsNoModem) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The port opens but nobody writes to it, so the probe must give up by itself or this call would
  // hang.
  EXPECT_FALSE(ProbeSerialPort(name).answered);
  ::close(slave);
  ::close(master);
  EXPECT_FALSE(ProbeSerialPort("/nonexistent/ttyUSB7").answered);
}

}  // namespace
}  // namespace zalefi::uzalefi
