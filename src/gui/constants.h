// Constants of the user interface that several parts of it share.
#pragma once

#include <array>
#include <string_view>

namespace gui {

inline constexpr std::string_view APP_TITLE = "Corvane";
inline constexpr std::string_view APP_VERSION = "1.98";
// The single-instance lock: a mutex of this name in the private namespace below, whose boundary
// holds the Administrators SID, so that no standard user's process can take it first.
inline constexpr std::string_view SINGLE_INSTANCE_NAMESPACE = "Halvorn_Corvane";
inline constexpr std::string_view SINGLE_INSTANCE_LOCK_NAME = "SingleInstance";
// The plain session-wide name of earlier versions, which took it as their lock. Any process can
// create it, so it decides nothing any more; it is still made, so that an earlier Corvane started
// while this one runs brings this window forward instead of opening a second one.
inline constexpr std::string_view SINGLE_INSTANCE_MUTEX_NAME = "Halvorn_Corvane_SingleInstance";

inline constexpr std::string_view HALVORN_BLUE = "#004265";
inline constexpr std::string_view STATUSBAR_BG = "#e8edf1";
inline constexpr std::string_view TAB_SIDEBAR_BG = "#eef1f3";
inline constexpr std::string_view TAB_ACTIVE_BG = "#d3e6f2";
inline constexpr std::string_view NOTICE_BG = "#fff3cd";
inline constexpr std::string_view NOTICE_FG = "#7a5b00";
inline constexpr std::string_view STATUSBAR_BG_DARK = "#333333";
inline constexpr std::string_view STATUSBAR_FG_DARK = "#e6e6e6";
inline constexpr std::string_view TEXT_BG_DARK = "#282828";
inline constexpr std::string_view TEXT_FG_DARK = "#e6e6e6";
inline constexpr std::string_view TAB_SIDEBAR_BG_DARK = "#2a2a2a";
inline constexpr std::string_view TAB_ACTIVE_BG_DARK = "#3d3d3d";
inline constexpr std::string_view NOTICE_BG_DARK = "#4d4326";
inline constexpr std::string_view NOTICE_FG_DARK = "#f0d878";

// The two themes: the native light look, and the program's own dark colours drawn over it.
enum class UiTheme { Light, Dark };
inline constexpr UiTheme UI_THEME_LIGHT = UiTheme::Light;
inline constexpr UiTheme UI_THEME_DARK = UiTheme::Dark;

inline constexpr int OFFICE_C2R_RECHECK_COOLDOWN_SECONDS = 900;
// Row-id prefixes of the rows on the Windows tab that are not Windows Update's.
inline constexpr std::array<std::string_view, 3> SPECIAL_ROW_PREFIXES = {"DELL:", "LENOVO:",
                                                                         "OFFICE:"};
inline constexpr int CHECKBOX_COL_PX = 28;

}  // namespace gui
