// Child processes through posix_spawn: an argument vector (no shell), output
// and errors joined in one pipe, a time limit after which the child's process
// group is killed.
#pragma once

#include <string>
#include <vector>

#include "uzalefi/core/outside_world.h"

namespace zalefi::uzalefi {

class TPosixProcessRunner : public IProcessRunner {
 public:
  TRunResult Run(const std::string& program, const std::vector<std::string>& args,
                 int time_limit_ms) override;
  bool Launch(const std::string& program, const std::vector<std::string>& args,
              bool new_session = false) override;
};

}  // namespace zalefi::uzalefi
