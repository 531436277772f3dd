/*
 * Seals and opens secrets through ProtectSecret and UnprotectSecret, and checks the key file they
 * depend on. The fixture points XDG_CONFIG_HOME at a temporary folder, so each test starts without
 * a key. That variable belongs to the whole process, and a test can act as a second user by
 * changing it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/bytes.h"
#include "uzalefi/core/secrets.h"

namespace zalefi::uzalefi {
namespace {

class SuiteSecrets : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so tmp_ already has its folder here.
  SuiteSecrets() { ::setenv("XDG_CONFIG_HOME", tmp_.file("config").c_str(), 1); }
  ~SuiteSecrets() override { ::unsetenv("XDG_CONFIG_HOME"); }

  static unsigned Mode(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type bits, leaving a value comparable with 0600 or 0700.
    return info.st_mode & 0777;
  }

  testing::TTempDir tmp_;
};

TEST_F(SuiteSecrets, RoundTripUnderAPrivateKeyFile) {
  const std::string secret = "sk_live_0123456789abcdef";
  const std::string stored = ProtectSecret(secret).value_or("");
  EXPECT_TRUE(stored.starts_with("zlfenc1:"));
  EXPECT_EQ(stored.find("sk_live"), std::string::npos);
  EXPECT_EQ(UnprotectSecret(stored), secret);
  EXPECT_NE(ProtectSecret(secret).value_or(""), stored) << "a fresh nonce every time";

  const std::string key_path = tmp_.file("config") + "/zalefi-wash/secret.key";
  EXPECT_EQ(SecretKeyPath(), key_path);
  EXPECT_EQ(ReadFileBytes(key_path).value_or("").size(), 32u);
  EXPECT_EQ(Mode(key_path), 0600u);
  EXPECT_EQ(Mode(tmp_.file("config") + "/zalefi-wash"), 0700u);
  // An empty secret stays empty instead of being sealed; the "?" would show a failed call.
  EXPECT_EQ(ProtectSecret("").value_or("?"), "");
}

TEST_F(SuiteSecrets, ChangedByteOrOtherKeyReadsAsEmpty) {
  const std::string stored = ProtectSecret("passkey-1234").value_or("");
  const std::string prefix = "zlfenc1:";
  std::string sealed = Base64Decode(stored.substr(prefix.size())).value_or("");
  ASSERT_FALSE(sealed.empty());
  // Flips one bit near the start, further in and at the end, each in a fresh copy.
  for (std::size_t at : {std::size_t{0}, std::size_t{13}, sealed.size() - 1}) {
    std::string changed = sealed;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_EQ(UnprotectSecret(prefix + Base64Encode(changed)), "") << "byte " << at;
  }
  EXPECT_EQ(UnprotectSecret("zlfenc1:not base64!"), "");

  ::setenv("XDG_CONFIG_HOME", tmp_.file("other-user").c_str(), 1);
  // A key cached from the ProtectSecret call above would still open the value, so the key must
  // follow the variable.
  EXPECT_EQ(UnprotectSecret(stored), "") << "another user's key cannot open it";
}

TEST_F(SuiteSecrets, PlainValueIsAcceptedAsItIs) {
  EXPECT_FALSE(IsProtectedSecret("old-plain-key"));
  // A value without the prefix passes through unchanged.
  EXPECT_EQ(UnprotectSecret("old-plain-key"), "old-plain-key");
  EXPECT_EQ(UnprotectSecret(""), "");
}

TEST_F(SuiteSecrets, DamagedKeyFileIsNeitherUsedNorReplaced) {
  const std::string key_path = tmp_.file("config") + "/zalefi-wash/secret.key";
  std::filesystem::create_directories(std::filesystem::path(key_path).parent_path());
  ASSERT_TRUE(WriteFileAtomic(key_path, "short"));
  EXPECT_FALSE(ProtectSecret("x").has_value()) << "no secret is stored under a bad key";
  // Overwriting the file with a new key would make secrets sealed under the old one unreadable for
  // good.
  EXPECT_EQ(ReadFileBytes(key_path).value_or(""), "short");
}

}  // namespace
}  // namespace zalefi::uzalefi
