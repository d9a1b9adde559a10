// winget: its presence, the upgrade table it prints for people (in whatever language the client
// speaks), `show` for a homepage, and the unattended upgrade of one package.
#include "engine/winget.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "engine/vendor_common.h"
#include "engine/work_folders.h"
#include "platform/folders.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {
namespace {

constexpr double VERSION_TIMEOUT = 15;
constexpr double LIST_TIMEOUT = 120;
constexpr double EXPORT_TIMEOUT = 60;
constexpr std::string_view EXPORT_FOLDER = "WingetExport-";
// A real export of a few hundred packages is some ten kilobytes.
constexpr std::uintmax_t EXPORT_MAX_BYTES = 16u << 20;
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// winget writes UTF-8 into a pipe whatever the console's code page says; read with the code page
// alone, every non-ASCII name comes out garbled and, being longer in characters, shifts the
// columns of its row. The code page stays the fallback, line by line: a package whose name holds
// one stray byte must not garble the umlauts of every other row.
std::string winget_encoding() { return platform::utf8_by_line_or(detail::CONSOLE_OEM_ENCODING); }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// ASCII letters and the Latin-1 capitals from U+00C0 to U+00DE (Ä, Ö and Ü among them, not the
// multiplication sign), so that an exclusion typed in another case still matches. Other letters
// are compared as they stand.
std::string lower(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + ('a' - 'A'));
    } else if (c == 0xC3 && i + 1 < out.size() && is_continuation(out[i + 1])) {
      const auto d = static_cast<unsigned char>(out[++i]);
      if (d <= 0x9E && d != 0x97) out[i] = static_cast<char>(d + 0x20);
    }
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// winget pads its columns by console cells, not by characters: a Chinese name takes two cells a
// character, a combining accent none.
std::size_t cells(std::string_view s) { return platform::display_width(s); }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Six dashes or more: five still occur in ordinary text.
bool is_separator(std::string_view line) {
  const std::string_view t = trim(line);
  return t.size() > 5 && t.find_first_not_of('-') == std::string_view::npos;
}

// A summary that ends a table ("2 upgrades available.", "3 Aktualisierungen verfügbar."), matched
// around the umlaut whatever it was decoded to.
bool is_trailer(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  const std::string l = lower(t);
  return (contains(l, "verf") && contains(l, "gbar")) || contains(l, "upgrade") ||
         contains(l, "available");
}

enum Key : std::size_t { NAME, ID, VERSION, AVAILABLE, SOURCE, PIN_TYPE, KEY_COUNT };

// Which columns a listing has, by their English titles, and their order, by which a header in
// any other language is read.
struct Layout {
  std::array<std::string_view, KEY_COUNT> titles;
  std::vector<Key> order;
};

const Layout& upgrade_layout() {
  static const Layout layout{{"Name", "Id", "Version", "Available", "Source", ""},
                             {NAME, ID, VERSION, AVAILABLE, SOURCE}};
  return layout;
}

// `winget pin list`: Name, Id, Version, Source, Pin type ("Pinning", "Blocking", "Gating").
const Layout& pin_layout() {
  static const Layout layout{{"Name", "Id", "Version", "", "Source", "Pin type"},
                             {NAME, ID, VERSION, SOURCE, PIN_TYPE}};
  return layout;
}

struct Column {
  Key key;
  std::size_t start;  // in console cells
};

// English headers are found by their titles; any other language by the order of its words.
std::vector<Column> column_bounds(std::string_view header, const Layout& layout = upgrade_layout()) {
  std::vector<Column> columns;
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    if (layout.titles[k].empty()) continue;
    const std::size_t at = header.find(layout.titles[k]);
    if (at != std::string_view::npos) {
      columns.push_back({static_cast<Key>(k), cells(header.substr(0, at))});
    }
  }
  if (columns.size() + 1 < layout.order.size()) {
    columns.clear();
    std::size_t i = 0;
    while (columns.size() < layout.order.size()) {
      while (i < header.size() && is_space(header[i])) ++i;
      if (i == header.size()) break;
      columns.push_back({layout.order[columns.size()], cells(header.substr(0, i))});
      while (i < header.size() && !is_space(header[i])) ++i;
    }
  }
  std::stable_sort(columns.begin(), columns.end(),
                   [](const Column& a, const Column& b) { return a.start < b.start; });
  return columns;
}

