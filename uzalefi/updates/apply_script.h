// The script that installs a downloaded executable after the program ends:
// POSIX sh, started with /bin/sh in a session of its own and not waited for.
#pragma once

#include <string>
#include <vector>

namespace zalefi::uzalefi {

// Single-quoted for sh: every "'" written as '\''.
std::string ShellQuote(const std::string& text);

// Waits 2 s, keeps the executable as executable + ".bak", moves the download
// over it, makes it executable, starts it detached with the arguments, and
// removes the script itself. LF line ends.
std::string ApplyScriptText(const std::string& executable, const std::string& download,
                            const std::vector<std::string>& arguments,
                            const std::string& script_path);

// The running executable's path and the arguments it was started with
// (without the program name), from /proc/self.
std::string RunningExecutable();
std::vector<std::string> RunningArguments();

}  // namespace zalefi::uzalefi
