#include "powershell_scripts.h"

#include <array>

namespace {

constexpr std::array scripts = {
    PowerShellScript{"echo-values", is_echo_values_probe, echo_values, answer_echo_values},
    PowerShellScript{"restore-point", is_restore_point_script, restore_point_values, answer_restore_point},
    PowerShellScript{"toast", is_toast_script, toast_values, answer_toast},
    PowerShellScript{"manufacturer", is_manufacturer_query, nullptr, answer_manufacturer_query},
    PowerShellScript{"lsu-list", is_lsu_list_script, lsu_list_values, answer_lsu_list},
    PowerShellScript{"lsu-install", is_lsu_install_script, lsu_install_values, answer_lsu_install},
    PowerShellScript{"office-version-check", is_office_version_check, office_version_check_values,
                     answer_office_version_check},
    PowerShellScript{"windows-update-history", is_windows_update_history,
                     windows_update_history_values, answer_windows_update_history},
    PowerShellScript{"windows-update-uninstall", is_windows_update_uninstall,
                     windows_update_uninstall_values, answer_windows_update_uninstall},
    PowerShellScript{"windows-update-hide", is_windows_update_hide, windows_update_hide_values,
                     answer_windows_update_hide},
    PowerShellScript{"windows-update-search", is_windows_update_search,
                     windows_update_search_values, answer_windows_update_search},
    PowerShellScript{"windows-update-install", is_windows_update_install,
                     windows_update_install_values, answer_windows_update_install},
    PowerShellScript{"feature-update", is_feature_update_script, feature_update_values,
                     answer_feature_update},
    PowerShellScript{"win11-requirements", is_win11_requirements_command, nullptr,
                     answer_win11_requirements},
    PowerShellScript{"installer-handoff", is_installer_handoff_script, installer_handoff_values,
                     answer_installer_handoff},
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

const PowerShellScript* recognise_script(std::string_view script) {
    for (const PowerShellScript& candidate : scripts) {
        if (candidate.recognise(script)) return &candidate;
    }
    return nullptr;
}

bool has_line(std::string_view script, std::string_view line) {
    for (;;) {
        const std::size_t newline = script.find('\n');
        if (trim(script.substr(0, newline)) == line) return true;
        if (newline == std::string_view::npos) return false;
        script.remove_prefix(newline + 1);
    }
}
