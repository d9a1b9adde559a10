// winget (winget.exe): the PC's pending upgrades from the scenario's "winget" section, printed as
// the client prints them for people, in English or German; `show` with a package's homepage; and
// the unattended upgrade of one package, after which the package is gone from the next listing
// (kept in the state). See README.md for the section's shape.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "output.h"
#include "process.h"
#include "roles.h"
#include "scenario.h"
#include "state.h"
#include "text.h"
#include "timing.h"

namespace {

// 0x8A150014: no package matches; 0x8A15002B: no applicable upgrade.
constexpr std::uint32_t no_package_exit = 2316632084u;
constexpr std::uint32_t no_upgrade_exit = 2316632107u;
constexpr std::uint32_t not_upgradable_exit = 2316632340u;
constexpr std::uint32_t reboot_required_exit = 3010;
constexpr std::uint32_t bad_command_line_exit = 1;
// 0x8A150062: a pin exists already; 0x8A150063: there is none; 0x8A150068: a pin holds the upgrade.
constexpr std::uint32_t pin_exists_exit = 0x8A150062u;
constexpr std::uint32_t no_pin_exit = 0x8A150063u;
constexpr std::uint32_t package_is_pinned_exit = 0x8A150068u;

[[noreturn]] void bad_scenario(const std::string& problem) {
    fail(setup_error_exit, "scenario winget: " + problem);
}

struct Upgrade {
    std::uint32_t exit_code = 0;
    std::optional<std::vector<std::string>> lines;
    bool break_pipe = false;
    std::optional<std::uint64_t> install_ms;
};

struct Package {
    std::string name, id, version, available, source = "winget";
    bool raw_name = false;  // `name` holds the scenario's bytes as they stand, UTF-8 or not
    bool needs_explicit_target = false;
    std::optional<std::string> homepage;
    std::optional<std::vector<std::string>> show_lines;
    Upgrade upgrade;
};

// `winget pin add`: a client from 1.5 on keeps a pinned package out of `upgrade` and names it in
// `pin list`.
struct Pin {
    std::string id, source = "winget", type = "Pinning", version = "1.0", name;
};

struct Pc {
    std::string version = "v1.7.10861";
    bool german = false;
    bool cp850 = false;
    bool spinner = false;
    std::map<std::string, std::size_t> cut;  // column key -> widest value before it is cut with "…"
    std::optional<std::size_t> width;         // a client before 1.29: the table's cells into a pipe
    std::vector<Package> packages;
    std::vector<std::pair<std::string, std::string>> installed;  // id, source: nothing pending
    bool export_malformed = false;
    std::uint32_t export_exit_code = 0;  // the file is written all the same
    std::vector<Pin> pins;
    std::optional<std::uint32_t> pin_list_exit_code;  // `pin list` fails with it, as a broken pin database
};

// --- reading the section ---

void check_keys(const nlohmann::json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
    if (!object.is_object()) bad_scenario(where + " must be an object");
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            bad_scenario(where + ": unknown key \"" + key + "\"");
        }
    }
}

std::string text_of(const nlohmann::json& object, const char* key, const std::string& where, std::string fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_string()) bad_scenario(where + "." + key + " must be a string");
    return found->get<std::string>();
}

bool flag_of(const nlohmann::json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (!found->is_boolean()) bad_scenario(where + "." + key + " must be true or false");
    return found->get<bool>();
}

std::optional<std::uint64_t> number_of(const nlohmann::json& object, const char* key, const std::string& where,
                                       std::uint64_t min, std::uint64_t max) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() < min || found->get<std::uint64_t>() > max) {
        bad_scenario(where + "." + key + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max));
    }
    return found->get<std::uint64_t>();
}

std::optional<std::vector<std::string>> lines_of(const nlohmann::json& object, const char* key,
                                                 const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    std::vector<std::string> lines;
    if (found->is_array()) {
        for (const nlohmann::json& line : *found) {
            if (!line.is_string()) break;
            lines.push_back(line.get<std::string>());
        }
    }
    if (!found->is_array() || lines.size() != found->size())
        bad_scenario(where + "." + key + " must be a list of strings");
    return lines;
}

