/*
 * Makes a random hex key on the first call; later calls return the same one.
 */
#include "uzalefi/core/local_read_key.h"

#include "uzalefi/core/bytes.h"

namespace zalefi::uzalefi {

const std::string& LocalReadKey() {
  static const std::string key = BytesToHex(RandomBytes(32));
  return key;
}

}  // namespace zalefi::uzalefi
