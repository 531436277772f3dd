/*
 * Keeps one finished state document and hands it to all pollers through shared pointers. Answer
 * takes the kept build, checks it without the laundry lock, and goes to Rebuilt only when the
 * check fails; it then chooses between 304, gzip and plain text. Two locks are involved: the
 * laundry lock covers reading the store, and mutex_ covers just the kept_ pointer. Where both are
 * held, the laundry lock is taken first, and that order has to stay.
 */
#include "uapi/state_cache.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "http/gzip.h"
#include "uapi/http_names.h"
#include "uapi/state_document.h"
#include "udb/clock.h"
#include "udb/vocabulary.h"

namespace zalefi::uapi {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a kept document is served before the store is asked again about
// writes from other connections (a restore), which its own count cannot see.
constexpr std::chrono::milliseconds kOutsideWriteCheck{1000};

std::string RandomInstance() {
  std::random_device device;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
  return text;
}

}  // namespace

// Shared as const between request threads once published. The mutable members are those that still
// change afterwards, so they need the once flag or the atomic.
struct TStateCache::TBuild {
  std::uint64_t change_count = 0;
  std::string date;
  std::string tag;
  // The JSON text as it goes out (CR LF after the line), and its gzip form;
  // answers share them rather than copy them.
  std::shared_ptr<const std::string> wire;
  mutable std::once_flag gzip_once;
  mutable std::shared_ptr<const std::string> gzip;
  mutable std::atomic<SteadyClock::rep> checked{0};

  std::shared_ptr<const std::string> Gzipped() const {
    // Requests that arrive during the first compression wait for it and then share the result. If
    // it throws, the flag stays unset and the next request tries again.
    std::call_once(gzip_once,
                   [this] { gzip = std::make_shared<const std::string>(http::GzipBytes(*wire)); });
    return gzip;
  }
};

TStateCache::TStateCache() : instance_(RandomInstance()) {}

// For instance 0000002a, count 17 and date 2031-02-03 the tag is "0000002a-17-20310203", with the
// quotes as part of it.
std::string TStateCache::TagFor(std::uint64_t change_count, const std::string& date) const {
  std::string compact_date;
  for (const char c : date) {
    if (c != '-') compact_date += c;
  }
  return "\"" + instance_ + "-" + std::to_string(change_count) + "-" + compact_date + "\"";
}

std::shared_ptr<const TStateCache::TBuild> TStateCache::Kept() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The caller's copy keeps its build alive even when another thread replaces kept_ meanwhile.
  return kept_;
}

bool TStateCache::Current(const TBuild& build, udb::TLaundryDB& store) const {
  const auto since_check = SteadyClock::now().time_since_epoch().count() - build.checked.load();
  return build.change_count == store.ChangeCount() &&
         build.date == udb::FormatDate(store.Now()) &&
         since_check < SteadyClock::duration(kOutsideWriteCheck).count();
}

std::shared_ptr<const TStateCache::TBuild> TStateCache::Rebuilt(udb::TLaundryDB& store,
                                                               std::mutex& laundry_lock) {
  std::lock_guard<std::mutex> guard(laundry_lock);
  // Comes before ChangeCount, so that outside writes it notices are reflected in the count read
  // next.
  store.NoteOutsideWrites();
  const std::uint64_t count = store.ChangeCount();
  const std::string date = udb::FormatDate(store.Now());
  // Taken before the build, so the time spent building counts towards the one-second check window.
  const auto now = SteadyClock::now().time_since_epoch().count();
  // Pollers that queued behind the one that built it find it ready here.
  if (auto kept = Kept(); kept && kept->change_count == count && kept->date == date) {
    // Nothing has changed, so the same document is renewed for another window without being
    // rebuilt.
    kept->checked = now;
    return kept;
  }
  auto build = std::make_shared<TBuild>();
  build->change_count = count;
  build->date = date;
  build->tag = TagFor(count, date);
  build->wire = std::make_shared<const std::string>(http::TextAsCrLfLines(BuildStateJson(store)));
  build->checked = now;
  // Locked only now: Kept() above takes the same non-recursive mutex, and other requests can still
  // fetch the old build while this one is made. If building throws, kept_ is untouched.
  std::lock_guard<std::mutex> kept_guard(mutex_);
  kept_ = build;
  return build;
}

THttpResponse TStateCache::Answer(udb::TLaundryDB& store, std::mutex& laundry_lock,
                                  const THttpRequest& request) {
  std::shared_ptr<const TBuild> build = Kept();
  if (!build || !Current(*build, store)) build = Rebuilt(store, laundry_lock);

  THttpResponse response;
  response.headers = {
      {"Connection", "close"},
      {"Cache-Control", "no-cache"},
      {"ETag", build->tag},
      {"Vary", "Accept-Encoding"},
  };
  // Tested before any body is attached; the 304 carries just the four headers above.
  if (TagMatches(http::HeaderValue(request.headers, "If-None-Match"), build->tag)) {
    response.status = 304;
    return response;
  }
  response.content_type = http::kJsonContentType;
  response.body_is_text = false;  // already in its wire form
  if (build->wire->size() >= http::kGzipMinBytes &&
      http::AcceptsGzip(http::HeaderValue(request.headers, "Accept-Encoding"))) {
    response.headers.emplace_back("Content-Encoding", "gzip");
    response.shared_body = build->Gzipped();
  } else {
    response.shared_body = build->wire;
  }
  return response;
}

// Walks the comma-separated list and drops a weak prefix, so W/"x" matches "x". An empty header
// value matches nothing and leads to a full answer.
bool TagMatches(const std::string& if_none_match, const std::string& tag) {
  std::size_t start = 0;
  while (start < if_none_match.size()) {
    std::size_t end = if_none_match.find(',', start);
    if (end == std::string::npos) end = if_none_match.size();
    std::string candidate = udb::Trim(if_none_match.substr(start, end - start));
    start = end + 1;
    if (candidate.starts_with("W/")) candidate.erase(0, 2);
    if (candidate == "*" || candidate == tag) return true;
  }
  return false;
}

}  // namespace zalefi::uapi