Package read_package(const nlohmann::json& entry, const std::string& where) {
    check_keys(entry, where,
               {"name", "name_hex", "id", "version", "available", "source", "explicit", "homepage", "show_lines",
                "upgrade"});
    Package p;
    p.id = text_of(entry, "id", where, "");
    if (p.id.empty()) bad_scenario(where + ".id is required");
    p.name = text_of(entry, "name", where, p.id);
    if (entry.contains("name_hex")) {
        if (entry.contains("name")) bad_scenario(where + ": name and name_hex together");
        const std::optional<std::string> bytes = decode_hex(text_of(entry, "name_hex", where, ""));
        if (!bytes) bad_scenario(where + ".name_hex must be an even number of hex digits");
        p.name = *bytes;
        p.raw_name = true;
    }
    p.version = text_of(entry, "version", where, "1.0");
    p.available = text_of(entry, "available", where, "2.0");
    p.source = text_of(entry, "source", where, "winget");
    p.needs_explicit_target = flag_of(entry, "explicit", where);
    if (entry.contains("homepage")) p.homepage = text_of(entry, "homepage", where, "");
    p.show_lines = lines_of(entry, "show_lines", where);
    if (const auto found = entry.find("upgrade"); found != entry.end()) {
        const std::string at = where + ".upgrade";
        check_keys(*found, at, {"exit_code", "lines", "break_pipe", "install_ms"});
        p.upgrade.exit_code = static_cast<std::uint32_t>(number_of(*found, "exit_code", at, 0, UINT32_MAX).value_or(0));
        p.upgrade.lines = lines_of(*found, "lines", at);
        p.upgrade.break_pipe = flag_of(*found, "break_pipe", at);
        p.upgrade.install_ms = number_of(*found, "install_ms", at, 0, UINT32_MAX);
    }
    return p;
}

Pc read_pc() {
    const nlohmann::json& section = scenario_section("winget");
    Pc pc;
    if (section.is_null()) return pc;
    check_keys(section, "winget",
               {"version", "language", "encoding", "spinner", "cut", "width", "packages", "installed",
                "export_malformed", "export_exit_code", "pins", "pin_list_exit_code"});
    pc.version = text_of(section, "version", "winget", pc.version);
    const std::string language = text_of(section, "language", "winget", "en");
    if (language != "en" && language != "de") bad_scenario("language must be \"en\" or \"de\"");
    pc.german = language == "de";
    const std::string encoding = text_of(section, "encoding", "winget", "utf-8");
    if (encoding != "utf-8" && encoding != "cp850") bad_scenario("encoding must be \"utf-8\" or \"cp850\"");
    pc.cp850 = encoding == "cp850";
    pc.spinner = flag_of(section, "spinner", "winget");
    if (const auto cut = section.find("cut"); cut != section.end()) {
        check_keys(*cut, "winget.cut", {"name", "id", "version", "available", "source"});
        for (const auto& [key, value] : cut->items()) {
            pc.cut[key] = static_cast<std::size_t>(*number_of(*cut, key.c_str(), "winget.cut", 2, 1000));
        }
    }
    if (const auto width = number_of(section, "width", "winget", 20, 1000)) pc.width = static_cast<std::size_t>(*width);
    pc.export_malformed = flag_of(section, "export_malformed", "winget");
    pc.export_exit_code =
        static_cast<std::uint32_t>(number_of(section, "export_exit_code", "winget", 0, UINT32_MAX).value_or(0));
    if (const auto installed = section.find("installed"); installed != section.end()) {
        if (!installed->is_array()) bad_scenario("installed must be a list");
        for (std::size_t i = 0; i < installed->size(); ++i) {
            const std::string where = "winget.installed[" + std::to_string(i) + "]";
            check_keys((*installed)[i], where, {"id", "source"});
            const std::string id = text_of((*installed)[i], "id", where, "");
            if (id.empty()) bad_scenario(where + ".id is required");
            pc.installed.emplace_back(id, text_of((*installed)[i], "source", where, "winget"));
        }
    }
    if (const auto code = number_of(section, "pin_list_exit_code", "winget", 1, UINT32_MAX))
        pc.pin_list_exit_code = static_cast<std::uint32_t>(*code);
    if (const auto pins = section.find("pins"); pins != section.end()) {
        if (!pins->is_array()) bad_scenario("pins must be a list");
        for (std::size_t i = 0; i < pins->size(); ++i) {
            const std::string where = "winget.pins[" + std::to_string(i) + "]";
            check_keys((*pins)[i], where, {"id", "source", "type", "version", "name"});
            Pin pin;
            pin.id = text_of((*pins)[i], "id", where, "");
            if (pin.id.empty()) bad_scenario(where + ".id is required");
            pin.source = text_of((*pins)[i], "source", where, pin.source);
            pin.type = text_of((*pins)[i], "type", where, pin.type);
            if (pin.type != "Pinning" && pin.type != "Blocking" && pin.type != "Gating")
                bad_scenario(where + ".type must be Pinning, Blocking or Gating");
            pin.version = text_of((*pins)[i], "version", where, pin.version);
            pin.name = text_of((*pins)[i], "name", where, pin.id);
            pc.pins.push_back(pin);
        }
    }
    if (const auto packages = section.find("packages"); packages != section.end()) {
        if (!packages->is_array()) bad_scenario("packages must be a list");
        for (std::size_t i = 0; i < packages->size(); ++i) {
            const std::string where = "winget.packages[" + std::to_string(i) + "]";
            pc.packages.push_back(read_package((*packages)[i], where));
            // cp850 output converts every character; bytes given as they stand would not survive it.
            if (pc.packages.back().raw_name && pc.cp850) bad_scenario(where + ".name_hex needs encoding utf-8");
        }
    }
    return pc;
}

