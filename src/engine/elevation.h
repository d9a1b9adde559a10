// Administrator rights: whether the process has them, and the restart that asks for them.
#pragma once

#include <string>
#include <vector>

namespace engine {

// IsUserAnAdmin; false when it cannot be asked.
bool is_admin();

// The parameter string of the elevated restart: each argument quoted by the command-line rules, so
// that one holding blanks, quotes or a trailing backslash arrives unchanged, joined by blanks.
std::string _elevated_parameters(const std::vector<std::string>& arguments);

// Starts this program again elevated with the same arguments (those after the program name) and
// returns; the caller ends this process. Throws RuntimeFailure "Start mit Administratorrechten
// wurde abgebrochen oder ist fehlgeschlagen (ShellExecuteW-Code {result})." when the start did not
// happen (the prompt declined, for one).
void relaunch_as_admin(const std::vector<std::string>& arguments);

}  // namespace engine