// Cuts rows at cell positions. Nearly every row is ASCII, where a cell is a byte; for the others
// the cell at which each visible character starts is looked up. A character of no width belongs
// to the one before it, so an accent never starts the next field.
class RowCutter {
 public:
  explicit RowCutter(const std::vector<Column>& columns) : columns_(columns) {
    for (const Column& c : columns_) present_[c.key] = true;
  }

  bool has(Key key) const { return present_[key]; }

  // The trimmed value of each column of `row`; empty for a column that starts beyond its end.
  const std::array<std::string_view, KEY_COUNT>& cut(std::string_view row) {
    const bool ascii = std::all_of(row.begin(), row.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::size_t length = row.size();
    if (!ascii) {
      starts_.clear();
      std::size_t cell = 0;
      for (std::size_t i = 0; i < row.size();) {
        const std::size_t at = i;
        const int width = platform::cell_width(platform::read_code_point(row, i));
        if (width == 0) continue;
        starts_.push_back({cell, at});
        cell += static_cast<std::size_t>(width);
      }
      length = cell;
    }
    // The first visible character that starts at or after `cell`.
    const auto byte_at = [&](std::size_t cell) {
      if (ascii) return cell;
      const auto it = std::lower_bound(
          starts_.begin(), starts_.end(), cell,
          [](const std::pair<std::size_t, std::size_t>& s, std::size_t c) { return s.first < c; });
      return it == starts_.end() ? row.size() : it->second;
    };
    for (std::size_t k = 0; k < columns_.size(); ++k) {
      const std::size_t start = columns_[k].start;
      std::string_view& value = fields_[columns_[k].key];
      if (start >= length) {
        value = {};
        continue;
      }
      const std::size_t end =
          k + 1 < columns_.size() ? std::min(columns_[k + 1].start, length) : length;
      const std::size_t from = byte_at(start);
      const std::size_t to = std::max(from, byte_at(std::max(end, start)));
      value = trim(row.substr(from, to - from));
    }
    return fields_;
  }

 private:
  const std::vector<Column>& columns_;
  std::array<bool, KEY_COUNT> present_{};
  std::array<std::string_view, KEY_COUNT> fields_{};
  std::vector<std::pair<std::size_t, std::size_t>> starts_;  // cell, byte
};

// Each row of one table, cut into its fields, to `row_cb`.
template <class RowCallback>
void read_table(const std::vector<std::string_view>& lines, const std::vector<char>& separator,
                std::size_t first_row, const std::vector<Column>& columns, RowCallback&& row_cb) {
  RowCutter cutter(columns);
  for (std::size_t r = first_row; r < lines.size(); ++r) {
    const std::string_view row = lines[r];
    if (trim(row).empty() || is_trailer(row)) return;
    // The line above a dash line is the next table's header.
    if (r + 1 < lines.size() && separator[r + 1]) return;
    const auto& f = cutter.cut(row);
    if (f[ID].empty()) continue;
    row_cb(cutter, f);
  }
}

void read_upgrade_row(const RowCutter& cutter, const std::array<std::string_view, KEY_COUNT>& f,
                      std::vector<WingetUpgrade>& out) {
  WingetUpgrade u;
  u.id = f[ID];
  u.name = cutter.has(NAME) ? std::string(f[NAME]) : u.id;
  u.version = f[VERSION];
  u.available = f[AVAILABLE];
  u.source = f[SOURCE].empty() ? "winget" : std::string(f[SOURCE]);
  u.id_cut = is_cut_winget_id(u.id);
  out.push_back(std::move(u));
}

std::unordered_set<std::string> key_set(const std::vector<std::string>& entries) {
  std::unordered_set<std::string> keys;
  for (const auto& e : entries) keys.insert(lower(trim(e)));
  return keys;
}

// A cut id is no package's id: it never takes part in an id exclusion.
void drop_excluded(std::vector<WingetUpgrade>& upgrades, const std::vector<std::string>& excluded,
                   std::string WingetUpgrade::*field) {
  if (excluded.empty()) return;
  const auto keys = key_set(excluded);
  const bool by_id = field == &WingetUpgrade::id;
  std::erase_if(upgrades, [&](const WingetUpgrade& u) {
    return !(by_id && u.id_cut) && keys.count(lower(trim(u.*field))) > 0;
  });
}

void drop_all_excluded(std::vector<WingetUpgrade>& upgrades,
                       const std::vector<std::string>& excluded_ids,
                       const std::vector<std::string>& excluded_sources) {
  drop_excluded(upgrades, excluded_ids, &WingetUpgrade::id);
  drop_excluded(upgrades, excluded_sources, &WingetUpgrade::source);
}

// Every table of `text` with the layout's columns, row by row to `row_cb`.
template <class RowCallback>
void read_tables_of(std::string_view text, const Layout& layout, RowCallback&& row_cb) {
  // Decoded output is always well-formed; other callers' bytes are made so, so that positions
  // count characters either way.
  std::string repaired;
  if (!platform::is_valid_utf8(text)) {
    repaired = platform::decode_utf8(text);
    text = repaired;
  }
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<char> separator(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) separator[i] = is_separator(lines[i]);

  for (std::size_t s = 1; s < lines.size(); ++s) {
    if (!separator[s]) continue;
    const std::string_view header = lines[s - 1];
    if (!contains(lower(header), "id")) continue;
    const std::vector<Column> columns = column_bounds(header, layout);
    if (columns.size() < 2) continue;
    read_table(lines, separator, s + 1, columns, row_cb);
  }
}

std::vector<WingetUpgrade> read_tables(std::string_view text) {
  std::vector<WingetUpgrade> upgrades;
  read_tables_of(text, upgrade_layout(), [&](const RowCutter& cutter, const auto& f) {
    read_upgrade_row(cutter, f, upgrades);
  });
  return upgrades;
}

}  // namespace

