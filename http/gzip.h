// gzip for answers: which clients accept it, which answers are worth it, and
// the compressor itself (zlib), whole or piece by piece for streamed bodies.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zalefi::http {

// Answers smaller than this go out as they are: compressing them saves less
// than it costs.
inline constexpr std::size_t kGzipMinBytes = 1024;

// True when an Accept-Encoding value allows gzip ("gzip" or "*", not with q=0).
bool AcceptsGzip(const std::string& accept_encoding);

// JSON, text, scripts and the spreadsheet download (HTML text); never images,
// fonts or archives.
bool IsCompressibleType(const std::string& content_type);

// One gzip member, fed in pieces; Finish() ends it. Compressed bytes are
// appended to `out` as they become available.
class TGzipStream {
 public:
  TGzipStream();
  ~TGzipStream();
  TGzipStream(const TGzipStream&) = delete;
  TGzipStream& operator=(const TGzipStream&) = delete;

  void Feed(std::string_view bytes, std::string& out);
  void Finish(std::string& out);

 private:
  void Run(std::string_view bytes, int flush, std::string& out);

  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

std::string GzipBytes(std::string_view bytes);

}  // namespace zalefi::http
