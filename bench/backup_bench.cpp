// Measures a backup and a restore of the benchmark database (200 000 tickets
// by default) in the running program, against floors measured in the same run,
// and checks the budget:
//   a backup <= 3 x (a plain copy of the database file + SHA-256 and Base64 of its bytes)
//   the server's peak resident memory during a backup or a restore < 4 x the database size
//   GET /api/state during a backup answers within 1 s
//
// Usage: zalefi_backup_bench [--orders N] [--json FILE]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/dataset.h"
#include "bench/server_process.h"
#include "tests/support/http_client.h"
#include "uzalefi/core/bytes.h"

namespace {

using namespace zalefi;
using Clock = std::chrono::steady_clock;
using TJson = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kPassphrase = "bench passphrase";

void Require(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
    std::exit(2);
  }
}

// A backup or restore of a large database takes longer than the clients'
// usual wait for an answer.
testing::THttpResult LongPost(std::uint16_t port, const std::string& target, const TJson& body) {
  return testing::HttpRequest(port, "POST", target, body.dump(), "application/json", {},
                              std::chrono::minutes(10));
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TOptions {
  int orders = 200000;
  std::string json_path = "bench/backup_results.json";
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--orders" && i + 1 < argc) opt.orders = std::atoi(argv[++i]);
    else if (arg == "--json" && i + 1 < argc) opt.json_path = argv[++i];
  }
  return opt;
}

// What the work of a backup cannot go below: copying the file, hashing and
// encoding its bytes once.
TJson Floors(const std::string& db_path, const std::string& copy_path) {
  TJson floors;
  auto start = Clock::now();
  fs::copy_file(db_path, copy_path, fs::copy_options::overwrite_existing);
  floors["file_copy_ms"] = MsSince(start);
  const std::string bytes = *uzalefi::ReadFileBytes(db_path);
  start = Clock::now();
  Require(uzalefi::Sha256Hex(bytes).size() == 64, "sha256");
  floors["sha256_ms"] = MsSince(start);
  start = Clock::now();
  Require(!uzalefi::Base64Encode(bytes).empty(), "base64");
  floors["base64_ms"] = MsSince(start);
  fs::remove(copy_path);
  return floors;
}

// The slowest GET /api/state while `busy` holds.
double SlowestStateWhile(std::uint16_t port, const std::atomic<bool>& busy, int& samples) {
  double slowest = 0;
  samples = 0;
  while (busy.load()) {
    const auto start = Clock::now();
    const auto r = testing::HttpGet(port, "/api/state");
    Require(r.status == 200, "GET /api/state during the backup");
    slowest = std::max(slowest, MsSince(start));
    ++samples;
  }
  return slowest;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const TOptions opt = ParseOptions(argc, argv);
  const fs::path home = fs::temp_directory_path() / ("zalefi-backup-bench-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "data");
  const std::string db_path = (home / "data" / "laundry_pos.sqlite3").string();
  std::fprintf(stderr, "[%d orders] building the database...\n", opt.orders);
  bench::BuildDataset(db_path, bench::TDatasetPlan{opt.orders, 0.3, 20261215}, udb::SystemLocalNow());

  const std::uint16_t port = testing::FindFreePort();
  const std::vector<std::pair<std::string, std::string>> environment{
      {"XDG_CONFIG_HOME", home.string() + "/config"}};
  {
    // The program brings the database up to date when it starts (search
    // columns and their indexes); the floors are measured on the bytes that
    // a backup then packs.
    bench::TServerProcess first_start(home.string(), port, environment);
    Require(testing::HttpGet(port, "/api/state").status == 200, "state at the first start");
  }
  TJson r;
  r["orders"] = opt.orders;
  r["database_mib"] = static_cast<double>(fs::file_size(db_path)) / (1024.0 * 1024.0);
  r["floors"] = Floors(db_path, (home / "copy.sqlite3").string());

  bench::TServerProcess server(home.string(), port, environment);
  Require(testing::HttpGet(port, "/api/state").status == 200, "state before the backup");

  // The backup is timed on its own; a second one runs while a client reads
  // the state document back to back, for the counter's answer times.
  std::fprintf(stderr, "[%d orders] backup...\n", opt.orders);
  server.ResetPeak();
  auto start = Clock::now();
  const auto backup =
      LongPost(port, "/api/zalefi/backup/run-now", TJson{{"passphrase", kPassphrase}});
  r["backup_ms"] = MsSince(start);
  Require(backup.status == 200, "backup answered " + std::to_string(backup.status) + " " + backup.body);
  const TJson backup_answer = TJson::parse(backup.body);
  r["backup_peak_rss_mib"] = server.PeakRssMiB();
  r["archive_mib"] = backup_answer["sizeBytes"].get<double>() / (1024.0 * 1024.0);

  std::fprintf(stderr, "[%d orders] backup while the counter reads...\n", opt.orders);
  std::atomic<bool> busy{true};
  int samples = 0;
  double slowest_state = 0;
  std::thread reader([&] { slowest_state = SlowestStateWhile(port, busy, samples); });
  start = Clock::now();
  const auto polled_backup =
      LongPost(port, "/api/zalefi/backup/run-now", TJson{{"passphrase", kPassphrase}});
  r["backup_while_reading_ms"] = MsSince(start);
  busy.store(false);
  reader.join();
  Require(polled_backup.status == 200, "second backup answered " + std::to_string(polled_backup.status));
  r["state_during_backup_slowest_ms"] = slowest_state;
  r["state_during_backup_samples"] = samples;

  std::fprintf(stderr, "[%d orders] restore...\n", opt.orders);
  server.ResetPeak();
  start = Clock::now();
  const auto restore =
      LongPost(port, "/api/zalefi/backup/restore",
               TJson{{"filePath", backup_answer["localPath"]}, {"passphrase", kPassphrase}});
  r["restore_ms"] = MsSince(start);
  Require(restore.status == 200, "restore answered " + std::to_string(restore.status) + " " + restore.body);
  r["restore_peak_rss_mib"] = server.PeakRssMiB();
  Require(testing::HttpGet(port, "/api/state").status == 200, "state after the restore");

  const TJson& f = r["floors"];
  const double floor_ms =
      f["file_copy_ms"].get<double>() + f["sha256_ms"].get<double>() + f["base64_ms"].get<double>();
  const double db_mib = r["database_mib"].get<double>();
  const auto item = [](const std::string& what, double value, double limit) {
    return TJson{{"what", what}, {"value", value}, {"limit", limit}, {"holds", value <= limit}};
  };
  TJson budget = TJson::array();
  budget.push_back(item("backup / (copy + SHA-256 + Base64)", r["backup_ms"].get<double>() / floor_ms, 3.0));
  budget.push_back(item("peak RSS during backup / database size",
                        r["backup_peak_rss_mib"].get<double>() / db_mib, 4.0));
  budget.push_back(item("peak RSS during restore / database size",
                        r["restore_peak_rss_mib"].get<double>() / db_mib, 4.0));
  budget.push_back(item("slowest GET /api/state during the backup (ms)", slowest_state, 1000.0));

  TJson out{{"run", r}, {"budget", budget}};
  std::printf("%s\n", out.dump(2).c_str());
  std::ofstream(opt.json_path) << out.dump(2) << "\n";
  fs::remove_all(home);
  bool holds = true;
  for (const auto& b : budget) holds = holds && b["holds"].get<bool>();
  return holds ? 0 : 1;
}
