// The HTTP layer's names the laundry routes are written with.
#pragma once

#include <string>

#include "http/http_message.h"
#include "http/query_values.h"
#include "http/responses.h"

namespace zalefi::uapi {

using http::SendDownload;
using http::SendError;
using http::SendJson;
using http::SendStream;
using http::TBodySink;
using http::THttpRequest;
using http::THttpResponse;
using http::UrlDecode;

// The decoded value of the first query item of that name; empty when absent.
inline std::string ReadQueryValue(const std::string& raw_query, const std::string& name) {
  return http::QueryValue(raw_query, name);
}

}  // namespace zalefi::uapi
