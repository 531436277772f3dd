/*
 * Builds the text of the install script and reads from /proc/self what it needs to start the
 * program again. The path from RunningExecutable and the list from RunningArguments go into
 * ApplyScriptText, which passes them through ShellQuote, so spaces or shell characters in them
 * stay plain text. Nothing here writes or runs the script.
 */
#include "uzalefi/updates/apply_script.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zalefi::uzalefi {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string ApplyScriptText(const std::string& executable, const std::string& download,
                            const std::vector<std::string>& arguments,
                            const std::string& script_path) {
  const std::string exe = ShellQuote(executable);
  std::string start = exe;
  for (const std::string& argument : arguments) start += " " + ShellQuote(argument);
  std::string text;
  text += "#!/bin/sh\n";
  text += "sleep 2\n";  // lets the program end and free its port
  text += "mv -f " + exe + " " + ShellQuote(executable + ".bak") + " > /dev/null 2>&1\n";
  text += "mv -f " + ShellQuote(download) + " " + exe + " > /dev/null\n";
  text += "chmod 755 " + exe + "\n";
  text += start + " < /dev/null > /dev/null 2>&1 &\n";
  text += "rm -f " + ShellQuote(script_path) + "\n";
  return text;
}

std::string RunningExecutable() {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::vector<std::string> RunningArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so "a\0\0b\0" yields "a", "" and "b": an empty argument keeps
    // its place.
    const std::size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
  return arguments;
}

}  // namespace zalefi::uzalefi