bool is_cut_winget_id(std::string_view id) { return id.ends_with(ELLIPSIS); }

namespace {

// The pin table's rows with their names and pinned versions, as rows of the window's list.
std::vector<WingetUpgrade> read_pin_rows(std::string_view text) {
  std::vector<WingetUpgrade> rows;
  read_tables_of(text, pin_layout(), [&](const RowCutter& cutter, const auto& f) {
    read_upgrade_row(cutter, f, rows);
    rows.back().available.clear();
    rows.back().pin_type = f[PIN_TYPE];
  });
  return rows;
}

WingetPin pin_of(const WingetUpgrade& row) { return {row.id, row.source, row.pin_type, row.id_cut}; }

}  // namespace

std::vector<WingetPin> parse_winget_pin_table(std::string_view text) {
  std::vector<WingetPin> pins;
  for (const WingetUpgrade& row : read_pin_rows(text)) pins.push_back(pin_of(row));
  return pins;
}

bool winget_has_pins(std::string_view version_output) {
  std::string_view v = trim(version_output);
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  std::size_t i = 0;
  auto number = [&]() -> std::optional<unsigned long> {
    const std::size_t from = i;
    unsigned long n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && i - from < 9) n = n * 10 + unsigned(v[i++] - '0');
    if (i == from) return std::nullopt;
    return n;
  };
  const auto major = number();
  if (!major || i >= v.size() || v[i] != '.') return false;
  ++i;
  const auto minor = number();
  if (!minor) return false;
  return *major > 1 || (*major == 1 && *minor >= 5);
}

