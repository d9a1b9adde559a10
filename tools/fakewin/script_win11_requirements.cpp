// The Windows 11 requirement one-liner: recognised by its Secure Boot query. It prints the two
// lines the program reads, from the scenario's machine.
//
// Scenario shape (no section: TPM 2.0 and Secure Boot on):
//   "win11_requirements": {"tpm": "2.0" | "1.2" | "", "secure_boot": true | false}

#include <string>

#include "output.h"
#include "powershell_scripts.h"
#include "scenario.h"

bool is_win11_requirements_command(std::string_view script) {
  return script.find("Confirm-SecureBootUEFI") != std::string_view::npos &&
         script.find("Win32_Tpm") != std::string_view::npos;
}

std::uint32_t answer_win11_requirements(std::string_view) {
  const nlohmann::json& section = scenario_section("win11_requirements");
  std::string tpm = "2.0";
  bool secure_boot = true;
  if (!section.is_null()) {
    if (!section.is_object()) fail(setup_error_exit, "scenario win11_requirements must be an object");
    tpm = section.value("tpm", tpm);
    secure_boot = section.value("secure_boot", secure_boot);
  }
  write_stdout("TPM=" + tpm + "\r\nSB=" + (secure_boot ? "True" : "False") + "\r\n");
  return 0;
}
