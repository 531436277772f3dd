// Who and where this workstation is: the machine identity and the LAN address
// phones on the shop network use.
#pragma once

#include <string>
#include <vector>

namespace zalefi::uzalefi {

// "ZLM-" + the first 12 hexadecimal digits (upper-case) of
// SHA-256("ZALEFI_HW|" + computername|hostname|user|username + "|" + base_folder).
std::string ComputeMachineId(const std::string& computername, const std::string& hostname,
                             const std::string& user, const std::string& username,
                             const std::string& base_folder);
// The same, from the environment variables COMPUTERNAME, HOSTNAME, USER, USERNAME.
std::string MachineIdFromEnvironment(const std::string& base_folder);

struct TInterfaceAddress {
  bool up = false;
  std::string ipv4;  // dotted form
};

// The first private IPv4 address (192.168., 10., 172.) of an interface that is
// up, else "127.0.0.1".
std::string PickLanAddress(const std::vector<TInterfaceAddress>& interfaces);
// PickLanAddress over the system's interfaces (getifaddrs).
std::string DetectLanAddress();

}  // namespace zalefi::uzalefi
