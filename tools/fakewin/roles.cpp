#include "roles.h"

#include <array>

namespace {

// The file names are those the program under test runs (powershell.exe, OfficeC2RClient.exe, ...),
// lower-cased. Tools that have no answer of their own yet are journalled and succeed.
constexpr std::array roles = {
    Role{"fakewin", nullptr, run_generic},
    Role{"powershell", powershell_journal_fields, run_powershell},
    Role{"winget", nullptr, run_winget},
    Role{"dcu-cli", nullptr, run_dcu_cli},
    Role{"officec2rclient", nullptr, run_office_c2r_client},
    Role{"schtasks", schtasks_journal_fields, run_schtasks},
    Role{"tasklist", nullptr, run_tasklist},
    Role{"net", nullptr, run_net},
    // Never does anything but record the call and exit with the scenario's code: a test that
    // reaches a restart must not restart the machine it runs on.
    Role{"shutdown", nullptr, run_shutdown},
    Role{"expand", nullptr, run_journal_only},
    Role{"dism", nullptr, run_dism},
    // Not an outside program: sets up the simulated machine before the program starts.
    Role{"machine", nullptr, run_machine},
};

}  // namespace

const Role* find_role(std::string_view name) {
    for (const Role& role : roles) {
        if (role.name == name) return &role;
    }
    return nullptr;
}
