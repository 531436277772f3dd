// An installed program keeps its front end read-only beside the executable's
// data (/usr/share/zalefi-wash/ui); the server serves the copy in the
// application folder, where the live update may replace the shell script.
// The copy is made when it is missing and made again when the installed front
// end has changed since (a package upgrade or downgrade).
#pragma once

#include <string>

namespace zalefi::host {

// Name of the file beside ui/ that records which installed front end the copy
// was made from.
inline constexpr const char* kFrontEndStampFile = "ui.installed";

// What identifies an installed front end: the program's version, the number
// of files and the newest modification time among them (the package sets the
// times, so any new package changes them). Empty when the folder cannot be read.
std::string FrontEndFingerprint(const std::string& installed_folder, const std::string& version);

// Copies installed_folder to app_folder/ui when the copy is missing or was made
// from another fingerprint. The new copy is assembled beside the old one and
// swapped in by renames, so a crash leaves either copy whole (or none, which
// the next start repairs). Returns false with `error` set when it failed;
// true when the copy is current (made now or before).
bool SeedFrontEnd(const std::string& installed_folder, const std::string& app_folder,
                  const std::string& version, std::string& error);

}  // namespace zalefi::host
