// How values get into the program's PowerShell scripts, and how results and failures come out.
#include <cctype>
#include <stdexcept>

#include "engine/text.h"
#include "engine/runner.h"
#include "engine/system_tools.h"

namespace engine {

std::string _ps_str(std::string_view s) {
  // PowerShell ends a single-quoted string not only at the apostrophe but at each of the typographic
  // single quotes U+2018, U+2019, U+201A and U+201B as well, and reads each of them doubled as one
  // of them. Doubling the apostrophe alone would let a name like "Don’t" end the literal and run
  // the rest as code.
  static constexpr std::string_view typographic[] = {"\xE2\x80\x98", "\xE2\x80\x99",
                                                     "\xE2\x80\x9A", "\xE2\x80\x9B"};
  std::string out = "'";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') {
      out += "''";
      continue;
    }
    bool doubled = false;
    for (auto q : typographic) {
      if (s.substr(i, q.size()) == q) {
        out += q;
        out += q;
        i += q.size() - 1;
        doubled = true;
        break;
      }
    }
    if (!doubled) out.push_back(s[i]);
  }
  out += "'";
  return out;
}

std::string _ps_list(const std::vector<std::string>& items) {
  std::string out = "@(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += _ps_str(items[i]);
  }
  return out + ")";
}

std::string _ps_bool(bool value) { return value ? "$true" : "$false"; }

Command _powershell_command(const std::string& script, PsStyle style) {
  // Windows PowerShell 5.1 where Windows keeps it: "powershell" from the search path would run
  // whatever the user put first there.
  Command cmd = {system_tool("WindowsPowerShell/v1.0/powershell"), "-NoProfile", "-NonInteractive"};
  if (style != PsStyle::OneLine) {
    cmd.push_back("-ExecutionPolicy");
    cmd.push_back("Bypass");
  }
  if (style == PsStyle::Hidden) {
    cmd.push_back("-WindowStyle");
    cmd.push_back("Hidden");
  }
  cmd.push_back("-Command");
  cmd.push_back(script);
  return cmd;
}

std::string _ps_script_frame(std::string_view body, bool with_preamble) {
  std::string script;
  if (with_preamble) script += detail::PS_UTF8_PREAMBLE;
  script += "$ErrorActionPreference = 'Stop'\n";
  script += "try {\n";
  script += body;
  if (!body.empty() && body.back() != '\n') script += "\n";
  script += "} catch {\n";
  script += "    Write-Output ('ERROR:' + $_.Exception.Message)\n";
  script += "}\n";
  return script;
}

namespace {

// A placeholder: "__", then capitals, digits or single underscores, then "__".
bool placeholder_at(std::string_view s, std::size_t i, std::size_t& length) {
  if (s.compare(i, 2, "__") != 0) return false;
  std::size_t j = i + 2;
  const std::size_t name_start = j;
  while (j < s.size()) {
    const char c = s[j];
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) {
      ++j;
    } else if (c == '_' && j + 1 < s.size() && s[j + 1] != '_' && j > name_start) {
      ++j;
    } else {
      break;
    }
  }
  if (j == name_start || s.compare(j, 2, "__") != 0 ||
      !std::isupper(static_cast<unsigned char>(s[name_start]))) {
    return false;
  }
  length = j + 2 - i;
  return true;
}

}  // namespace

std::string _fill_placeholders(std::string_view script,
                               const std::map<std::string, std::string>& values) {
  std::string out;
  out.reserve(script.size());
  std::map<std::string, bool> used;
  for (std::size_t i = 0; i < script.size();) {
    std::size_t length = 0;
    if (placeholder_at(script, i, length)) {
      const std::string name(script.substr(i, length));
      const auto it = values.find(name);
      if (it == values.end()) {
        throw std::logic_error("Skriptplatzhalter ohne Wert: " + name);
      }
      // Values are inserted once, in a single pass: a value that happens to contain a
      // placeholder's name is never filled again.
      out += it->second;
      used[name] = true;
      i += length;
    } else {
      out.push_back(script[i++]);
    }
  }
  for (const auto& [name, value] : values) {
    if (!used.count(name)) throw std::logic_error("Skriptplatzhalter fehlt im Skript: " + name);
  }
  return out;
}

namespace {
}  // namespace

std::optional<std::string> _find_error_line(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    if (line.substr(0, 6) == "ERROR:") return std::string(detail::trim_string(line.substr(6)));
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> _split_protocol_line(std::string_view line, std::size_t fields) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (fields > 0 && parts.size() + 1 < fields) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) break;
    parts.emplace_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  parts.emplace_back(line.substr(start));
  return parts;
}

}  // namespace engine
