// Staff sessions and the PIN lock-out on their own, under a hand-moved clock:
// when a session ends, and who a run of wrong PINs locks out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "uzalefi/access/staff_sessions.h"

namespace zalefi::uzalefi::access {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Each test builds its table or lockout from clock_ and then moves time by adding to now_. No test
// sleeps, and a limit can be hit to the second.
class StaffClock : public ::testing::Test {
 protected:
  // Starting 100 hours after the clock's epoch leaves room to subtract a limit of twelve hours and
  // still get a time after the epoch.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + hours(100);
  // The lambda holds this, not a copy of the time, so a later change to now_ is seen by objects
  // that were built earlier.
  TSteadyClock clock_ = [this] { return now_; };
};

using StaffSessions = StaffClock;
using StaffLockout = StaffClock;

// auto_lock is a JSON value and not a number, so that tests can also pass a string, a fraction or
// null as the setting.
TJson Doc(TJson users, TJson auto_lock = 0) {
  return TJson{{"enabled", true}, {"autoLockMinutes", std::move(auto_lock)}, {"users", std::move(users)}};
}

TEST_F(StaffSessions, TokensMatchInAnyCaseAndSuspendedUsersHaveNone) {
  // The length 12 is given because the first byte is NUL; without it the string would end there
  // and be empty. Each byte becomes two upper-case hex digits, so 12 bytes give 24 digits.
  EXPECT_EQ(SessionTokenText(std::string("\x00\xab\x10\xff\x01\x02\x03\x04\x05\x06\x07\x08", 12)),
            "ZLFSESS-00AB10FF0102030405060708");
  const TJson doc = Doc({{{"id", "u1"}}, {{"id", "u2"}, {"active", false}}});
  TSessionTable sessions(clock_);
  sessions.Add("ZLFSESS-AA", "u1", "10.0.0.5");
  sessions.Add("zlfsess-aa", "u1", "10.0.0.5");
  sessions.Add("ZLFSESS-BB", "u2", "10.0.0.5");
  EXPECT_EQ(sessions.size(), 2u) << "the same token replaces its item";
  ASSERT_NE(SessionUser(doc, sessions, " zlfsess-aa "), nullptr);
  // The size above shows that this session is in the table, so the null comes from the user's
  // "active" being false in the document.
  EXPECT_EQ(SessionUser(doc, sessions, "ZLFSESS-BB"), nullptr) << "suspended";
  EXPECT_EQ(SessionUser(doc, sessions, ""), nullptr);
  sessions.Remove("ZLFSESS-aa");
  EXPECT_EQ(SessionUser(doc, sessions, "ZLFSESS-AA"), nullptr);
}

TEST_F(StaffSessions, EndAfterTheAutoLockTimeWithoutUseAndAfterTwelveHoursInAnyCase) {
  TSessionTable sessions(clock_);
  const TJson locking = Doc({{{"id", "u1"}}}, 15);
  sessions.Add("ZLFSESS-AA", "u1", "10.0.0.5");
  // Three steps of 14:59 add up to 44:57 since the sign-in, far past the 15-minute limit. The
  // session survives because a successful lookup restarts the idle wait.
  for (int i = 0; i < 3; ++i) {
    now_ += minutes(14) + seconds(59);
    EXPECT_NE(SessionUser(locking, sessions, "ZLFSESS-AA"), nullptr) << "each use starts the wait again";
  }
  // The limit itself is already too long: 14:59 of idle time passes, exactly 15:00 does not.
  now_ += minutes(15);
  EXPECT_EQ(SessionUser(locking, sessions, "ZLFSESS-AA"), nullptr) << "15 minutes idle";
  // The ended session has also been dropped from the table, not just refused.
  EXPECT_EQ(sessions.size(), 0u);

  // Without an auto-lock time a session lives, used or not, for twelve hours.
  const TJson never_locks = Doc({{{"id", "u1"}}}, 0);
  sessions.Add("ZLFSESS-BB", "u1", "10.0.0.5");
  now_ += hours(11) + minutes(59);
  EXPECT_NE(SessionUser(never_locks, sessions, "ZLFSESS-BB"), nullptr);
  // Use one minute earlier does not help here: the twelve hours run from the sign-in, and at
  // exactly 12:00 the session is over.
  now_ += minutes(1);
  EXPECT_EQ(SessionUser(never_locks, sessions, "ZLFSESS-BB"), nullptr);
}

TEST_F(StaffSessions, OnlyAPositiveWholeNumberOfMinutesSetsAnIdleLimit) {
  // Zero means no idle limit, and that is also the result for negative, fractional and non-numeric
  // settings. A huge value is cut to the session's whole life: 100000 minutes become 720.
  const struct {
    TJson value;
    long expected;
  } cases[] = {{15, 15}, {0, 0}, {-5, 0}, {"15", 0}, {2.5, 0}, {nullptr, 0}, {100000, 12 * 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(SessionIdleLimit(Doc(TJson::array(), c.value)).count(), c.expected) << c.value.dump();
  }
  // A document that is not an object has no setting to read and also gives no limit.
  EXPECT_EQ(SessionIdleLimit(TJson::array()).count(), 0);
}

TEST_F(StaffSessions, EndingAUsersSessionsKeepsOthersAndTheNamedOne) {
  TSessionTable sessions(clock_);
  sessions.Add("ZLFSESS-TILL", "u1", "10.0.0.5");
  sessions.Add("ZLFSESS-PHONE", "u1", "10.0.0.9");
  sessions.Add("ZLFSESS-OTHER", "u2", "10.0.0.9");
  // Both user and address must match, and the user id matches in any case. The till has the right
  // user at another address, and u2 has the right address, so both stay.
  sessions.EndForUserFrom("U1", "10.0.0.9");
  // Use answers with the user id, or with an empty string when the session is gone. Zero minutes
  // switch the idle limit off.
  EXPECT_EQ(sessions.Use("ZLFSESS-PHONE", minutes(0)), "");
  EXPECT_EQ(sessions.Use("ZLFSESS-TILL", minutes(0)), "u1");
  EXPECT_EQ(sessions.Use("ZLFSESS-OTHER", minutes(0)), "u2");

  sessions.Add("ZLFSESS-PHONE", "u1", "10.0.0.9");
  // The second argument is the token to spare, matched in any case. Without it the user would be
  // signed out by their own change.
  sessions.EndForUser("u1", "zlfsess-till");
  EXPECT_EQ(sessions.Use("ZLFSESS-TILL", minutes(0)), "u1") << "the session that made the change";
  EXPECT_EQ(sessions.Use("ZLFSESS-PHONE", minutes(0)), "");
  EXPECT_EQ(sessions.Use("ZLFSESS-OTHER", minutes(0)), "u2");
}

TEST_F(StaffLockout, TenWrongPinsLockOnlyTheAddressTheyCameFrom) {
  TPinLockout lockout(clock_);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(lockout.RecordFailure("U1", "10.0.0.66"), TPinLockout::TLockStarted::None);
  lockout.RecordSuccess("u1", "10.0.0.66");
  for (int i = 0; i < 9; ++i) lockout.RecordFailure("u1", "10.0.0.66");
  EXPECT_FALSE(lockout.IsLocked("u1", "10.0.0.66")) << "a right PIN starts the count again";
  // This is the tenth failure since the right PIN, and the call that starts the lock is the one
  // that reports it.
  EXPECT_EQ(lockout.RecordFailure("u1", "10.0.0.66"), TPinLockout::TLockStarted::Address);
  EXPECT_TRUE(lockout.IsLocked("u1", "10.0.0.66"));
  EXPECT_FALSE(lockout.IsLocked("u1", "10.0.0.5")) << "the till can still sign in";
  EXPECT_FALSE(lockout.IsLocked("u2", "10.0.0.66"));

  // The lock holds at 4:59 and is over at exactly 5:00.
  now_ += minutes(5) - seconds(1);
  EXPECT_TRUE(lockout.IsLocked("u1", "10.0.0.66"));
  now_ += seconds(1);
  EXPECT_FALSE(lockout.IsLocked("u1", "10.0.0.66"));
  lockout.RecordFailure("u1", "10.0.0.66");
  EXPECT_FALSE(lockout.IsLocked("u1", "10.0.0.66")) << "after the lock, ten fresh attempts";

  // Wrong PINs spaced further apart than the lock time never add up.
  for (int i = 0; i < 20; ++i) {
    // Twenty failures are twice the limit, but a gap of a full five minutes makes each one count
    // as the first.
    now_ += minutes(5);
    lockout.RecordFailure("u1", "10.0.0.77");
  }
  EXPECT_FALSE(lockout.IsLocked("u1", "10.0.0.77"));
}

TEST_F(StaffLockout, ManyAddressesTogetherLockTheAccountForEveryone) {
  TPinLockout lockout(clock_);
  // Eleven addresses with nine wrong PINs each stay under their own limit.
  for (int a = 0; a < 11; ++a) {
    // Eleven times nine makes 99 failures for the account, one below its ceiling of 100.
    for (int i = 0; i < 9; ++i) lockout.RecordFailure("usr-admin", "10.0.1." + std::to_string(a));
  }
  lockout.RecordSuccess("usr-admin", "10.0.0.5");
  EXPECT_FALSE(lockout.IsLocked("usr-admin", "10.0.0.5"));
  // This address has one failure of its own, so the lock can come only from the account's total.
  EXPECT_EQ(lockout.RecordFailure("usr-admin", "10.0.2.1"), TPinLockout::TLockStarted::Account)
      << "the hundredth wrong PIN; the owner's own sign-in did not reset the count";
  EXPECT_TRUE(lockout.IsLocked("usr-admin", "10.0.0.5"));
  EXPECT_FALSE(lockout.IsLocked("u-cash", "10.0.0.5"));
  now_ += minutes(5);
  EXPECT_FALSE(lockout.IsLocked("usr-admin", "10.0.0.5"));

  // The ceiling counts only the last five minutes.
  for (int a = 0; a < 11; ++a) {
    // The rounds start 30 seconds apart, so the first is 5:30 old when the last failure below is
    // recorded. At most ten rounds still count: 90 failures and the new one make 91, below 100.
    for (int i = 0; i < 9; ++i) lockout.RecordFailure("usr-admin", "10.0.3." + std::to_string(a));
    now_ += seconds(30);
  }
  EXPECT_EQ(lockout.RecordFailure("usr-admin", "10.0.4.1"), TPinLockout::TLockStarted::None);
}

}  // namespace
}  // namespace zalefi::uzalefi::access
