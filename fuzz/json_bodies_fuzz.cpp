// Arbitrary bodies to the laundry routes that read JSON: the parser and its
// limits, the lenient member readers, the text and value checks, the store
// behind them, and the ticket of every order that gets through. The first byte
// picks the route.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "uapi/json_fields.h"
#include "app/route_runners.h"
#include "udb/laundry_db.h"

namespace {

using namespace zalefi;

constexpr const char* kBodyPaths[] = {
    "/api/order",   "/api/order-status", "/api/order-pay", "/api/measurement",
    "/api/service", "/api/settings",     "/api/preset",
};

udb::TLaundryDB& Store() {
  static const std::unique_ptr<udb::TLaundryDB> store = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "zalefi-fuzz-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    return std::make_unique<udb::TLaundryDB>(folder + "/laundry_pos.sqlite3");
  }();
  return *store;
}

// The answer; status 0 for none.
http::THttpResponse Route(const http::THttpRequest& request) {
  try {
    if (auto answer = app::RunLaundryRoute(Store(), request)) return *answer;
  } catch (const uapi::TFieldError&) {
    // A list or object where text belongs: the server answers it 500.
  }
  http::THttpResponse none;
  none.status = 0;
  return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  http::THttpRequest request;
  request.method = "POST";
  request.path = kBodyPaths[data[0] % std::size(kBodyPaths)];
  request.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  const http::THttpResponse answer = Route(request);
  if (answer.status == 0) return 0;
  if (answer.status != 200 && answer.status != 400 && answer.status != 404) __builtin_trap();

  // Every ticket the store took must print.
  if (request.path == std::string("/api/order") && answer.status == 200) {
    const auto id = nlohmann::json::parse(answer.body).at("id").get<int>();
    http::THttpRequest receipt;
    receipt.method = "GET";
    receipt.path = "/api/receipt/" + std::to_string(id);
    receipt.query = "format=json";
    if (Route(receipt).status != 200) __builtin_trap();
  }
  return 0;
}
