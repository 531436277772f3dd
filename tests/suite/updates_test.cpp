// Updates against a fake vendor on the loopback: version comparison, the
// check's states, the digest and signature checks on the executable and the
// shell script, the apply script, and the restart route.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/fake_program.h"
#include "tests/support/fake_world.h"
#include "tests/support/suite_fixture.h"
#include "tests/support/update_signer.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"
#include "uzalefi/updates/apply_script.h"
#include "uzalefi/updates/update_check.h"
#include "uzalefi/updates/update_signature.h"
#include "uzalefi/updates/update_state.h"
#include "uzalefi/updates/versions.h"

namespace zalefi::uzalefi {
namespace {

using zalefi::testing::TFakeHttpServer;
using zalefi::testing::TFakeProgram;
using zalefi::testing::TFakeReply;
using zalefi::testing::TRecordedRequest;
using zalefi::testing::TUpdateSigner;

constexpr const char* kManifestPath = "/api/suite/zalefi-laundry-pos/update-manifest";
const std::string kNewExecutable = "#!/bin/sh\necho new build\n";
const std::string kNewShell = "window.ZalefiShellVersion = 2;\n";

// Parts compare as numbers, so 1.10.0 is newer than 1.9.9, which a text comparison would get
// wrong. A leading "v" in either case and outer spaces are ignored, missing or non-numeric parts
// count as 0, and a fourth part has no effect.
TEST(UpdateVersions, ComparesThreeNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  const Case cases[] = {
      {"v1.2.0", "1.2.0", 0}, {" V1.2 ", "1.2.0", 0},  {"1.10.0", "1.9.9", 1},
      {"1.3", "1.2.0", 1},    {"1.2.0", "1.3", -1},    {"1.2.0.9", "1.2.0", 0},
      {"2.x.0", "2.0.0", 0},  {"", "0.0.0", 0},        {"1.2.1", "1.2.0", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
  }
}

TEST(UpdateSignature, VerifiesOnlyTheTaggedDigestUnderTheKey) {
  const TUpdateSigner& signer = TUpdateSigner::Shared();
  const std::string digest = Sha256Hex("shell");
  const std::string good = signer.Sign(kShellSignatureTag, digest);
  EXPECT_TRUE(VerifyUpdateSignature(signer.PublicPem(), kShellSignatureTag, digest, good));
  // The digest and the signature are hex text, and both are accepted in upper case too.
  EXPECT_TRUE(VerifyUpdateSignature(signer.PublicPem(), kShellSignatureTag, ToUpperAscii(digest),
                                    ToUpperAscii(good)));
  // The key, digest and signature are all right here; only the tag differs, and it is part of what
  // was signed.
  EXPECT_FALSE(VerifyUpdateSignature(signer.PublicPem(), kBinarySignatureTag, digest, good))
      << "a shell signature never passes for an executable";
  EXPECT_FALSE(VerifyUpdateSignature(signer.PublicPem(), kShellSignatureTag, Sha256Hex("x"), good));
  // Two hex digits are one byte, so this signature is one byte short.
  EXPECT_FALSE(VerifyUpdateSignature(signer.PublicPem(), kShellSignatureTag, digest, good.substr(2)));
  // 512 digits of "f" are 256 bytes with every bit set.
  EXPECT_FALSE(VerifyUpdateSignature(signer.PublicPem(), kShellSignatureTag, digest,
                                     std::string(512, 'f')))
      << "a value at or above the modulus";
  EXPECT_FALSE(VerifyUpdateSignature("not a key", kShellSignatureTag, digest, good));
}

// Each test sets what the vendor offers, runs a check in its own thread and then looks at the
// status, the files and the vendor's list of requests. The manifest and the download can be
// changed between checks.
class Updates : public zalefi::testing::TSuiteFixture {
 protected:
  Updates()
      : notifier_(tmp_.path(), "notify-send", 1),
        vendor_([this](const TRecordedRequest& request) { return Serve(request); }) {
    ::unsetenv("ZALEFI_API_BASE");
    // The deployment file points the program at the fake vendor and gives it the test signer's
    // public key, so manifests signed here are accepted.
    TJson deployment = TJson::object();
    deployment["vendorBaseUrl"] = vendor_.Url();
    deployment["updateSigningKey"] = TUpdateSigner::Shared().PublicPem();
    WriteAppFile("deployment.json", deployment.dump());
  }

  // A manifest for version 1.3.0 offering kNewExecutable, with its digest and signature.
  TJson NewerManifest() const {
    TJson manifest = TJson::object();
    manifest["latest_version"] = "v1.3.0";
    manifest["release_notes"] = "Faster receipts.";
    manifest["binary_update_url"] = vendor_.Url("/files/new.bin");
    // The digest is in upper case on purpose: a vendor may write it so, and the check must still
    // match it.
    manifest["binary_sha256"] = ToUpperAscii(Sha256Hex(kNewExecutable));
    manifest["binary_sig"] = TUpdateSigner::Shared().SignBytes(kBinarySignatureTag, kNewExecutable);
    return manifest;
  }
  // Names the running version, 1.2.0, so that the shell script is the one thing this manifest
  // offers.
  TJson ShellManifest() const {
    TJson manifest = TJson::object();
    manifest["latest_version"] = "1.2.0";
    manifest["live_shell_url"] = vendor_.Url("/files/shell.js");
    manifest["live_shell_sha256"] = Sha256Hex(kNewShell);
    manifest["live_shell_sig"] = TUpdateSigner::Shared().SignBytes(kShellSignatureTag, kNewShell);
    return manifest;
  }
  // The lock is needed because the vendor's handler reads the same text, possibly on another
  // thread.
  void Offer(const TJson& manifest) {
    std::lock_guard<std::mutex> hold(mutex_);
    manifest_ = manifest.dump();
  }
  void ServeDownload(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(mutex_);
    download_ = bytes;
  }
  // Matches by prefix, as the request carries a query after the path. Each comparison adds 0 or 1.
  int ManifestRequests() const {
    int count = 0;
    for (const TRecordedRequest& r : vendor_.Requests()) count += r.target.starts_with(kManifestPath);
    return count;
  }
  std::string Status() { return UpdateStateOf(manager()).Snapshot().status; }
  // The version appears just as the manifest writes it, with its "v".
  std::string DownloadFile() const {
    return AppFolder() + "updates/zalefi-laundry-pos_v1.3.0_linux64.bin";
  }

  TFakeProgram notifier_;
  std::mutex mutex_;
  std::string manifest_ = "{}";
  std::string download_ = kNewExecutable;
  // Must stay the last data member: its handler uses the mutex and both texts, so they have to be
  // built before it and destroyed after it.
  TFakeHttpServer vendor_;

 private:
  // Any path that is not listed gets a 404, so a wrong address in a manifest cannot pass for a
  // download.
  TFakeReply Serve(const TRecordedRequest& request) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (request.target.starts_with(kManifestPath)) return {200, manifest_, {}};
    if (request.target == "/files/new.bin") return {200, download_, {}};
    if (request.target == "/files/shell.js") return {200, kNewShell, {}};
    return {404, "{}", {}};
  }
};

TEST_F(Updates, SignedNewerExecutableBecomesReadyAndLaterChecksSkipTheManifest) {
  Offer(NewerManifest());
  RunUpdateCheck(manager());
  ASSERT_EQ(Status(), "ready_to_restart");
  // The first request is for the manifest and tells the vendor the platform and the running
  // version.
  EXPECT_EQ(vendor_.Requests().at(0).target,
            std::string(kManifestPath) + "?os=linux64&current=1.2.0");
  const std::string script = AppFolder() + "updates/apply_update.sh";
  {
    const TUpdateFields fields = UpdateStateOf(manager()).Snapshot();
    EXPECT_EQ(fields.pending_script, script);
    EXPECT_EQ(fields.latest_version, "v1.3.0");
    EXPECT_EQ(fields.release_notes, "Faster receipts.");
  }
  EXPECT_EQ(ReadFileBytes(DownloadFile()), kNewExecutable);
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  // The owner alone may read, change or run the script, since it replaces the program.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(ReadAppFile("updates/apply_update.sh").find("mv -f '" + DownloadFile() + "'"),
            std::string::npos);

