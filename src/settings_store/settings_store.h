// The settings that outlive a run: text values under one key of the current user's registry hive.
// There is no object and no cache: each call opens the key, reads or writes one value and closes it
// again, so that what the window saves is what the scheduled silent check (a process of its own)
// reads next. Registry failures other than a missing key or value are not caught here: they reach
// the caller as platform::RegistryError.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace settings_store {

// Under HKEY_CURRENT_USER. Created on the first write; reading never creates it.
inline constexpr char REG_PATH[] = "Software\\Halvorn\\Corvane";

// The stored text; no value when the key or the value is missing. A value that a user edited into
// another registry type (a DWORD, say) counts as missing; an expandable string is text.
std::optional<std::string> _read_value(const std::string& name);
// Creates the key when needed and writes `value` as REG_SZ.
void _write_value(const std::string& name, const std::string& value);

// Any JSON array, in its stored order: strings as they are, integers as their decimal digits.
// Elements of other types (true, null, 1.5, nested arrays and objects) are skipped: they are no
// package ID, source name or update key. A missing, empty or non-JSON value, and JSON that is not an
// array, give the empty list; the stored value is left as it is.
std::vector<std::string> _read_json_list(const std::string& name);
// Distinct elements (exact comparison), ascending by code point, written as "[" elements joined by
// ", " "]" with every character outside ASCII as a \u escape (lower-case hex, surrogate pairs
// beyond the Basic Multilingual Plane); "[]" when empty. Ill-formed UTF-8 in an element is stored as
// U+FFFD.
void _write_json_list(const std::string& name, const std::vector<std::string>& items);
// The text _write_json_list stores, for a copy of a list kept elsewhere in the same form.
std::string encode_json_list(const std::vector<std::string>& items);

// The text of _write_json_list and its reading, for a copy of a list kept elsewhere.
std::string _encode_json_list(const std::vector<std::string>& items);
std::vector<std::string> _decode_json_list(const std::string& text);

std::vector<std::string> get_excluded_winget_ids();
void save_excluded_winget_ids(const std::vector<std::string>& ids);

std::vector<std::string> get_excluded_winget_sources();
void save_excluded_winget_sources(const std::vector<std::string>& sources);

std::vector<std::string> get_manual_update_ids();
void save_manual_update_ids(const std::vector<std::string>& ids);

// Update keys as the Windows scan forms them carry no "KB", so a typed "KB5048652" (any case, blanks
// allowed before the digits) would never match: the letters go, everything else stays as it is.
std::string normalize_windows_kb(const std::string& text);

// Each element read through normalize_windows_kb, so lists saved before that rule match as well.
std::vector<std::string> get_excluded_windows_kbs();
void save_excluded_windows_kbs(const std::vector<std::string>& kbs);

// Switches: exactly "1" is on; any other text, and no value, is off. Saved as "1" or "0".
bool get_create_restore_point();
void save_create_restore_point(bool on);

bool get_dark_mode();
void save_dark_mode(bool on);

// Texts, stored unchanged and unchecked (their consumers validate them); empty reads as no value.
std::optional<std::string> get_saved_geometry();
void save_geometry(const std::string& geometry);

// The log area's height in lines, beside the geometry: digits only, 1 to 99; anything else reads
// as no value.
std::optional<int> get_log_area_lines();
void save_log_area_lines(int lines);

std::optional<std::string> get_skipped_update_version();
void save_skipped_update_version(const std::string& version);

// When the Windows tab (true) or the program tab last finished a scan, UTC "2024-05-14T08:03:11Z";
// a value that is no such time is shown as none.
std::optional<std::string> get_last_scan(bool windows);
void save_last_scan(bool windows, const std::string& utc);

}  // namespace settings_store
