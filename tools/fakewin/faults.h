#pragma once
// Faults the scenario sets for a whole tool, whatever it is asked:
//   "faults": {"<role>": {"delay_ms": N, "stdout": "...", "stderr": "...", "stdout_hex": "...",
//                         "stderr_hex": "...", "hang": true, "exit_code": N}}
// delay_ms alone only delays the tool's normal answer. Output, exit_code or "hang": true replace the
// answer: the output is written (stdout first), then the tool hangs or exits with exit_code (default
// 0).

#include <string>

// Applies the scenario's fault for ROLE, if any; returns only when the role should go on to answer
// normally.
void apply_faults(const std::string& role);