bool is_pinned(const WingetUpgrade& upgrade, const std::vector<WingetPin>& pins) {
  const std::string id = lower(trim(upgrade.id));
  const std::string source = lower(trim(upgrade.source));
  for (const WingetPin& p : pins) {
    if (lower(trim(p.source)) != source) continue;
    const std::string pin = lower(trim(p.id));
    if (!p.id_cut) {
      if (pin == id) return true;
      continue;
    }
    // A pin whose id the client cut short holds back every package its start fits: installing
    // one the admin held is worse than leaving one for the window.
    const std::string prefix = pin.substr(0, pin.size() - ELLIPSIS.size());
    if (id.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}


std::vector<WingetUpgrade> parse_winget_upgrade_table(
    std::string_view text, const std::vector<std::string>& excluded_ids,
    const std::vector<std::string>& excluded_sources) {
  std::vector<WingetUpgrade> upgrades = read_tables(text);
  drop_all_excluded(upgrades, excluded_ids, excluded_sources);
  return upgrades;
}

namespace detail {

void resolve_cut_ids(std::vector<WingetUpgrade>& upgrades, std::string_view export_json) {
  // source, lower-cased -> the exact ids installed from it
  std::map<std::string, std::vector<std::string>> installed;
  const nlohmann::json doc = nlohmann::json::parse(export_json, nullptr, false);
  if (doc.is_object() && doc.contains("Sources") && doc["Sources"].is_array()) {
    for (const nlohmann::json& source : doc["Sources"]) {
      if (!source.is_object()) continue;
      const auto details = source.find("SourceDetails");
      const auto packages = source.find("Packages");
      if (details == source.end() || !details->is_object() || packages == source.end() ||
          !packages->is_array()) {
        continue;
      }
      const auto name = details->find("Name");
      if (name == details->end() || !name->is_string()) continue;
      std::vector<std::string>& ids = installed[lower(trim(name->get<std::string>()))];
      for (const nlohmann::json& p : *packages) {
        if (!p.is_object()) continue;
        const auto id = p.find("PackageIdentifier");
        if (id != p.end() && id->is_string() && !id->get<std::string>().empty()) {
          ids.push_back(id->get<std::string>());
        }
      }
    }
  }
  for (WingetUpgrade& u : upgrades) {
    if (!is_cut_winget_id(u.id)) continue;
    u.id_cut = true;
    const auto ids = installed.find(lower(trim(u.source)));
    if (ids == installed.end()) continue;
    const std::string_view prefix = std::string_view(u.id).substr(0, u.id.size() - ELLIPSIS.size());
    const std::string* match = nullptr;
    std::size_t matches = 0;
    for (const std::string& id : ids->second) {
      // The client cuts only a value wider than its column, to one cell less than the column
      // and "…": the whole id is at least two cells wider than the text before the "…". A
      // shorter one is another package and no reason to doubt the match.
      if (!id.starts_with(prefix) || cells(std::string_view(id).substr(prefix.size())) < 2) {
        continue;
      }
      if (!match || id != *match) {
        match = &id;
        ++matches;
      }
    }
    if (matches != 1) continue;
    if (u.name == u.id) u.name = *match;
    u.id = *match;
    u.id_cut = false;
  }
}

}  // namespace detail

namespace {

// "Microsoft.DesktopAppInstaller_" version `suffix` (the architecture and the publisher, as
// "_x64__8wekyb3d8bbwe"): the version's numbers, or no value for any other name.
std::optional<std::vector<unsigned long>> app_installer_version(std::string_view name,
                                                                std::string_view suffix) {
  constexpr std::string_view PREFIX = "Microsoft.DesktopAppInstaller_";
  if (name.size() <= PREFIX.size() + suffix.size() || !name.starts_with(PREFIX) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view version =
      name.substr(PREFIX.size(), name.size() - PREFIX.size() - suffix.size());
  std::vector<unsigned long> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot - start);
    if (part.empty() || part.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

namespace detail {

std::optional<std::string> find_winget_in(const std::string& program_files,
                                          platform::Architecture native) {
  if (program_files.empty()) return std::nullopt;
  const std::string apps = platform::join_path(program_files, "WindowsApps");
  // The package of the machine's own architecture first; ARM64 Windows also runs the x64 one,
  // emulated, and every other Windows this program runs on is x64.
  std::vector<std::string_view> suffixes;
  if (native == platform::Architecture::Arm64) suffixes.push_back("_arm64__8wekyb3d8bbwe");
  suffixes.push_back("_x64__8wekyb3d8bbwe");
  std::vector<std::optional<std::vector<unsigned long>>> best_version(suffixes.size());
  std::vector<std::string> best(suffixes.size());
  // A folder that cannot be listed (no rights: the program is not elevated) has no winget for us.
  (void)platform::list_directory(
      apps,
      [&](const platform::DirEntry& e) {
        if (e.kind != platform::EntryKind::Directory) return;
        for (std::size_t i = 0; i < suffixes.size(); ++i) {
          auto version = app_installer_version(e.name, suffixes[i]);
          if (!version || (best_version[i] && *version <= *best_version[i])) continue;
          best_version[i] = std::move(version);
          best[i] = std::string(e.name);
        }
      },
      platform::ListOptions{.sizes = false, .follow_path_link = false});
  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    if (!best_version[i]) continue;
    const std::string package = platform::join_path(apps, best[i]);
    const std::string winget = platform::join_path(package, "winget.exe");
    bool found = false;
    const platform::FileError listed = platform::list_directory(
        package,
        [&](const platform::DirEntry& e) {
          if (e.kind == platform::EntryKind::File && platform::fold_case(e.name) == "winget.exe") {
            found = true;
          }
        },
        platform::ListOptions{.sizes = false, .follow_path_link = false});
    // The package folders' own access lists may let administrators run the files but not list the
    // folder. What lies in them only the system can write, so asking for the one file is as safe.
    if (listed && listed.code == 5) found = is_file(winget);
    if (found) return winget;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<std::string> find_winget() {
  return detail::find_winget_in(platform::known_folder(platform::KnownFolder::ProgramFiles),
                                platform::native_architecture());
}

namespace {

std::string winget_or_throw() {
  if (auto path = find_winget()) return *path;
  // ERROR_FILE_NOT_FOUND, as for any program that is not there.
  throw StartFailure("winget wurde nicht gefunden: Der App Installer (Microsoft.DesktopAppInstaller) "
                     "ist auf diesem Geraet nicht installiert.",
                     2);
}

// What `winget export` writes of the installed packages, or "" when it fails (any exit code but 0)
// or writes nothing readable.
// The file lies in a folder only administrators can change: one in the user's TEMP the user could
// swap for a list of their choosing while the elevated winget runs.
std::string export_installed(const std::string& winget, const CancelEvent& cancel_event) {
  std::string folder;
  try {
    folder = detail::make_job_folder(EXPORT_FOLDER);
  } catch (const std::exception&) {
    return {};
  }
  const std::string file = platform::join_path(folder, "installed.json");
  std::string text;
  try {
    std::uint32_t code = 0;
    _run_cancelable({winget, "export", "-o", file, "--accept-source-agreements"}, cancel_event,
                    EXPORT_TIMEOUT, winget_encoding(), &code);
    // A failed export resolves nothing, whatever it left: a list it did not finish may lack the
    // package a cut ID belongs to and hold another that shares its beginning.
    if (code == 0 && platform::read_file(file, text, EXPORT_MAX_BYTES)) text.clear();
  } catch (const ScanCancelled&) {
    platform::remove_tree(folder);
    throw;
  } catch (const std::exception&) {
    text.clear();
  }
  platform::remove_tree(folder);
  return text;
}

}  // namespace

bool winget_available() {
  try {
    const auto winget = find_winget();
    if (!winget) return false;
    return _run({*winget, "--version"}, VERSION_TIMEOUT, winget_encoding()).returncode == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<WingetUpgrade> list_winget_upgrades(const CancelEvent& cancel_event,
                                                const std::vector<std::string>& excluded_ids,
                                                const std::vector<std::string>& excluded_sources) {
  const std::string winget = winget_or_throw();
  const std::string text =
      _run_cancelable({winget, "upgrade", "--include-unknown", "--accept-source-agreements"},
                      cancel_event, LIST_TIMEOUT, winget_encoding());
  std::vector<WingetUpgrade> upgrades = read_tables(text);
  if (std::any_of(upgrades.begin(), upgrades.end(),
                  [](const WingetUpgrade& u) { return u.id_cut; })) {
    detail::resolve_cut_ids(upgrades, export_installed(winget, cancel_event));
  }
  drop_all_excluded(upgrades, excluded_ids, excluded_sources);
  return upgrades;
}

namespace {

// The client's version line, or the note that it has no pins.
std::optional<std::string> pins_missing_note(const std::string& winget) {
  const CompletedProcess version = _run({winget, "--version"}, VERSION_TIMEOUT, winget_encoding());
  if (winget_has_pins(version.stdout_text)) return std::nullopt;
  return "winget " + std::string(trim(version.stdout_text)) +
         " kennt keine Pins (erst ab Version 1.5); es werden keine Pins beruecksichtigt.";
}

// The pin table's rows, cut ids resolved as the upgrade listing's are. Throws RuntimeFailure for
// a failed listing.
std::vector<WingetUpgrade> pin_rows(const std::string& winget, const CancelEvent& cancel_event) {
  const std::string text =
      [&] {
        std::uint32_t code = 0;
        std::string out = _run_cancelable({winget, "pin", "list", "--accept-source-agreements"},
                                          cancel_event, LIST_TIMEOUT, winget_encoding(), &code);
        if (code != 0) {
          throw RuntimeFailure("winget pin list endete mit Exit-Code " + std::to_string(code));
        }
        return out;
      }();
  std::vector<WingetUpgrade> rows = read_pin_rows(text);
  if (std::any_of(rows.begin(), rows.end(), [](const WingetUpgrade& u) { return u.id_cut; })) {
    detail::resolve_cut_ids(rows, export_installed(winget, cancel_event));
  }
  return rows;
}

}  // namespace

WingetPins list_winget_pins() {
  WingetPins out;
  const std::string winget = winget_or_throw();
  if (auto note = pins_missing_note(winget)) {
    out.supported = false;
    out.note = std::move(*note);
    return out;
  }
  for (const WingetUpgrade& row : pin_rows(winget, nullptr)) out.pins.push_back(pin_of(row));
  return out;
}

WingetListing list_winget_upgrades_with_pins(const CancelEvent& cancel_event,
                                             const std::vector<std::string>& excluded_ids,
                                             const std::vector<std::string>& excluded_sources) {
  WingetListing out;
  const std::string winget = winget_or_throw();
  std::vector<WingetUpgrade> pins;
  bool include_pinned = false;
  if (auto note = pins_missing_note(winget)) {
    out.pins_supported = false;
    out.note = std::move(*note);
  } else {
    try {
      pins = pin_rows(winget, cancel_event);
      include_pinned = true;
    } catch (const ScanCancelled&) {
      throw;
    } catch (const std::exception& e) {
      out.note = std::string("winget-Pins konnten nicht gelesen werden (") + e.what() +
                 "); angeheftete Pakete werden nicht angezeigt.";
    }
  }
  Command cmd = {winget, "upgrade", "--include-unknown"};
  if (include_pinned) cmd.push_back("--include-pinned");
  cmd.push_back("--accept-source-agreements");
  const std::string text = _run_cancelable(cmd, cancel_event, LIST_TIMEOUT, winget_encoding());
  std::vector<WingetUpgrade> upgrades = read_tables(text);
  if (std::any_of(upgrades.begin(), upgrades.end(),
                  [](const WingetUpgrade& u) { return u.id_cut; })) {
    detail::resolve_cut_ids(upgrades, export_installed(winget, cancel_event));
  }
  std::vector<WingetPin> held;
  for (const WingetUpgrade& p : pins) held.push_back(pin_of(p));
  for (WingetUpgrade& u : upgrades) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (is_pinned(u, {held[i]})) {
        u.pin_type = held[i].type;
        break;
      }
    }
  }
  // A Blocking pin's package is in no listing; without its row the admin could not see the pin
  // or loosen it here. Pins of packages already listed (and cut ones, which may be any of them)
  // are not added twice.
  for (const WingetUpgrade& p : pins) {
    if (lower(p.pin_type) != "blocking" || p.id_cut) continue;
    const bool listed = std::any_of(upgrades.begin(), upgrades.end(), [&](const WingetUpgrade& u) {
      return is_pinned(u, {pin_of(p)});
    });
    if (!listed) upgrades.push_back(p);
  }
  drop_all_excluded(upgrades, excluded_ids, excluded_sources);
  out.upgrades = std::move(upgrades);
  return out;
}

bool is_valid_winget_id(std::string_view id) {
  if (id.empty() || id.size() > 512 || id[0] == '-' || is_cut_winget_id(id) ||
      !platform::is_valid_utf8(id)) {
    return false;
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < id.size();) {
    const char32_t c = platform::read_code_point(id, i);
    ++chars;
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '"' || c == 0x2026 ||
        c == 0xA0 || c == 0x2028 || c == 0x2029 || c == 0xFEFF || (c >= 0x2000 && c <= 0x200F) ||
        c == 0x3000) {
      return false;
    }
  }
  return chars <= 128;
}

namespace {

// A source name as winget keeps it: letters, digits and ".-_".
bool is_plain_source(std::string_view source) {
  if (source.empty() || source.size() > 64 || source[0] == '-') return false;
  return std::all_of(source.begin(), source.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
  });
}

constexpr double PIN_TIMEOUT = 60;

}  // namespace

WingetPinChange set_winget_pin(const std::string& package_id, const std::string& source, bool pin) {
  if (!is_valid_winget_id(package_id)) {
    throw RuntimeFailure("Die Paket-ID '" + platform::decode_utf8(package_id) +
                         "' ist keine gueltige winget-ID; winget wurde nicht gestartet.");
  }
  const std::string winget = winget_or_throw();
  if (pins_missing_note(winget)) {
    throw RuntimeFailure("Diese winget-Version kann keine Pakete anheften (erst ab Version 1.5). "
                         "Bitte den App Installer aus dem Microsoft Store aktualisieren.");
  }
  Command cmd = {winget, "pin", pin ? "add" : "remove", "--id", package_id, "--exact"};
  if (is_plain_source(source)) {
    cmd.push_back("--source");
    cmd.push_back(source);
  }
  cmd.push_back("--accept-source-agreements");
  cmd.push_back("--disable-interactivity");
  WingetPinChange out;
  // Its messages, refusals among them, go to either stream: both are read, in their order.
  const std::string text =
      _run_cancelable(cmd, nullptr, PIN_TIMEOUT, winget_encoding(), &out.code);
  for (const std::string_view line : split_lines(text)) {
    // A spinner frame, a progress bar (█ and ▒) or an empty line says nothing.
    const std::string_view t = trim(line);
    if (t.size() > 1 && !contains(t, "\xE2\x96\x88") && !contains(t, "\xE2\x96\x92")) {
      out.lines.emplace_back(t);
    }
  }
  return out;
}

std::optional<std::string> get_winget_homepage(const std::string& package_id, double timeout) {
  try {
    const CompletedProcess r =
        _run({winget_or_throw(), "show", "--id", package_id, "--exact", "--accept-source-agreements"},
             timeout, winget_encoding());
    constexpr std::string_view LABEL = "homepage:";
    for (const std::string_view line : split_lines(r.stdout_text)) {
      const std::string_view t = trim(line);
      if (t.size() < LABEL.size() || lower(t.substr(0, LABEL.size())) != LABEL) continue;
      const std::string_view value = trim(t.substr(LABEL.size()));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::uint32_t run_winget_upgrade(const std::string& package_id, const LogCallback& log_cb) {
  return detail::run_winget_upgrade(package_id, log_cb, _run_streaming);
}

namespace detail {

std::uint32_t run_winget_upgrade(const std::string& package_id, const LogCallback& log_cb,
                                 const StreamingRun& run) {
  // A package that starts its own elevated installer can break winget's output pipe while winget
  // goes on and completes the upgrade: the exit code still decides.
  const ReadErrorHandler broken_pipe = [&log_cb](const std::string& error_text) {
    if (log_cb) log_cb("(Ausgabe-Pipe unterbrochen: " + error_text + "; warte auf Prozessende)");
  };
  return run({winget_or_throw(), "upgrade", "--id", package_id, "--exact", "--accept-package-agreements",
              "--accept-source-agreements", "--silent", "--disable-interactivity"},
             log_cb, winget_encoding(), broken_pipe);
}

}  // namespace detail
}  // namespace engine