// --- text ---

// Code points of cp850's upper half, 0x80 to 0xFF.
constexpr std::array<char32_t, 128> cp850_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Console cells of one character, as the client pads by them: two for the East Asian wide and
// fullwidth blocks the scenarios use (CJK, kana, Hangul, fullwidth forms, emoji), none for
// combining marks and zero-width characters, one for the rest.
std::size_t cells_of(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
        (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF)
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
        (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// The character at `i`, `i` moved past it. A byte that starts no complete UTF-8 sequence is one
// character of its own (a name given as bytes): the reader decodes such a line with the console
// code page, a byte a character.
char32_t code_point_at(std::string_view utf8, std::size_t& i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    const std::size_t extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    bool complete = extra != 0 && i + extra < utf8.size();
    for (std::size_t k = 1; complete && k <= extra; ++k) complete = is_continuation(utf8[i + k]);
    if (!complete) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    return cp;
}

std::size_t length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) n += cells_of(code_point_at(utf8, i));
    return n;
}

// The scenario's texts are UTF-8 (JSON); cp850 output maps each character to its byte, and one that
// cp850 lacks (the ellipsis, for one) to "?", as a console program's narrow output would.
std::string to_cp850(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        char32_t cp = b & (0x3F >> extra);
        std::size_t j = i + 1;
        for (; j <= i + extra && j < utf8.size() && is_continuation(utf8[j]); ++j) cp = (cp << 6) | (utf8[j] & 0x3F);
        i = j;
        const auto found = std::find(cp850_high.begin(), cp850_high.end(), cp);
        out.push_back(found == cp850_high.end() ? '?' : static_cast<char>(0x80 + (found - cp850_high.begin())));
    }
    return out;
}

// The value cut to at most `cells` cells, the last of them "…".
std::string cut_to(const std::string& value, std::size_t cells) {
    if (length(value) <= cells) return value;
    if (cells == 0) return {};
    std::size_t used = 0, i = 0;
    while (i < value.size()) {
        std::size_t next = i;
        const std::size_t w = cells_of(code_point_at(value, next));
        if (used + w > cells - 1) break;
        used += w;
        i = next;
    }
    return value.substr(0, i) + "\u2026";
}

// The value as the table shows it: longer than the scenario lets its column be, it is cut to one
// cell less and "…".
std::string fitted(const Pc& pc, const std::string& key, const std::string& value) {
    const auto limit = pc.cut.find(key);
    if (limit == pc.cut.end()) return value;
    return cut_to(value, limit->second);
}

class Printer {
public:
    explicit Printer(const Pc& pc) : pc_(pc) {}
    // Every piece goes out as it is made, so that a reader sees lines while this process runs.
    void raw(std::string_view text) { write_stdout(pc_.cp850 ? to_cp850(text) : std::string(text)); }
    void line(std::string_view text) {
        raw(text);
        raw("\r\n");
    }

private:
    const Pc& pc_;
};

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The spinner and the source's progress bar, each frame rewriting the console line with CR.
void spinner_noise(Printer& out) {
    out.raw("\r   - \r   \\ \r   | \r   / \r");
    out.raw("\r  " + repeated("\u2588", 10) + repeated("\u2592", 10) + "  1.00 MB / 2.00 MB");
    out.raw("\r  " + repeated("\u2588", 20) + "  2.00 MB / 2.00 MB");
    out.raw("\r" + std::string(40, ' ') + "\r");
}

// One column of a table the client prints: its English and German title, and the key of the
// scenario's `cut` that limits its values (none: never cut).
struct TableColumn {
    const char* title_en;
    const char* title_de;
    const char* cut_key;
};

const std::vector<TableColumn>& upgrade_columns() {
    static const std::vector<TableColumn> columns = {{"Name", "Name", "name"},
                                                     {"Id", "ID", "id"},
                                                     {"Version", "Version", "version"},
                                                     {"Available", "Verf\u00fcgbar", "available"},
                                                     {"Source", "Quelle", "source"}};
    return columns;
}

