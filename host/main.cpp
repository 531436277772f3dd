#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/app_config.h"
#include "host/counter_opener.h"
#include "host/front_end_seed.h"
#include "host/service_address.h"
#include "host/window_host.h"
#include "app/api_thread.h"
#include "udb/laundry_db.h"
#include "uzalefi/core/owner_only_files.h"
#include "udb/vocabulary.h"
#include "zalefi_installation.h"

namespace {

using namespace zalefi;

constexpr auto kStartupPause = std::chrono::milliseconds(80);

// SIGINT and SIGTERM are blocked in every thread (the mask is inherited) and
// collected with sigwait on the main thread, so the shutdown runs as ordinary
// code instead of inside a signal handler.
sigset_t ShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void WaitForShutdownSignal(const sigset_t& signals) {
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
}

// Start-up failures are reported on exactly one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string InterfaceAddress(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// A variable's trimmed value; empty when it is not set.
std::string TrimmedEnv(const char* name) {
  return udb::Trim(host::EnvValue(name).value_or(std::string()));
}

host::TInstalledPlaces InstalledPlaces() {
  host::TInstalledPlaces places;
  places.address_file = TrimmedEnv("ZALEFI_ADDRESS_FILE");
  if (places.address_file.empty()) places.address_file = kServiceAddressFile;
  places.data_folder = kInstalledDataFolder;
  places.webview_libraries = {std::string(kInstalledLibraryFolder) + host::kWebViewLibraryFile};
  return places;
}

// A program installed by the package serves a copy of the installed front end
// from its application folder, so that the live update can replace files there.
void SeedInstalledFrontEnd(const std::string& app_folder) {
  if (!kPackageManaged) return;
  std::string error;
  if (!host::SeedFrontEnd(std::string(kInstalledDataFolder) + "ui", app_folder,
                          kProductVersion, error)) {
    std::fprintf(stderr, "Front end not refreshed: %s\n", OneLine(error).c_str());
  }
}

// Once the server listens, writes its address where ZALEFI_ADDRESS_FILE says
// (the installed service does, for the desktop entry).
void PublishAddress(const app::TLaundryApiThread& server) {
  const std::string file = TrimmedEnv("ZALEFI_ADDRESS_FILE");
  if (file.empty()) return;
  for (int waited = 0; !server.IsListening() && waited < host::kProbeTimeoutMs;
       waited += host::kProbeStepMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(host::kProbeStepMs));
  }
  if (!server.IsListening()) return;
  if (!host::WriteServiceAddress(file, InterfaceAddress(server.CurrentPort()))) {
    std::fprintf(stderr, "Cannot write the address file %s\n", OneLine(file).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (host::HandleInfoSwitch(args, std::cout)) return 0;
  if (host::IsOpenCounterSwitch(args)) return host::OpenCounter(InstalledPlaces(), std::cerr);
  // Nothing the program creates is readable by other users of the machine.
  ::umask(uzalefi::kOwnerOnlyUmask);
  const sigset_t signals = ShutdownSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string app_folder;
  std::string db_path;
  std::unique_ptr<udb::TLaundryDB> store;
  try {
    app_folder = host::ComputeApplicationFolder(host::EnvValue("ZALEFI_HOME"));
    // The window host looks the folder up again once the working folder has
    // changed below; made absolute, a relative ZALEFI_HOME still names it then.
    // No thread runs yet, so changing the environment is safe here.
    if (host::EnvValue("ZALEFI_HOME")) ::setenv("ZALEFI_HOME", app_folder.c_str(), 1);
    std::filesystem::current_path(app_folder);
    SeedInstalledFrontEnd(app_folder);
    db_path = host::ReadDatabasePath(host::EnvValue("ZALEFI_DB_PATH"), app_folder);
    store = std::make_unique<udb::TLaundryDB>(db_path);
    uzalefi::MendDatabaseModes(db_path);
  } catch (const std::exception& e) {
    if (db_path.empty()) {
      std::fprintf(stderr, "Cannot prepare the application folder: %s\n",
                   OneLine(e.what()).c_str());
    } else {
      std::fprintf(stderr, "Cannot open the database %s: %s\n", OneLine(db_path).c_str(),
                   OneLine(e.what()).c_str());
    }
    return 1;
  }
  const std::uint16_t preferred_port = host::ReadPreferredPort(host::EnvValue("ZALEFI_PORT"));

  app::TInstallation installation;
  installation.deployment_file = TrimmedEnv("ZALEFI_DEPLOYMENT_FILE");
  installation.package_managed = kPackageManaged;
  auto server = std::make_unique<app::TLaundryApiThread>(*store, app_folder, preferred_port,
                                                         http::THttpServerLimits{}, installation);
  // The restart route ends the program the way SIGTERM does: the wait below
  // returns and the store, the server and a waiting update are seen to in order.
  server->SetStopRequest([] { ::kill(::getpid(), SIGTERM); });
  server->Start();
  std::this_thread::sleep_for(kStartupPause);
  PublishAddress(*server);
  const std::string address = InterfaceAddress(server->CurrentPort());

  // Returns when the window is closed, or on SIGINT/SIGTERM in headless mode.
  host::LaunchUi(host::kAppTitle, address, host::kWindowWidth, host::kWindowHeight,
                 [&signals] { WaitForShutdownSignal(signals); });

  server->StopServer();
  server->WaitFor();
  server.reset();
  store.reset();
  return 0;
}
