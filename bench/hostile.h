// The hostile run of the benchmark: one client's attacks against the program
// as built, and what another client meanwhile sees.
#pragma once

namespace zalefi::bench {

// Usage: zalefi_bench --hostile [--json FILE]. Returns the exit status: 0 when
// every figure stays within its budget.
int RunHostile(int argc, char** argv);

}  // namespace zalefi::bench