// `winget pin list`: the pin's type is never cut by the scenario's `cut`.
const std::vector<TableColumn>& pin_columns() {
    static const std::vector<TableColumn> columns = {{"Name", "Name", "name"},
                                                     {"Id", "ID", "id"},
                                                     {"Version", "Version", "version"},
                                                     {"Source", "Quelle", "source"},
                                                     {"Pin type", "Pintyp", nullptr}};
    return columns;
}

// Each column as wide as its widest cell, one blank between columns, the last one not padded, and
// a dash line as wide as the table.
void print_table(const Pc& pc, Printer& out, const std::vector<TableColumn>& columns,
                 const std::vector<std::vector<std::string>>& values) {
    const std::size_t n = columns.size();
    std::vector<std::string> titles;
    for (const TableColumn& c : columns) titles.push_back(pc.german ? c.title_de : c.title_en);
    std::vector<std::vector<std::string>> rows;
    for (const auto& raw : values) {
        std::vector<std::string> row(n);
        for (std::size_t k = 0; k < n; ++k) row[k] = columns[k].cut_key ? fitted(pc, columns[k].cut_key, raw[k]) : raw[k];
        rows.push_back(row);
    }
    std::vector<std::size_t> widths(n);
    for (std::size_t k = 0; k < n; ++k) {
        widths[k] = length(titles[k]);
        for (const auto& row : rows) widths[k] = std::max(widths[k], length(row[k]));
    }
    // A client before 1.29 writing into a pipe: a table as wide as its fixed width or wider is held
    // to one cell less, the widest column (the first of equals) giving up a cell at a time, and
    // every cell longer than its column, a title as well, is cut with "…". Five columns and four
    // blanks in 19 cells or more leave no column empty.
    std::vector<std::string> header = titles;
    if (pc.width) {
        std::size_t total = n - 1;
        for (const std::size_t w : widths) total += w;
        while (total >= *pc.width) {
            --*std::max_element(widths.begin(), widths.end());
            --total;
        }
        for (std::size_t k = 0; k < n; ++k) header[k] = cut_to(header[k], widths[k]);
        for (auto& row : rows)
            for (std::size_t k = 0; k < n; ++k) row[k] = cut_to(row[k], widths[k]);
    }
    const auto render = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t k = 0; k < n; ++k) {
            text += cells[k];
            if (k + 1 < n) text += std::string(widths[k] - length(cells[k]) + 1, ' ');
        }
        return text;
    };
    std::size_t total = n - 1;
    for (const std::size_t w : widths) total += w;
    out.line(render(header));
    out.line(std::string(total, '-'));
    for (const auto& row : rows) out.line(render(row));
}

void print_upgrade_table(const Pc& pc, Printer& out, const std::vector<const Package*>& packages) {
    std::vector<std::vector<std::string>> rows;
    for (const Package* p : packages) rows.push_back({p->name, p->id, p->version, p->available, p->source});
    print_table(pc, out, upgrade_columns(), rows);
}

std::set<std::string> upgraded_ids() {
    const nlohmann::json state = load_state();
    std::set<std::string> ids;
    const auto winget = state.find("winget");
    if (winget == state.end() || !winget->is_object()) return ids;
    const auto upgraded = winget->find("upgraded");
    if (upgraded == winget->end() || !upgraded->is_array()) return ids;
    for (const nlohmann::json& id : *upgraded) {
        if (id.is_string()) ids.insert(id.get<std::string>());
    }
    return ids;
}

void remember_upgraded(const std::string& id) {
    nlohmann::json state = load_state();
    nlohmann::json& winget = state["winget"];
    if (!winget.is_object()) winget = nlohmann::json::object();
    winget["upgraded"].push_back(id);
    save_state(state);
}

// --- the command line ---

struct Request {
    std::string command;  // "--version", "upgrade", "show", "export", "pin"
    std::string subcommand;  // pin: "list", "add", "remove"
    std::optional<std::string> id;
    std::optional<std::string> source;  // pin add/remove --source
    std::optional<std::string> output;  // export -o
    std::set<std::string> flags;
};

