// GET /api/state for many pollers: the built document is kept for the store's
// change count and the date, tagged with an ETag, and shared by every request
// until a write lands or the day turns; a client that already holds it gets
// 304, one that accepts gzip gets the compressed form, built once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "uapi/http_names.h"
#include "udb/laundry_db.h"

namespace zalefi::uapi {

class TStateCache {
 public:
  TStateCache();

  // Builds under the laundry lock only when the kept document is out of date.
  THttpResponse Answer(udb::TLaundryDB& store, std::mutex& laundry_lock,
                       const THttpRequest& request);

  // The tag of the document for this change count and date.
  std::string TagFor(std::uint64_t change_count, const std::string& date) const;

 private:
  struct TBuild;
  std::shared_ptr<const TBuild> Kept();
  std::shared_ptr<const TBuild> Rebuilt(udb::TLaundryDB& store, std::mutex& laundry_lock);
  bool Current(const TBuild& build, udb::TLaundryDB& store) const;

  std::string instance_;  // tells this run's tags from an earlier run's
  std::mutex mutex_;      // guards kept_ only
  std::shared_ptr<const TBuild> kept_;
};

// True when an If-None-Match value names the tag (or is "*").
bool TagMatches(const std::string& if_none_match, const std::string& tag);

}  // namespace zalefi::uapi
