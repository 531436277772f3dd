// The address an installed service serves on, published in a file so that the
// desktop entry of a signed-in cashier opens the running counter whatever port
// the service ended up on (the configured one may be busy).
#pragma once

#include <string>

namespace zalefi::host {

// Writes the address (one line) by write-then-rename, readable by everyone:
// it is the address every phone on the shop network is given anyway, and the
// cashier's session runs as another user than the service. False on failure.
bool WriteServiceAddress(const std::string& file, const std::string& address);

// The http(s) address in the file's first line; empty when the file is
// missing or holds anything else.
std::string ReadServiceAddress(const std::string& file);

}  // namespace zalefi::host