std::optional<Request> parse_request(const std::vector<std::string>& args, std::string& error) {
    static const std::set<std::string> known_flags = {
        "--include-unknown", "--accept-source-agreements", "--accept-package-agreements", "--exact",
        "--silent",          "--disable-interactivity",     "--include-pinned"};
    if (args.empty()) {
        error = "no command";
        return std::nullopt;
    }
    Request request;
    request.command = args[0];
    if (request.command == "--version") {
        if (args.size() != 1) error = "arguments after --version";
        return error.empty() ? std::optional(request) : std::nullopt;
    }
    if (request.command == "pin") {
        if (args.size() < 2 || (args[1] != "list" && args[1] != "add" && args[1] != "remove")) {
            error = "pin needs list, add or remove";
            return std::nullopt;
        }
        request.subcommand = args[1];
        const bool change = request.subcommand != "list";
        static const std::set<std::string> pin_flags = {"--accept-source-agreements", "--exact",
                                                        "--disable-interactivity"};
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (change && (args[i] == "--id" || args[i] == "--source")) {
                if (i + 1 == args.size()) {
                    error = args[i] + " needs a value";
                    return std::nullopt;
                }
                (args[i] == "--id" ? request.id : request.source) = args[i + 1];
                ++i;
            } else if (pin_flags.count(args[i]) != 0 && (change || args[i] == "--accept-source-agreements")) {
                request.flags.insert(args[i]);
            } else {
                error = "unknown argument " + args[i];
                return std::nullopt;
            }
        }
        if (change && !request.id) {
            error = "pin " + request.subcommand + " needs --id";
            return std::nullopt;
        }
        return request;
    }
    if (request.command != "upgrade" && request.command != "show" && request.command != "export") {
        error = "unknown command " + args[0];
        return std::nullopt;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--id") {
            if (i + 1 == args.size()) {
                error = "--id needs a value";
                return std::nullopt;
            }
            request.id = args[++i];
        } else if (args[i] == "-o" && request.command == "export") {
            if (i + 1 == args.size()) {
                error = "-o needs a value";
                return std::nullopt;
            }
            request.output = args[++i];
        } else if (known_flags.count(args[i]) != 0) {
            request.flags.insert(args[i]);
        } else {
            error = "unknown argument " + args[i];
            return std::nullopt;
        }
    }
    if (request.command == "export" && (!request.output || request.id)) {
        error = "export needs -o and no --id";
        return std::nullopt;
    }
    if (request.command == "show" && !request.id) {
        error = "show needs --id";
        return std::nullopt;
    }
    return request;
}

const Package* find_package(const Pc& pc, const Request& request) {
    const bool exact = request.flags.count("--exact") != 0;
    for (const Package& p : pc.packages) {
        if (exact ? p.id == *request.id : ascii_lower(p.id) == ascii_lower(*request.id)) return &p;
    }
    return nullptr;
}

// --- the answers ---

// Pins came with client 1.5.
bool has_pins(const Pc& pc) {
    const std::string& v = pc.version;
    std::size_t i = v.rfind('v', 0) == 0 ? 1 : 0;
    const unsigned long major = std::strtoul(v.c_str() + i, nullptr, 10);
    const std::size_t dot = v.find('.', i);
    const unsigned long minor = dot == std::string::npos ? 0 : std::strtoul(v.c_str() + dot + 1, nullptr, 10);
    return major > 1 || (major == 1 && minor >= 5);
}

const Pin* pin_of(const Pc& pc, const Package& p) {
    for (const Pin& pin : pc.pins) {
        if (ascii_lower(pin.id) == ascii_lower(p.id) && ascii_lower(pin.source) == ascii_lower(p.source))
            return &pin;
    }
    return nullptr;
}

// A Pinning or Blocking pin keeps the package out of the listing, a Pinning one only without
// `--include-pinned`; a Gating pin lets it through (the client checks the gate's range, which the
// scenario does not model).
bool holds_back(const Pc& pc, const Package& p, bool include_pinned) {
    const Pin* pin = pin_of(pc, p);
    if (pin == nullptr || pin->type == "Gating") return false;
    return pin->type == "Blocking" || !include_pinned;
}

