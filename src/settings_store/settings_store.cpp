#include "settings_store/settings_store.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/registry.h"
#include "platform/text.h"

namespace settings_store {

namespace {

constexpr char WINGET_EXCLUDED_IDS[] = "WingetExcludedIds";
constexpr char WINGET_EXCLUDED_SOURCES[] = "WingetExcludedSources";
constexpr char WINGET_MANUAL_UPDATE_IDS[] = "WingetManualUpdateIds";
constexpr char WINDOWS_EXCLUDED_KBS[] = "WindowsExcludedKbs";
constexpr char CREATE_RESTORE_POINT[] = "CreateRestorePoint";
constexpr char DARK_MODE[] = "DarkMode";
constexpr char WINDOW_GEOMETRY[] = "WindowGeometry";
constexpr char LOG_AREA_LINES[] = "LogAreaLines";
constexpr char SKIPPED_UPDATE_VERSION[] = "SkippedUpdateVersion";
constexpr char LAST_WINDOWS_SCAN[] = "LastWindowsScan";
constexpr char LAST_PROGRAM_SCAN[] = "LastProgramScan";

void append_u_escape(std::string& out, std::uint32_t unit) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
}

// The next code point of well-formed UTF-8 at `i`, which moves past it.
std::uint32_t next_code_point(const std::string& s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::uint32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

// A JSON string literal of ASCII characters only, whatever the element holds.
void append_json_string(std::string& out, const std::string& utf8) {
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t cp = next_code_point(utf8, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20) {
      append_u_escape(out, cp);
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x10000) {
      append_u_escape(out, cp);
    } else {
      const std::uint32_t v = cp - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out.push_back('"');
}


std::vector<std::string> decode_json_list(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> items;
  if (!parsed.is_array()) return items;  // also what a parse failure gives (a discarded value)
  for (const auto& element : parsed) {
    if (element.is_string()) {
      items.push_back(element.get<std::string>());
    } else if (element.is_number_unsigned()) {
      items.push_back(std::to_string(element.get<std::uint64_t>()));
    } else if (element.is_number_integer()) {
      items.push_back(std::to_string(element.get<std::int64_t>()));
    }
  }
  return items;
}

bool read_switch(const char* name) { return _read_value(name) == "1"; }
void write_switch(const char* name, bool on) { _write_value(name, on ? "1" : "0"); }

std::optional<std::string> read_text(const char* name) {
  auto value = _read_value(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string encode_json_list(const std::vector<std::string>& items) {
  std::vector<std::string> distinct;
  distinct.reserve(items.size());
  // Repaired before sorting, so that what is stored is sorted and distinct as it reads back.
  for (const auto& item : items) distinct.push_back(platform::decode_utf8(item));
  // std::string compares bytes as unsigned char, which for UTF-8 is code-point order.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::string out = "[";
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    if (i) out += ", ";
    append_json_string(out, distinct[i]);
  }
  return out + "]";
}

std::optional<std::string> _read_value(const std::string& name) {
  return platform::registry_read_string(platform::RegistryRoot::CurrentUser, REG_PATH, name);
}

void _write_value(const std::string& name, const std::string& value) {
  platform::registry_write_string(platform::RegistryRoot::CurrentUser, REG_PATH, name, value);
}

std::string _encode_json_list(const std::vector<std::string>& items) { return encode_json_list(items); }
std::vector<std::string> _decode_json_list(const std::string& text) { return decode_json_list(text); }

std::vector<std::string> _read_json_list(const std::string& name) {
  const auto value = _read_value(name);
  if (!value || value->empty()) return {};
  return decode_json_list(*value);
}

void _write_json_list(const std::string& name, const std::vector<std::string>& items) {
  _write_value(name, encode_json_list(items));
}

std::vector<std::string> get_excluded_winget_ids() { return _read_json_list(WINGET_EXCLUDED_IDS); }
void save_excluded_winget_ids(const std::vector<std::string>& ids) {
  _write_json_list(WINGET_EXCLUDED_IDS, ids);
}

std::vector<std::string> get_excluded_winget_sources() {
  return _read_json_list(WINGET_EXCLUDED_SOURCES);
}
void save_excluded_winget_sources(const std::vector<std::string>& sources) {
  _write_json_list(WINGET_EXCLUDED_SOURCES, sources);
}

std::vector<std::string> get_manual_update_ids() { return _read_json_list(WINGET_MANUAL_UPDATE_IDS); }
void save_manual_update_ids(const std::vector<std::string>& ids) {
  _write_json_list(WINGET_MANUAL_UPDATE_IDS, ids);
}

std::string normalize_windows_kb(const std::string& text) {
  if (text.size() < 3 || (text[0] != 'K' && text[0] != 'k') || (text[1] != 'B' && text[1] != 'b')) {
    return text;
  }
  std::size_t digits = 2;
  while (digits < text.size() && (text[digits] == ' ' || text[digits] == '\t')) ++digits;
  if (digits == text.size() || text[digits] < '0' || text[digits] > '9') return text;
  return text.substr(digits);
}

std::vector<std::string> get_excluded_windows_kbs() {
  std::vector<std::string> kbs = _read_json_list(WINDOWS_EXCLUDED_KBS);
  for (auto& kb : kbs) kb = normalize_windows_kb(kb);
  return kbs;
}
void save_excluded_windows_kbs(const std::vector<std::string>& kbs) {
  _write_json_list(WINDOWS_EXCLUDED_KBS, kbs);
}

bool get_create_restore_point() { return read_switch(CREATE_RESTORE_POINT); }
void save_create_restore_point(bool on) { write_switch(CREATE_RESTORE_POINT, on); }

bool get_dark_mode() { return read_switch(DARK_MODE); }
void save_dark_mode(bool on) { write_switch(DARK_MODE, on); }

std::optional<std::string> get_saved_geometry() { return read_text(WINDOW_GEOMETRY); }
void save_geometry(const std::string& geometry) { _write_value(WINDOW_GEOMETRY, geometry); }

std::optional<int> get_log_area_lines() {
  const auto text = read_text(LOG_AREA_LINES);
  if (!text || text->empty() || text->size() > 2) return std::nullopt;
  int lines = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    lines = lines * 10 + (c - '0');
  }
  if (lines < 1) return std::nullopt;
  return lines;
}

void save_log_area_lines(int lines) {
  _write_value(LOG_AREA_LINES, std::to_string(std::clamp(lines, 1, 99)));
}

std::optional<std::string> get_skipped_update_version() { return read_text(SKIPPED_UPDATE_VERSION); }
void save_skipped_update_version(const std::string& version) {
  _write_value(SKIPPED_UPDATE_VERSION, version);
}

std::optional<std::string> get_last_scan(bool windows) {
  return read_text(windows ? LAST_WINDOWS_SCAN : LAST_PROGRAM_SCAN);
}
void save_last_scan(bool windows, const std::string& utc) {
  _write_value(windows ? LAST_WINDOWS_SCAN : LAST_PROGRAM_SCAN, utc);
}

}  // namespace settings_store
