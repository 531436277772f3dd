/*
 * Judges from header values whether gzip applies, and compresses through zlib's deflate with a
 * fixed 16 KiB output buffer. GzipBytes is a TGzipStream fed once and finished; a streamed body
 * calls Feed for each piece and then Finish, without which the gzip trailer is missing.
 */
#include "http/gzip.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

#include "http/text_helpers.h"

namespace zalefi::http {
namespace {

// zlib's window bits plus 16: a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

// The q value of one Accept-Encoding entry ("gzip;q=0.5"); 1 when absent.
double QualityOf(const std::string& parameters) {
  const std::string p = ToLowerAscii(parameters);
  const auto at = p.find("q=");
  if (at == std::string::npos) return 1;
  try {
    return std::stod(p.substr(at + 2));
  } catch (const std::exception&) {
    // A q value that is not a number or is out of range counts as 0, which refuses the coding.
    return 0;
  }
}

}  // namespace

bool AcceptsGzip(const std::string& accept_encoding) {
  std::size_t start = 0;
  while (start < accept_encoding.size()) {
    std::size_t end = accept_encoding.find(',', start);
    if (end == std::string::npos) end = accept_encoding.size();
    const std::string entry = accept_encoding.substr(start, end - start);
    start = end + 1;
    const auto semicolon = entry.find(';');
    const std::string coding = ToLowerAscii(Trim(entry.substr(0, semicolon)));
    const std::string parameters =
        semicolon == std::string::npos ? std::string() : entry.substr(semicolon + 1);
    if ((coding == "gzip" || coding == "*") && QualityOf(parameters) > 0) return true;
  }
  return false;
}

bool IsCompressibleType(const std::string& content_type) {
  // Testing prefixes lets parameters follow, as in "text/html; charset=utf-8".
  const std::string type = ToLowerAscii(content_type);
  return type.starts_with("application/json") || type.starts_with("text/") ||
         type.starts_with("application/javascript") ||
         type.starts_with("application/vnd.ms-excel");
}

struct TGzipStream::TImpl {
  // Zeroed because deflateInit2 reads the allocator fields, where null selects zlib's own.
  z_stream z{};
};

TGzipStream::TGzipStream() : impl_(std::make_unique<TImpl>()) {
  if (deflateInit2(&impl_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("Cannot start gzip compression.");
  }
}

TGzipStream::~TGzipStream() { deflateEnd(&impl_->z); }

void TGzipStream::Run(std::string_view bytes, int flush, std::string& out) {
  z_stream& z = impl_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  char buffer[16384];
  int rc = Z_OK;
  // A full buffer means more output may be waiting. If the last output filled it exactly, the
  // extra round returns Z_BUF_ERROR, which is harmless, so only Z_STREAM_ERROR throws. Finishing
  // also repeats until Z_STREAM_END.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed.");
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

void TGzipStream::Feed(std::string_view bytes, std::string& out) {
  if (!bytes.empty()) Run(bytes, Z_NO_FLUSH, out);
}

// Nothing may be fed afterwards: deflate would report a stream error and Run would throw.
void TGzipStream::Finish(std::string& out) { Run({}, Z_FINISH, out); }

std::string GzipBytes(std::string_view bytes) {
  TGzipStream gzip;
  std::string out;
  // Only an estimate to save reallocations: 4096 bytes reserve 1088.
  out.reserve(bytes.size() / 4 + 64);
  gzip.Feed(bytes, out);
  gzip.Finish(out);
  return out;
}

}  // namespace zalefi::http