std::uint32_t list_upgrades(const Pc& pc, const Request& request, Printer& out) {
    const std::set<std::string> upgraded = upgraded_ids();
    const bool include_unknown = request.flags.count("--include-unknown") != 0;
    std::vector<const Package*> regular, explicit_only;
    std::size_t unknown_hidden = 0, pinned_hidden = 0;
    for (const Package& p : pc.packages) {
        if (upgraded.count(p.id) != 0) continue;
        if (has_pins(pc) && holds_back(pc, p, request.flags.count("--include-pinned") != 0)) {
            ++pinned_hidden;
            continue;
        }
        if (!include_unknown && p.version == "Unknown") {
            ++unknown_hidden;
            continue;
        }
        (p.needs_explicit_target ? explicit_only : regular).push_back(&p);
    }
    if (pc.spinner) spinner_noise(out);
    take_time("winget-list");
    if (regular.empty() && explicit_only.empty()) {
        out.line(pc.german ? "Es wurde kein installiertes Paket gefunden, das den Eingabekriterien entspricht."
                           : "No installed package found matching input criteria.");
    }
    if (!regular.empty()) {
        print_upgrade_table(pc, out, regular);
        out.line(std::to_string(regular.size()) +
                 (pc.german ? " Aktualisierungen verf\u00fcgbar." : " upgrades available."));
    }
    if (!explicit_only.empty()) {
        if (!regular.empty()) out.line("");
        out.line(pc.german ? "F\u00fcr die folgenden Pakete ist ein Upgrade verf\u00fcgbar, f\u00fcr das Upgrade ist "
                             "jedoch eine explizite Zielgruppenadressierung erforderlich:"
                           : "The following packages have an upgrade available, but require explicit targeting "
                             "for upgrade:");
        print_upgrade_table(pc, out, explicit_only);
    }
    if (unknown_hidden > 0) {
        out.line(std::to_string(unknown_hidden) +
                 (pc.german ? " Pakete haben Versionsnummern, die nicht ermittelt werden k\u00f6nnen. Verwenden "
                              "Sie \"--include-unknown\", um alle Ergebnisse anzuzeigen."
                            : " package(s) have version numbers that cannot be determined. Use --include-unknown "
                              "to see all results."));
    }
    if (pinned_hidden > 0) {
        out.line(std::to_string(pinned_hidden) +
                 (pc.german ? " Paket(e) verf\u00fcgen \u00fcber Pins, die ein Upgrade verhindern. Verwenden Sie den "
                              "Befehl \"winget pin\", um Pins anzuzeigen und zu bearbeiten."
                            : " package(s) have pins that prevent upgrade. Use the 'winget pin' command to view and "
                              "edit pins."));
    }
    return regular.empty() && explicit_only.empty() ? no_package_exit : 0;
}

std::uint32_t list_pins(const Pc& pc, Printer& out) {
    take_time("winget-list");
    if (pc.pin_list_exit_code) {
        out.line(pc.german ? "Die Pin-Datenbank kann nicht ge\u00f6ffnet werden." : "Unable to open the pin database.");
        return *pc.pin_list_exit_code;
    }
    if (pc.pins.empty()) {
        out.line(pc.german ? "Es wurden keine Pins gefunden." : "There are no pins configured.");
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Pin& p : pc.pins) rows.push_back({p.name, p.id, p.version, p.source, p.type});
    print_table(pc, out, pin_columns(), rows);
    return 0;
}

// The pins as the calls so far have left them: the state's table, once a pin was added or removed,
// else the scenario's.
void load_pins(Pc& pc) {
    const nlohmann::json state = load_state();
    const auto winget = state.find("winget");
    if (winget == state.end() || !winget->is_object()) return;
    const auto pins = winget->find("pins");
    if (pins == winget->end() || !pins->is_array()) return;
    pc.pins.clear();
    for (const nlohmann::json& p : *pins) {
        if (!p.is_object()) continue;
        Pin pin;
        pin.id = p.value("id", "");
        pin.source = p.value("source", "winget");
        pin.type = p.value("type", "Pinning");
        pin.version = p.value("version", "1.0");
        pin.name = p.value("name", pin.id);
        pc.pins.push_back(pin);
    }
}

void save_pins(const Pc& pc) {
    nlohmann::json state = load_state();
    nlohmann::json& winget = state["winget"];
    if (!winget.is_object()) winget = nlohmann::json::object();
    nlohmann::json pins = nlohmann::json::array();
    for (const Pin& p : pc.pins) {
        pins.push_back({{"id", p.id}, {"source", p.source}, {"type", p.type}, {"version", p.version}, {"name", p.name}});
    }
    winget["pins"] = pins;
    save_state(state);
}

