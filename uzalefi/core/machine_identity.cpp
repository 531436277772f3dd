/*
 * Derives a workstation ID by hashing environment values together with the base folder, and looks
 * up an address for the local network. Unset variables count as empty text, so an ID always comes
 * out. The address search first copies the system's interface list into plain records and then
 * chooses among them, which lets the choice run without a network.
 */
#include "uzalefi/core/machine_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>

#include "uzalefi/core/bytes.h"
#include "uzalefi/core/text_helpers.h"

namespace zalefi::uzalefi {
namespace {

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool IsPrivateCandidate(const std::string& address) {
  return address.starts_with("192.168.") || address.starts_with("10.") ||
         address.starts_with("172.");
}

}  // namespace

std::string ComputeMachineId(const std::string& computername, const std::string& hostname,
                             const std::string& user, const std::string& username,
                             const std::string& base_folder) {
  // Order and separators are part of the identity: a change to either, or another base folder,
  // gives the same workstation a new ID. An empty value still keeps its separator.
  const std::string identity = "ZALEFI_HW|" + computername + "|" + hostname + "|" + user + "|" +
                               username + "|" + base_folder;
  return "ZLM-" + ToUpperAscii(Sha256TextHex(identity).substr(0, 12));
}

std::string MachineIdFromEnvironment(const std::string& base_folder) {
  return ComputeMachineId(EnvText("COMPUTERNAME"), EnvText("HOSTNAME"), EnvText("USER"),
                          EnvText("USERNAME"), base_folder);
}

std::string PickLanAddress(const std::vector<TInterfaceAddress>& interfaces) {
  for (const TInterfaceAddress& candidate : interfaces) {
    // With several matches the order of the list decides, not the order of the prefixes.
    if (candidate.up && IsPrivateCandidate(candidate.ipv4)) return candidate.ipv4;
  }
  return "127.0.0.1";
}

std::string DetectLanAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return "127.0.0.1";
  std::vector<TInterfaceAddress> interfaces;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    // An interface may come without an address, so the null test must precede the family test.
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {0};
    const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    interfaces.push_back({(item->ifa_flags & IFF_UP) != 0, text});
  }
  ::freeifaddrs(list);
  return PickLanAddress(interfaces);
}

}  // namespace zalefi::uzalefi
