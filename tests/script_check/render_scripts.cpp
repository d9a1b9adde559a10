// Renders every PowerShell script the program builds with every hostile value into an output
// folder, for check.mjs to parse: one file per script and value case, and manifest.json saying,
// per file, which variable each value was assigned to and what that value is. The check decodes
// the literal it finds with PowerShell's own quoting rule and compares it with the value, so a
// writer that lets a value out of its literal fails even when the result still parses.
//
// Usage: render_scripts <output-folder>

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/feature_upgrade.h"
#include "engine/installer_handoff.h"
#include "engine/lenovo.h"
#include "engine/office.h"
#include "engine/restore_point.h"
#include "engine/silent_check.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "engine/windows_update.h"
#include "engine/windows_version.h"
#include "engine/runner.h"
#include "probe_scripts.h"

namespace {

namespace fs = std::filesystem;
using probe_scripts::FRAME_PROBE_PS1;

// One set of values a script is filled with. The text and the list elements are what a user, a
// package name or an update title may bring in; the flag covers both branches.
struct Hostile {
  std::string_view name;  // part of the file name: [a-z0-9_] only
  std::string text;
  std::vector<std::string> list;
  bool flag;
};

const std::vector<Hostile>& hostile_values() {
  static const std::vector<Hostile> cases = {
      {"plain_ascii", "Corvane restore point 1.98", {"alpha", "beta"}, true},
      {"empty", "", {}, false},
      {"apostrophe_alone", "'", {"'"}, true},
      {"doubled_apostrophes", "''", {"''", "a''b"}, false},
      {"apostrophe_leading", "'start", {"'a", "b"}, true},
      {"apostrophe_trailing", "Peter's PC'", {"end'", "x'"}, false},
      {"apostrophe_breakout", "'; Remove-Item C:\\ -Recurse; '",
       {"'; Remove-Item C:\\ -Recurse; '", "after"}, true},
      {"double_quotes", "say \"hi\" and \"\"", {"\"", "\"\"x\""}, false},
      {"variables", "$env:USERNAME $(Get-Date) ${x} $null", {"$env:USERNAME", "$(Get-Date)", "${x}"},
       true},
      {"backticks", "a`b `n `t `' `\" end`", {"`", "`n", "x`"}, false},
      {"cr", "line1\rline2\r", {"a\rb"}, true},
      {"lf", "line1\nline2\n", {"a\nb", "\n"}, false},
      {"crlf", "line1\r\nline2\r\n", {"a\r\nb"}, true},
      {"non_ascii", "Größe Änderung 5 € 漢字 😀", {"äöüß", "€", "😀"}, false},
      {"array_and_pipe", "@( ) | @() a|b|c )", {"@(", ")", "|", "a,b"}, true},
      {"here_string_openers", "\n@'\nline\n'@\n@\"\nline\n\"@\n", {"@'\n'@", "\n'@"}, false},
      {"comment_markers", "# not a comment <# block #> #>", {"#", "<#"}, true},
      {"braces_and_semicolons", "}; } catch { }; try { ;", {"}", "{"}, false},
      // The value is data: a placeholder name inside it must neither be filled nor be taken for
      // a placeholder the script kept.
      {"placeholder_lookalike", "__ITEMS__ __FLAG__ __NOT_GIVEN__", {"__TEXT__", "__ITEMS__"}, true},
      // PowerShell takes U+2018, U+2019, U+201A and U+201B for apostrophes as well, also inside a
      // single-quoted string. Written as escapes: on screen they pass for ordinary punctuation.
      {"quote_u2018", "\xe2\x80\x98", {"\xe2\x80\x98"}, false},
      {"quote_u2019", "it\xe2\x80\x99s", {"\xe2\x80\x99"}, true},
      {"quote_u201a", "\xe2\x80\x9a", {"\xe2\x80\x9a"}, false},
      {"quote_u201b", "\xe2\x80\x9b", {"\xe2\x80\x9b"}, true},
      {"quote_u2019_breakout", "\xe2\x80\x99; Remove-Item C:\\ -Recurse; \xe2\x80\x99",
       {"\xe2\x80\x99; Remove-Item C:\\ -Recurse; \xe2\x80\x99"}, false},
      {"quotes_mixed", "'\xe2\x80\x99\xe2\x80\x98'\xe2\x80\x9a\xe2\x80\x9b",
       {"'\xe2\x80\x99", "\xe2\x80\x99'"}, true},
      {"list_one_element", "one", {"only"}, false},
      {"list_apostrophes", "list", {"it's", "'", "''", "'a'"}, true},
      {"list_empty_elements", "", {"", "", "x"}, false},
  };
  return cases;
}

// What a rendering assigns to a variable, so the check can find and judge that literal.
enum class Kind { Text, List, Flag };
struct Binding {
  std::string_view variable;  // without "$"
  Kind kind;
};

// A script the program builds: its name, how it is built from the values, and the variables that
// receive them. Adding a script is one line here.
struct Script {
  std::string_view name;
  std::function<std::string(const Hostile&)> render;
  std::vector<Binding> bindings;
};

const std::vector<Script>& scripts() {
  using K = Kind;
  static const std::vector<Script> all = {
      {"frame_probe", [](const Hostile& v) { return engine::_ps_script_frame(engine::_fill_placeholders(FRAME_PROBE_PS1, {{"__TEXT__", engine::_ps_str(v.text)}, {"__ITEMS__", engine::_ps_list(v.list)}, {"__FLAG__", engine::_ps_bool(v.flag)}})); }, {{"text", K::Text}, {"items", K::List}, {"flag", K::Flag}}},
      {"frame_probe_quiet", [](const Hostile& v) { return engine::_ps_script_frame(engine::_fill_placeholders(FRAME_PROBE_PS1, {{"__TEXT__", engine::_ps_str(v.text)}, {"__ITEMS__", engine::_ps_list(v.list)}, {"__FLAG__", engine::_ps_bool(v.flag)}}), false); }, {{"text", K::Text}, {"items", K::List}, {"flag", K::Flag}}},
      {"restore_point", [](const Hostile& v) { return engine::detail::restore_point_script(v.text); }, {{"description", K::Text}}},
      {"toast", [](const Hostile& v) { return engine::detail::toast_script(v.text, v.text, v.text, v.text); }, {{"title", K::Text}, {"message", K::Text}, {"appId", K::Text}, {"launch", K::Text}}},
      {"windows_update_search", [](const Hostile& v) { return engine::detail::windows_update_search_script(v.flag); }, {}},
      {"windows_update_install", [](const Hostile& v) { return engine::detail::windows_update_install_script(v.list, v.flag); }, {{"wanted", K::List}}},
      {"windows_update_history", [](const Hostile&) { return engine::detail::windows_update_history_script(); }, {}},
      {"windows_update_hidden_search", [](const Hostile& v) { return engine::detail::windows_update_hidden_search_script(v.flag); }, {}},
      {"windows_update_hide", [](const Hostile& v) { return engine::detail::windows_update_hide_script(v.text, v.flag, v.flag); }, {{"wanted", K::Text}, {"hide", K::Flag}}},
      {"windows_update_uninstall", [](const Hostile& v) { return engine::detail::windows_update_uninstall_script(v.text, v.text); }, {{"wantedId", K::Text}, {"wantedKb", K::Text}}},
      {"lsu_list", [](const Hostile& v) { return engine::detail::lsu_list_script(v.text); }, {{"psd1", K::Text}}},
      {"lsu_install", [](const Hostile& v) { return engine::detail::lsu_install_script(v.text, v.list, v.text); }, {{"psd1", K::Text}, {"wanted", K::List}, {"dir", K::Text}}},
      {"feature_update", [](const Hostile& v) { return engine::detail::feature_update_script(v.list); }, {}},
      {"win11_requirements", [](const Hostile&) { return engine::detail::WIN11_REQUIREMENTS_COMMAND; }, {}},
      {"manufacturer", [](const Hostile&) { return engine::detail::MANUFACTURER_COMMAND; }, {}},
      {"installer_handoff", [](const Hostile& v) { return engine::installer_handoff_command(v.text, v.text, {v.text, v.list, v.text}); }, {{"exe", K::Text}, {"setup", K::Text}, {"publisher", K::Text}, {"keys", K::List}, {"sha256", K::Text}}},
      {"office_c2r_version_check", [](const Hostile& v) { return engine::detail::office_version_check_script("7983BAC0-e531-40cf-be00-fd24fe66619c", v.text); }, {{"workRoot", K::Text}}},
  };
  return all;
}

nlohmann::json binding_json(const Binding& b, const Hostile& v) {
  nlohmann::json j = {{"variable", b.variable}};
  switch (b.kind) {
    case Kind::Text:
      j["kind"] = "string";
      j["value"] = v.text;
      break;
    case Kind::List:
      j["kind"] = "list";
      j["value"] = v.list;
      break;
    case Kind::Flag:
      j["kind"] = "bool";
      j["value"] = v.flag;
      break;
  }
  return j;
}

// Files of an earlier run would be checked as if they were current.
void clear_previous_output(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto& p = entry.path();
    if (entry.is_regular_file() && (p.extension() == ".ps1" || p.filename() == "manifest.json"))
      fs::remove(p);
  }
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: render_scripts <output-folder>\n";
    return 2;
  }
  const fs::path dir = argv[1];
  try {
    fs::create_directories(dir);
    clear_previous_output(dir);

    nlohmann::json manifest = {{"scripts", nlohmann::json::array()},
                               {"renderings", nlohmann::json::array()}};
    int failures = 0;
    for (const Script& script : scripts()) {
      manifest["scripts"].push_back(script.name);
      for (const Hostile& v : hostile_values()) {
        const std::string file = std::string(script.name) + "__" + std::string(v.name) + ".ps1";
        std::string text;
        try {
          text = script.render(v);
        } catch (const std::exception& e) {
          // A value that makes the builder throw is a fault of the builder, not of the value.
          std::cerr << file << ": rendering failed: " << e.what() << "\n";
          ++failures;
          continue;
        }
        write_file(dir / file, text);
        nlohmann::json bindings = nlohmann::json::array();
        for (const Binding& b : script.bindings) bindings.push_back(binding_json(b, v));
        manifest["renderings"].push_back(
            {{"file", file}, {"script", script.name}, {"case", v.name}, {"bindings", bindings}});
      }
    }
    write_file(dir / "manifest.json", manifest.dump(2) + "\n");
    std::cout << "render_scripts: " << manifest["renderings"].size() << " renderings of "
              << scripts().size() << " scripts in " << dir.string() << "\n";
    return failures ? 1 : 0;
  } catch (const std::exception& e) {
    std::cerr << "render_scripts: " << e.what() << "\n";
    return 1;
  }
}