// `pin add --id ID --exact [--source S]`: a Pinning pin at the installed version of an installed
// package; `pin remove` takes it away. Without --exact the id is compared without ASCII case.
std::uint32_t change_pin(Pc& pc, const Request& request, Printer& out) {
    const bool exact = request.flags.count("--exact") != 0;
    const auto same = [&](const std::string& a, const std::string& b) {
        return exact ? a == b : ascii_lower(a) == ascii_lower(b);
    };
    const auto of_source = [&](const std::string& source) {
        return !request.source || ascii_lower(*request.source) == ascii_lower(source.empty() ? "winget" : source);
    };
    std::optional<Pin> found;
    for (const Package& p : pc.packages) {
        if (same(p.id, *request.id) && of_source(p.source)) {
            found = Pin{p.id, p.source.empty() ? "winget" : p.source, "Pinning", p.version, p.name};
            break;
        }
    }
    for (const auto& [id, source] : pc.installed) {
        if (!found && same(id, *request.id) && of_source(source)) found = Pin{id, source, "Pinning", "1.0", id};
    }
    if (!found) {
        out.line(pc.german ? "Es wurde kein installiertes Paket gefunden, das den Eingabekriterien entspricht."
                           : "No installed package found matching input criteria.");
        return no_package_exit;
    }
    const auto existing = std::find_if(pc.pins.begin(), pc.pins.end(), [&](const Pin& p) {
        return p.id == found->id && ascii_lower(p.source) == ascii_lower(found->source);
    });
    if (request.subcommand == "add") {
        if (existing != pc.pins.end()) {
            out.line(pc.german ? "F\u00fcr das Paket ist bereits ein Pin vorhanden: " + found->name
                               : "There is already a pin for package " + found->name);
            return pin_exists_exit;
        }
        pc.pins.push_back(*found);
        save_pins(pc);
        out.line(pc.german ? "Pin wurde hinzugef\u00fcgt." : "Pin added successfully.");
        return 0;
    }
    if (existing == pc.pins.end()) {
        out.line(pc.german ? "F\u00fcr das Paket ist kein Pin vorhanden: " + found->name
                           : "There is no pin for package " + found->name);
        return no_pin_exit;
    }
    pc.pins.erase(existing);
    save_pins(pc);
    out.line(pc.german ? "Pin wurde entfernt." : "Pin removed successfully.");
    return 0;
}

std::uint32_t show(const Pc& pc, const Request& request, Printer& out) {
    const Package* p = find_package(pc, request);
    if (p == nullptr) {
        out.line(pc.german ? "Es wurde kein Paket gefunden, das den Eingabekriterien entspricht."
                           : "No package found matching input criteria.");
        return no_package_exit;
    }
    if (p->show_lines) {
        for (const std::string& l : *p->show_lines) out.line(l);
        return 0;
    }
    out.line((pc.german ? "Gefunden " : "Found ") + p->name + " [" + p->id + "]");
    out.line("Version: " + p->available);
    if (p->homepage) out.line((pc.german ? "Startseite: " : "Homepage: ") + *p->homepage);
    out.line(pc.german ? "Installationsprogramm:" : "Installer:");
    out.line(pc.german ? "  Installertyp: exe" : "  Installer Type: exe");
    return 0;
}

// The installed packages with their exact ids, one entry per source, as `winget export` writes it.
std::uint32_t export_packages(const Pc& pc, const Request& request, Printer& out) {
    std::map<std::string, nlohmann::json> sources;
    const auto add = [&](const std::string& id, const std::string& source) {
        const std::string name = source.empty() ? "winget" : source;
        nlohmann::json& entry = sources[name];
        if (entry.is_null()) {
            entry = {{"Packages", nlohmann::json::array()},
                     {"SourceDetails", {{"Name", name}, {"Identifier", name}, {"Argument", "https://example/" + name},
                                        {"Type", "Microsoft.PreIndexed.Package"}}}};
        }
        entry["Packages"].push_back({{"PackageIdentifier", id}});
    };
    for (const Package& p : pc.packages) add(p.id, p.source);
    for (const auto& [id, source] : pc.installed) add(id, source);
    nlohmann::json doc = {{"$schema", "https://aka.ms/winget-packages.schema.2.0.json"},
                          {"CreationDate", "2026-01-01T00:00:00.000-00:00"},
                          {"Sources", nlohmann::json::array()},
                          {"WinGetVersion", pc.version}};
    for (auto& [name, entry] : sources) doc["Sources"].push_back(entry);
    const std::string text = pc.export_malformed ? doc.dump(2).substr(0, 40) : doc.dump(2);
    if (!replace_file(*request.output, text)) {
        out.line("Failed to write export file.");
        return bad_command_line_exit;
    }
    if (pc.export_exit_code != 0) {
        // A failed export may leave a readable file behind; only its code says that it failed.
        out.line(pc.german ? "Fehler beim Exportieren." : "Export failed.");
        return pc.export_exit_code;
    }
    out.line(pc.german ? "Export erfolgreich." : "Export completed.");
    return 0;
}