  // The first check left the update ready, and these two must return before asking the vendor
  // again, so the count stays at 1.
  RunUpdateCheck(manager());
  RunUpdateCheck(manager());
  EXPECT_EQ(ManifestRequests(), 1) << "no manifest request while an update waits for a restart";
}

// Each row spoils one thing in an otherwise good offer. All cases run on one manager, so they also
// show that a refused update leaves nothing behind that a later check would take for a ready one.
TEST_F(Updates, ExecutableWithoutValidDigestOrSignatureNeverBecomesReady) {
  struct Case {
    const char* name;
    const char* drop;         // member removed from the manifest
    const char* bad_sig_for;  // sign this text instead of the executable
    const char* served;       // served instead of the executable
  };
  const Case cases[] = {
      {"no digest", "binary_sha256", nullptr, nullptr},
      {"no signature", "binary_sig", nullptr, nullptr},
      {"signature of another file", nullptr, "other build", nullptr},
      {"tampered download", nullptr, nullptr, "#!/bin/sh\nrm -rf ~\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJson manifest = NewerManifest();
    if (c.drop) manifest.erase(c.drop);
    if (c.bad_sig_for) {
      // A genuine signature by the right key, but over other text, so it does not fit the digest
      // in the manifest.
      manifest["binary_sig"] = TUpdateSigner::Shared().SignBytes(kBinarySignatureTag, c.bad_sig_for);
    }
    Offer(manifest);
    // Sets the download in each round, so that the altered bytes of one case are not left over for
    // another.
    ServeDownload(c.served ? c.served : kNewExecutable);
    RunUpdateCheck(manager());
    EXPECT_EQ(Status(), "up_to_date");
    EXPECT_FALSE(std::filesystem::exists(DownloadFile())) << "the unverified download is deleted";
    EXPECT_FALSE(std::filesystem::exists(AppFolder() + "updates/apply_update.sh"));
  }
}

TEST_F(Updates, StatusFollowsTheManifest) {
  TJson same = NewerManifest();
  // The address, digest and signature are still valid here, so the equal version alone stops the
  // download.
  same["latest_version"] = "v1.2.0";
  Offer(same);
  RunUpdateCheck(manager());
  EXPECT_EQ(Status(), "up_to_date");
  EXPECT_EQ(vendor_.Requests().size(), 1u) << "nothing downloaded for the current version";

  TJson no_url = NewerManifest();
  no_url.erase("binary_update_url");
  Offer(no_url);
  RunUpdateCheck(manager());
  // A newer version without an address cannot be fetched, and the status stays where the check
  // began.
  EXPECT_EQ(Status(), "checking");

  // Nothing is expected to listen on port 1, so the connection fails. The manager is started again
  // after the file is written so that it works with the new address.
  WriteAppFile("deployment.json", R"({"vendorBaseUrl":"http://127.0.0.1:1"})");
  StartManager();
  RunUpdateCheck(manager());
  EXPECT_EQ(Status(), "offline");
}

TEST_F(Updates, ShellScriptIsReplacedOnlyWithAGoodSignature) {
  WriteAppFile("ui/zalefi-shell.js", "old shell\n");
  TJson forged = ShellManifest();
  // The manifest keeps the right digest, but the signature was made over other text. As the
  // signature covers the digest, it can be refused before anything is fetched.
  forged["live_shell_sig"] = TUpdateSigner::Shared().SignBytes(kShellSignatureTag, "other");
  Offer(forged);
  RunUpdateCheck(manager());
  EXPECT_EQ(ReadAppFile("ui/zalefi-shell.js"), "old shell\n");
  EXPECT_EQ(vendor_.Requests().size(), 1u) << "a bad signature downloads nothing";

  Offer(ShellManifest());
  RunUpdateCheck(manager());
  EXPECT_EQ(ReadAppFile("ui/zalefi-shell.js"), kNewShell);
  // The download goes to a temporary file first, and that file must be gone once the script is in
  // place.
  EXPECT_FALSE(std::filesystem::exists(AppFolder() + "updates/zalefi-shell.tmp.js"));
  EXPECT_EQ(Status(), "up_to_date");

  // The script on disk now matches the manifest, so the next check adds one request, for the
  // manifest, and fetches nothing.
  const std::size_t before = vendor_.Requests().size();
  RunUpdateCheck(manager());
  EXPECT_EQ(vendor_.Requests().size(), before + 1) << "already current: only the manifest";
}

TEST_F(Updates, RestartStopsTheProgramOnlyWhenAnUpdateWaitsAndTheShutdownInstallsIt) {
  // The runner records the programs that would be started, so the test can check the launch of the
  // apply script without replacing anything. It has to be in the options before the manager
  // starts.
  auto runner = std::make_shared<zalefi::testing::TRecordingRunner>();
  TSuiteOptions options = app::LiveSuiteOptions();
  options.world.runner = runner;
  StartManager(options);
  const TSuiteAnswer early = Post("/api/zalefi/restart-update", "");
  // Without a waiting update the route refuses with 409 and does not ask the program to stop.
  EXPECT_EQ(early.status, 409);
  EXPECT_FALSE(early.stop_program) << "nothing to install: the till stays up";

  Offer(NewerManifest());
  RunUpdateCheck(manager());
  ASSERT_EQ(Status(), "ready_to_restart");

  const TSuiteAnswer answer = Post("/api/zalefi/restart-update", "");
  EXPECT_EQ(answer.body, R"({"ok":true,"restarting":true})");
  EXPECT_TRUE(answer.stop_program);
  // The route only asks for the stop; the script is launched by this call, which the test makes
  // itself in place of the shutdown.
  manager().ApplyPendingUpdate();  // the shutdown path
  manager().ApplyPendingUpdate();  // a second call finds nothing left to launch
  int launches = 0;
  for (const auto& run : runner->Runs()) {
    // Other programs may be recorded as well, so only launches of the shell are counted.
    if (!run.launched || run.program != "/bin/sh") continue;
    ++launches;
    EXPECT_EQ(run.args, (std::vector<std::string>{AppFolder() + "updates/apply_update.sh"}));
  }
  EXPECT_EQ(launches, 1);
}

TEST_F(Updates, PackageManagedProgramAnnouncesANewerVersionAndStillUpdatesTheShell) {
  TSuiteOptions options = app::LiveSuiteOptions();
  options.package_managed = true;
  StartManager(options);
  WriteAppFile("ui/zalefi-shell.js", "old shell\n");
  TJson manifest = NewerManifest();
  manifest.update(ShellManifest());
  // The merge above overwrote this member with the shell manifest's 1.2.0, so the newer version
  // has to be put back.
  manifest["latest_version"] = "v1.3.0";
  Offer(manifest);

  RunUpdateCheck(manager());
  EXPECT_EQ(Status(), "package_update");
  EXPECT_EQ(ReadAppFile("ui/zalefi-shell.js"), kNewShell) << "the live front-end update goes on";
  for (const TRecordedRequest& request : vendor_.Requests()) {
    EXPECT_NE(request.target, "/files/new.bin") << "the package manager installs executables";
  }
  EXPECT_FALSE(std::filesystem::exists(DownloadFile()));
  EXPECT_FALSE(std::filesystem::exists(AppFolder() + "updates/apply_update.sh"));
  const TJson update = GetJson("/api/zalefi/info")["update"];
  // The newer version is announced, but nothing waits for a restart: the user gets an install hint
  // instead.
  EXPECT_EQ(update["readyToRestart"], false);
  EXPECT_EQ(update["latestVersion"], "v1.3.0");
  const std::string hint = update.value("installHint", "");
  EXPECT_NE(hint.find("sudo apt install ./zalefi-wash_v1.3.0-N_amd64.deb"), std::string::npos)
      << hint;
  EXPECT_TRUE(notifier_.WasRun());

  // Removing the recorded arguments makes WasRun start from nothing, so it shows whether the
  // second check sends an alert of its own.
  std::filesystem::remove(tmp_.path() / "notify-send.args");
  RunUpdateCheck(manager());
  EXPECT_EQ(Status(), "package_update");
  EXPECT_FALSE(notifier_.WasRun()) << "one desktop alert per version";

  // With the running version on offer the announcement is withdrawn: the status goes back and the
  // hint is gone.
  TJson current = ShellManifest();
  Offer(current);
  RunUpdateCheck(manager());
  EXPECT_EQ(Status(), "up_to_date");
  EXPECT_FALSE(GetJson("/api/zalefi/info")["update"].contains("installHint"));
}

TEST_F(Updates, CheckRouteNamesTheVendorAndStartsABackgroundCheck) {
  const TSuiteAnswer answer = Post("/api/zalefi/check-update", "");
  EXPECT_EQ(answer.body,
            R"({"ok":true,"message":"Checking Zalefi for latest updates in background..."})");
}

// Inside single quotes the shell treats everything but a quote as plain text, so a quote in a path
// closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The order of
// the lines matters too: the old program is moved to ".bak" before the new one takes its name, and
// the script deletes itself last.
TEST(UpdateApplyScript, QuotesEveryPathAndArgument) {
  const std::string text = ApplyScriptText("/opt/Mama's Wash/pos", "/opt/x/updates/new.bin",
                                           {"--headless", "it's"}, "/opt/x/updates/apply_update.sh");
  EXPECT_EQ(text,
            "#!/bin/sh\n"
            "sleep 2\n"
            "mv -f '/opt/Mama'\\''s Wash/pos' '/opt/Mama'\\''s Wash/pos.bak' > /dev/null 2>&1\n"
            "mv -f '/opt/x/updates/new.bin' '/opt/Mama'\\''s Wash/pos' > /dev/null\n"
            "chmod 755 '/opt/Mama'\\''s Wash/pos'\n"
            "'/opt/Mama'\\''s Wash/pos' '--headless' 'it'\\''s' < /dev/null > /dev/null 2>&1 &\n"
            "rm -f '/opt/x/updates/apply_update.sh'\n");
}

// The version comes from the vendor and becomes part of a file name. Slashes turn into
// underscores, so "../../bin/evil" becomes ".._.._bin_evil" and stays one name in the updates
// folder; a bare ".." gets an underscore in front.
TEST_F(Updates, ManifestVersionCannotNameAPathOutsideTheUpdatesFolder) {
  EXPECT_EQ(DownloadPath(manager(), "../../bin/evil"),
            AppFolder() + "updates/zalefi-laundry-pos_.._.._bin_evil_linux64.bin");
  EXPECT_EQ(DownloadPath(manager(), ".."), AppFolder() + "updates/zalefi-laundry-pos__.._linux64.bin");
}

}  // namespace
}  // namespace zalefi::uzalefi
