// Outbound HTTP(S) through libcurl in process.
#pragma once

#include <string>

#include "uzalefi/core/outside_world.h"

namespace zalefi::uzalefi {

// Limits the whole transfer, counted anew for each redirect hop that Request follows, so one call
// can take longer than this in all.
inline constexpr long kHttpRequestTimeoutSeconds = 16;
inline constexpr long kDownloadTimeoutSeconds = 120;

class TCurlHttpClient : public IHttpClient {
 public:
  TCurlHttpClient();
  THttpReply Request(const THttpCall& call) override;
  bool Download(const std::string& url, const std::string& destination) override;
};

}  // namespace zalefi::uzalefi