std::vector<std::string> default_upgrade_lines(const Pc& pc, const Package& p) {
    const bool de = pc.german;
    std::vector<std::string> lines = {(de ? "Gefunden " : "Found ") + p.name + " [" + p.id + "] Version " +
                                      p.available};
    const std::uint32_t code = p.upgrade.exit_code;
    if (code == not_upgradable_exit) {
        lines.push_back(de ? "Das Paket kann nicht mit winget aktualisiert werden. Verwenden Sie die vom Herausgeber "
                             "bereitgestellte Methode zum Aktualisieren dieses Pakets."
                           : "The package cannot be upgraded using winget. Please use the method provided by the "
                             "publisher for upgrading this package.");
        return lines;
    }
    lines.push_back(de ? "Diese Anwendung wird von ihrem Besitzer an Sie lizenziert."
                       : "This application is licensed to you by its owner.");
    lines.push_back(de ? "Microsoft ist nicht verantwortlich und erteilt keine Lizenzen f\u00fcr Pakete von "
                         "Drittanbietern."
                       : "Microsoft is not responsible for, nor does it grant any licenses to, third-party packages.");
    lines.push_back((de ? "Wird heruntergeladen " : "Downloading ") + std::string("https://downloads.example/") + p.id +
                    "/setup.exe");
    lines.push_back(de ? "Installer-Hash erfolgreich \u00fcberpr\u00fcft" : "Successfully verified installer hash");
    lines.push_back(de ? "Paketinstallation wird gestartet..." : "Starting package install...");
    if (code == 0) {
        lines.push_back(de ? "Erfolgreich installiert" : "Successfully installed");
    } else if (code == reboot_required_exit) {
        lines.push_back(de ? "Erfolgreich installiert. Starten Sie den PC neu, um die Installation abzuschlie\u00dfen."
                           : "Successfully installed. Restart your PC to finish installation.");
    } else {
        lines.push_back((de ? "Fehler beim Installationsprogramm. Exitcode: " : "Installer failed with exit code: ") +
                        std::to_string(code));
    }
    return lines;
}

std::uint32_t upgrade_one(const Pc& pc, const Request& request, Printer& out) {
    const Package* p = find_package(pc, request);
    if (p == nullptr) {
        out.line(pc.german ? "Es wurde kein installiertes Paket gefunden, das den Eingabekriterien entspricht."
                           : "No installed package found matching input criteria.");
        return no_package_exit;
    }
    if (const Pin* pin = has_pins(pc) ? pin_of(pc, *p) : nullptr; pin != nullptr && pin->type == "Blocking") {
        // An upgrade by name goes past a Pinning pin; a Blocking one holds unless --force is given.
        out.line(pc.german ? "Das Paket verf\u00fcgt \u00fcber einen Pin, der ein Upgrade verhindert."
                           : "The package has a pin that prevents upgrade.");
        return package_is_pinned_exit;
    }
    if (upgraded_ids().count(p->id) != 0) {
        out.line(pc.german ? "Kein verf\u00fcgbares Upgrade gefunden." : "No available upgrade found.");
        out.line(pc.german ? "In den konfigurierten Quellen sind keine neueren Paketversionen verf\u00fcgbar."
                           : "No newer package versions are available from the configured sources.");
        return no_upgrade_exit;
    }
    const std::vector<std::string> lines = p->upgrade.lines ? *p->upgrade.lines : default_upgrade_lines(pc, *p);
    if (p->upgrade.break_pipe) {
        // The installer's own elevated process takes the console: the last line never arrives, and
        // the upgrade goes on for a while with nobody reading.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) out.line(lines[i]);
        close_output();
        sleep_ms(p->upgrade.install_ms.value_or(500));
    } else {
        for (const std::string& l : lines) out.line(l);
        sleep_ms(p->upgrade.install_ms.value_or(0));
    }
    const std::uint32_t code = p->upgrade.exit_code;
    if (code == 0 || code == reboot_required_exit) remember_upgraded(p->id);
    return code;
}

}  // namespace

std::uint32_t run_winget(const Call& call) {
    std::string error;
    const std::optional<Request> request = parse_request(call.args, error);
    if (!request) {
        write_stderr("winget: " + error + "\r\n");
        return bad_command_line_exit;
    }
    Pc pc = read_pc();
    load_pins(pc);
    Printer out(pc);
    if (request->command == "--version") {
        out.line(pc.version);
        return 0;
    }
    if (request->command == "pin") {
        if (!has_pins(pc)) {
            write_stderr("Unrecognized command: 'pin'\r\n");
            return bad_command_line_exit;
        }
        if (request->subcommand != "list") {
            take_time("winget-pin");
            return change_pin(pc, *request, out);
        }
        return list_pins(pc, out);
    }
    if (request->command == "show") {
        take_time("winget-show");
        return show(pc, *request, out);
    }
    if (request->command == "export") {
        take_time("winget-export");
        return export_packages(pc, *request, out);
    }
    if (request->id) {
        take_time("winget-upgrade");
        return upgrade_one(pc, *request, out);
    }
    return list_upgrades(pc, *request, out);
}
