#pragma once
// The scripts the PowerShell role knows. Each of the program's scripts is recognised by its content
// and answered in that script's own protocol; every recogniser lives in its own script_*.cpp and is
// listed in powershell_scripts.cpp.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

struct PowerShellScript {
    std::string_view name;
    bool (*recognise)(std::string_view script);
    // The values the script carries, for the journal; may be null.
    nlohmann::json (*values)(std::string_view script);
    // Writes the answer; the result is the exit code.
    std::uint32_t (*answer)(std::string_view script);
};

// The first script that recognises SCRIPT, or null.
const PowerShellScript* recognise_script(std::string_view script);

// Whether one of SCRIPT's lines, without surrounding blanks and a trailing '\r', is exactly LINE.
bool has_line(std::string_view script, std::string_view line);

// script_echo_values.cpp: a probe that prints back the values placed into it.
bool is_echo_values_probe(std::string_view script);
nlohmann::json echo_values(std::string_view script);
std::uint32_t answer_echo_values(std::string_view script);

// script_restore_point.cpp: the restore point (Checkpoint-Computer).
bool is_restore_point_script(std::string_view script);
nlohmann::json restore_point_values(std::string_view script);
std::uint32_t answer_restore_point(std::string_view script);

// script_windows_update.cpp: the Windows Update search and installation.
bool is_windows_update_search(std::string_view script);
nlohmann::json windows_update_search_values(std::string_view script);
std::uint32_t answer_windows_update_search(std::string_view script);
bool is_windows_update_install(std::string_view script);
nlohmann::json windows_update_install_values(std::string_view script);
std::uint32_t answer_windows_update_install(std::string_view script);

bool is_windows_update_hide(std::string_view script);
nlohmann::json windows_update_hide_values(std::string_view script);
std::uint32_t answer_windows_update_hide(std::string_view script);

// script_update_history.cpp: Windows Update's own history.
bool is_windows_update_history(std::string_view script);
nlohmann::json windows_update_history_values(std::string_view script);
std::uint32_t answer_windows_update_history(std::string_view script);
bool is_windows_update_uninstall(std::string_view script);
nlohmann::json windows_update_uninstall_values(std::string_view script);
std::uint32_t answer_windows_update_uninstall(std::string_view script);

// script_lenovo.cpp: the manufacturer query and the LSUClient list and install scripts.
bool is_manufacturer_query(std::string_view script);
std::uint32_t answer_manufacturer_query(std::string_view script);
bool is_lsu_list_script(std::string_view script);
nlohmann::json lsu_list_values(std::string_view script);
std::uint32_t answer_lsu_list(std::string_view script);
bool is_lsu_install_script(std::string_view script);
nlohmann::json lsu_install_values(std::string_view script);
std::uint32_t answer_lsu_install(std::string_view script);

// script_office.cpp: the Office Click-to-Run version check.
bool is_office_version_check(std::string_view script);
nlohmann::json office_version_check_values(std::string_view script);
std::uint32_t answer_office_version_check(std::string_view script);

// script_feature_update.cpp: the feature update through Windows Update.
bool is_feature_update_script(std::string_view script);
nlohmann::json feature_update_values(std::string_view script);
std::uint32_t answer_feature_update(std::string_view script);

// script_win11_requirements.cpp: the Windows 11 requirement one-liner (TPM, Secure Boot).
bool is_win11_requirements_command(std::string_view script);
std::uint32_t answer_win11_requirements(std::string_view script);

// script_toast.cpp: the toast notification.
bool is_toast_script(std::string_view script);
nlohmann::json toast_values(std::string_view script);
std::uint32_t answer_toast(std::string_view script);

// script_installer_handoff.cpp: the self-update's hand-off to the installer.
bool is_installer_handoff_script(std::string_view script);
nlohmann::json installer_handoff_values(std::string_view script);
std::uint32_t answer_installer_handoff(std::string_view script);
