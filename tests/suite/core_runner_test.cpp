/*
 * Runs real system programs through TPosixProcessRunner and checks the success flag, exit code,
 * combined output and time limit. Run blocks until the child ends or the limit in its last
 * argument (milliseconds) passes. Launch only starts the child, so its test has to watch the file
 * system for the effect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "uzalefi/core/process_runner.h"

namespace zalefi::uzalefi {
namespace {

TEST(SuiteRunner, SilentChildSucceedsWithEmptyOutput) {
  const TRunResult result = TPosixProcessRunner().Run("true", {}, 5000);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(SuiteRunner, NonZeroExitFailsWithJoinedTrimmedOutput) {
  const TRunResult result =
      TPosixProcessRunner().Run("sh", {"-c", "echo '  out'; echo err >&2; exit 3"}, 5000);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.exit_code, 3);
  // The blanks before "out" and the newline after "err" are trimmed, while the newline between the
  // two streams stays.
  EXPECT_EQ(result.output, "out\nerr");
}

TEST(SuiteRunner, ChildPastItsLimitIsKilledWithItsPartialOutput) {
  const auto started = std::chrono::steady_clock::now();
  // The grandchild sleep holds the output pipe too; it must not keep the call waiting.
  const TRunResult result = TPosixProcessRunner().Run("sh", {"-c", "echo begun; sleep 30"}, 300);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.output, "begun");
  // Ten seconds leaves room for a slow machine yet stays well under the 30 s sleep.
  EXPECT_LT(took, std::chrono::seconds(10)) << "killed, not waited for";
}

TEST(SuiteRunner, ChildWithoutLimitIsWaitedFor) {
  // A limit of 0 means no limit, not an immediate timeout.
  const TRunResult result = TPosixProcessRunner().Run("sh", {"-c", "sleep 0.3; echo done"}, 0);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.output, "done");
}

TEST(SuiteRunner, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> args = {"it's \"quoted\"", "two  blanks", "a;rm -rf x", "$HOME",
                                         "`id`", ""};
  // printf repeats its format for each further argument. The bar makes the empty last argument
  // visible and ends the output in a character that trimming leaves alone.
  std::vector<std::string> argv = {"%s|"};
  argv.insert(argv.end(), args.begin(), args.end());
  const TRunResult result = TPosixProcessRunner().Run("printf", argv, 5000);
  ASSERT_TRUE(result.ok);
  std::string expected;
  for (const std::string& arg : args) expected += arg + "|";
  EXPECT_EQ(result.output, expected);
}

TEST(SuiteRunner, MissingProgramFailsWithEmptyOutput) {
  const TRunResult result = TPosixProcessRunner().Run("zalefi-no-such-program", {}, 1000);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.output, "");
}

TEST(SuiteRunner, LaunchDoesNotWait) {
  testing::TTempDir tmp;
  const std::string marker = tmp.file("marker");
  // After `sh -c script` the next argument becomes $0, so the path needs no quoting inside the
  // script.
  ASSERT_TRUE(TPosixProcessRunner().Launch("sh", {"-c", "sleep 0.5; touch \"$0\"", marker}));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "returned before the child finished";
  // Waits at most 200 × 25 ms = 5 s for a child that sleeps 0.5 s.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(TPosixProcessRunner().Launch("zalefi-no-such-program", {}));
}

}  // namespace
}  // namespace zalefi::uzalefi
