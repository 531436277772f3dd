/*
 * Drives the manager's background work, which is a scheduler with a periodic backup tick and a
 * one-shot refresh started on request. The steps are replaced with counters and the periods
 * shortened, so many cycles fit in a short test. Steps run on the manager's threads while the test
 * reads the counters, hence the atomics. Destroying the manager stops and waits for those threads,
 * after which the counts are final.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/suite_fixture.h"

namespace zalefi::uzalefi {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds (true) or gives up after 10 s (false).
template <typename TCondition>
bool Eventually(TCondition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // A last look, for a condition that came true during the final sleep.
  return condition();
}

class SuiteThreads : public testing::TSuiteFixture {
 protected:
  // Quick timing so that a test sees many periods; counts each step.
  TSuiteOptions CountingOptions() {
    TSuiteOptions options = app::LiveSuiteOptions();
    options.timing.sleep_step = 5ms;
    options.timing.backup_period = 20ms;
    // An hour keeps the one-shot refresh out of tests that do not shorten this delay.
    options.timing.one_shot_delay = 1h;
    options.steps.backup_tick = [this](TZalefiManager&) { ++backups_; };
    options.steps.upload_tickets = [this](TZalefiManager&) { ++refreshes_; };
    options.steps.cloud_sync = [this](TZalefiManager&) { ++syncs_; };
    options.steps.update_check = [this](TZalefiManager&) { ++update_checks_; };
    return options;
  }

  std::atomic<int> backups_{0};
  std::atomic<int> refreshes_{0};
  std::atomic<int> syncs_{0};
  std::atomic<int> update_checks_{0};
};

TEST_F(SuiteThreads, SchedulerRunsTheBackupTickAndEveryThirdTickTheRefresh) {
  StartManager(CountingOptions());
  // Seven ticks are enough for two refreshes, at ticks 3 and 6.
  ASSERT_TRUE(Eventually([&] { return backups_ >= 7; }));
  // Stops the threads first; otherwise the counters could move between the comparisons below.
  manager_.reset();
  const int backups = backups_;
  EXPECT_GE(refreshes_, 2);
  // Integer division: 7 or 8 ticks give 2 refreshes, 9 give 3.
  EXPECT_EQ(refreshes_, backups / 3);
  EXPECT_EQ(syncs_, refreshes_.load());
  EXPECT_EQ(update_checks_, refreshes_.load());
}

TEST_F(SuiteThreads, SchedulerKeepsItsPeriodWhenAStepFails) {
  TSuiteOptions options = CountingOptions();
  options.steps.backup_tick = [this](TZalefiManager&) {
    ++backups_;
    if (backups_ % 2 == 0) throw std::runtime_error("disk gone");
  };
  options.steps.upload_tickets = [this](TZalefiManager&) {
    ++refreshes_;
    throw std::runtime_error("vendor down");
  };
  StartManager(std::move(options));
  // The first refresh comes after a backup tick that threw, the second after a refresh that threw,
  // so the scheduler must survive both.
  ASSERT_TRUE(Eventually([&] { return refreshes_ >= 2; }));
  EXPECT_EQ(update_checks_, 0) << "a failed step ends its cycle";
  EXPECT_FALSE(manager().RefreshIsRunning()) << "a failed cycle does not block the next";
}

TEST_F(SuiteThreads, OneShotRefreshRunsOnceAfterItsDelay) {
  TSuiteOptions options = CountingOptions();
  // Keeps the scheduler's own refreshes away, so the counts come from the one-shot calls alone.
  options.timing.backup_period = 1h;
  options.timing.one_shot_delay = 20ms;
  StartManager(std::move(options));
  manager().StartOneShotRefresh();
  ASSERT_TRUE(Eventually([&] { return update_checks_ == 1; }));
  manager().StartOneShotRefresh();
  ASSERT_TRUE(Eventually([&] { return update_checks_ == 2; }));
}

TEST_F(SuiteThreads, RefreshRequestedWhileOneRunsDoesNothing) {
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  TSuiteOptions options = CountingOptions();
  options.timing.backup_period = 1h;
  options.timing.one_shot_delay = 0ms;
  options.steps.upload_tickets = [&](TZalefiManager&) {
    ++refreshes_;
    inside = true;
    while (!release) std::this_thread::sleep_for(1ms);
  };
  StartManager(std::move(options));
  manager().StartOneShotRefresh();
  // Once the step has been entered, the refresh is certain to be running and the next call certain
  // to overlap it.
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  manager().RefreshCycle();  // returns at once instead of waiting for the latch
  EXPECT_EQ(refreshes_, 1);
  release = true;
  ASSERT_TRUE(Eventually([&] { return update_checks_ == 1; }));
  // The last step is counted before the cycle is marked as over. Without this second wait the next
  // RefreshCycle could still be skipped as overlapping.
  ASSERT_TRUE(Eventually([&] { return !manager().RefreshIsRunning(); }));
  manager().RefreshCycle();
  // RefreshCycle does its work on the calling thread, so the count can be checked at once.
  EXPECT_EQ(refreshes_, 2) << "one asked after it finished runs";
}

TEST_F(SuiteThreads, DestructionWaitsForARunningRefresh) {
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  TSuiteOptions options = CountingOptions();
  options.timing.one_shot_delay = 0ms;
  options.steps.update_check = [&](TZalefiManager&) {
    inside = true;
    std::this_thread::sleep_for(300ms);
    // Set only after the sleep, so it is true after the reset only if the destructor waited for
    // the step.
    finished = true;
  };
  StartManager(std::move(options));
  manager().StartOneShotRefresh();
  ASSERT_TRUE(Eventually([&] { return inside.load(); }));
  manager_.reset();
  EXPECT_TRUE(finished);
}

TEST_F(SuiteThreads, DestructionDuringTheSleepsIsPrompt) {
  TSuiteOptions options = app::LiveSuiteOptions();  // the real periods: 500 ms steps, refresh 1.2 s after start
  options.steps.update_check = [this](TZalefiManager&) { ++update_checks_; };
  StartManager(std::move(options));
  manager().StartOneShotRefresh();
  const auto started = std::chrono::steady_clock::now();
  manager_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no full period is waited out";
  EXPECT_EQ(update_checks_, 0) << "a manager going away starts no refresh";
}

}  // namespace
}  // namespace zalefi::uzalefi
