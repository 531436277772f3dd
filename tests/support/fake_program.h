// A stand-in for a desktop tool (notify-send, xdg-open, ...): a small shell
// script in a folder put first on PATH for the life of the object. The script
// writes each argument it got on a line of its own to a file and exits with
// the chosen code, so a test can see exactly what the program was given.
// Extra shell lines (run with the same arguments before it exits) let a fake
// print a listing or keep a copy of a file it was handed.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zalefi::testing {

class TFakeProgram {
 public:
  TFakeProgram(const std::filesystem::path& folder, const std::string& name, int exit_code = 0,
               const std::string& extra_lines = "")
      : bin_(folder / "fake-bin"), record_(folder / (name + ".args")) {
    std::filesystem::create_directories(bin_);
    const std::filesystem::path script = bin_ / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record_.string()
                          << "'\n" << extra_lines << "\nexit " << exit_code << "\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  ~TFakeProgram() { ::setenv("PATH", old_path_.c_str(), 1); }
  TFakeProgram(const TFakeProgram&) = delete;
  TFakeProgram& operator=(const TFakeProgram&) = delete;

  bool WasRun() const { return std::filesystem::exists(record_); }

  // The arguments of the last run, one per element.
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

 private:
  std::filesystem::path bin_;
  std::filesystem::path record_;
  std::string old_path_;
};

}  // namespace zalefi::testing
