#include "uzalefi/core/http_client.h"

#include <curl/curl.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "uzalefi/core/outside_world.h"
#include "uzalefi/core/suite_answer.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

constexpr long kMaxRedirects = 20;

struct TCurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using TCurl = std::unique_ptr<CURL, TCurlDeleter>;
using THeaderList = std::unique_ptr<curl_slist, TSlistDeleter>;

void Append(THeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown != nullptr) {
    (void)list.release();
    list.reset(grown);
  }
}

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* target) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

// The options every request shares: only http and https (also after a
// redirect), redirects followed (requests turn that off), no signals (requests run on many threads).
TCurl NewHandle(const std::string& url, long timeout_seconds, char* error_buffer) {
  TCurl curl(curl_easy_init());
  if (!curl) return curl;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  return curl;
}

std::string TransportError(CURLcode code, const char* error_buffer) {
  const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  return "curl: (" + std::to_string(static_cast<int>(code)) + ") " + detail;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme://host:port" in lower case (the port spelled out), through curl's
// own URL parser so that it reads a URL exactly as the transfer will; empty
// for a URL it cannot read.
std::string OriginOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string origin;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    const unsigned flags = part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    if (curl_url_get(handle.get(), part, &text, flags) != CURLUE_OK || text == nullptr) return {};
    origin += ToLowerAscii(text);
    origin += '|';
    curl_free(text);
  }
  return origin;
}

// One exchange without following redirects; `redirect_url` gets the target
// of a redirect answer.
THttpReply PerformOnce(const THttpCall& call, std::string& redirect_url) {
  THttpReply reply;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  TCurl curl = NewHandle(call.url, kHttpRequestTimeoutSeconds, error_buffer);
  if (!curl) return reply;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

  const std::string& method = call.method;
  THeaderList headers;
  if (!call.accept.empty()) Append(headers, "Accept: " + call.accept);
  for (const std::string& line : call.headers) {
    if (!Trim(line).empty()) Append(headers, line);
  }
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // POSTFIELDS with an explicit size sends the bytes unchanged (binary
      // safe); an empty body goes out as Content-Length 0 with no type.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(call.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body.c_str());
      if (call.body.empty()) {
        Append(headers, "Content-Type:");
      } else if (!call.content_type.empty()) {
        Append(headers, "Content-Type: " + call.content_type);
      }
      Append(headers, "Expect:");
    }
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  std::string body;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    reply.body = TransportError(code, error_buffer);
    return reply;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    redirect_url = location;
  }
  reply.status = static_cast<int>(status);
  reply.body = Trim(body);
  reply.arrived = reply.status >= 1;
  return reply;
}

}  // namespace

TCurlHttpClient::TCurlHttpClient() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

THttpReply TCurlHttpClient::Request(const THttpCall& call) {
  THttpCall current = call;
  current.method = ToUpperAscii(Trim(call.method));
  const std::string origin = OriginOf(call.url);
  for (long followed = 0;; ++followed) {
    std::string next_url;
    THttpReply reply = PerformOnce(current, next_url);
    if (!IsRedirect(reply.status) || next_url.empty() || followed >= kMaxRedirects) return reply;
    // Headers and bodies may carry a provider's secret: a redirect is taken
    // only while it stays on the origin the call was meant for.
    if (origin.empty() || OriginOf(next_url) != origin) return reply;
    current.url = next_url;
    if (reply.status == 303 ||
        ((reply.status == 301 || reply.status == 302) && current.method == "POST")) {
      current.method = "GET";
      current.body.clear();
    }
  }
}

bool TCurlHttpClient::Download(const std::string& url, const std::string& destination) {
  // Fetched beside the destination and renamed over it only when complete,
  // so a failed download never leaves a partial file behind.
  static std::atomic<unsigned> counter{0};
  const std::string partial =
      destination + ".part_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return false;

  char error_buffer[CURL_ERROR_SIZE] = {0};
  TCurl curl = NewHandle(url, kDownloadTimeoutSeconds, error_buffer);
  CURLcode code = CURLE_FAILED_INIT;
  if (curl) {
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file);
    code = curl_easy_perform(curl.get());
  }
  const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  const bool closed = std::fclose(file) == 0;
  std::error_code ec;
  if (code == CURLE_OK && written && closed) {
    std::filesystem::rename(partial, destination, ec);
    if (!ec && SyncFolderOf(destination)) return true;
    if (!ec) return false;
  }
  std::filesystem::remove(partial, ec);
  return false;
}

}  // namespace zalefi::uzalefi
