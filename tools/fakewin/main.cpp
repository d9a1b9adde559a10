// fakewin: one program standing in for the outside programs (winget, PowerShell, dcu-cli, ...) that
// Corvane runs. Which tool it is comes from its file name; what the simulated PC holds comes from the
// scenario file. See README.md.

#include <exception>
#include <string>

#include "faults.h"
#include "invocation.h"
#include "journal.h"
#include "output.h"
#include "process.h"
#include "roles.h"
#include "timing.h"

namespace {

[[noreturn]] void run(const Invocation& invocation) {
    const Call call{role_name(invocation.program), invocation.program, invocation.args};
    const Role* role = find_role(call.role);

    // The call is on record before anything can go wrong with it.
    nlohmann::json entry = journal_entry(call.role, call.args);
    // Where the program started it from: tests check that it was never a lookup on PATH.
    entry["program"] = invocation.program;
    if (role != nullptr && role->journal_fields != nullptr) entry.update(role->journal_fields(call));
    journal_append(entry);

    if (role == nullptr) fail(setup_error_exit, "no tool named \"" + call.role + "\" (from the file name)");
    check_timing();
    apply_faults(call.role);
    exit_now(role->run(call));
}

[[noreturn]] void run_guarded(const Invocation& invocation) {
    try {
        run(invocation);
    } catch (const std::exception& error) {
        fail(setup_error_exit, std::string("internal error: ") + error.what());
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int /*argc*/, wchar_t** /*argv*/) { run_guarded(read_invocation()); }
#else
int main(int argc, char** argv) { run_guarded(read_invocation(argc, argv)); }
#endif
