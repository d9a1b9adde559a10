#include "engine/explanations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "platform/http.h"

namespace {

using engine::CodeSource;

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The number a code stands for, so that "0x8A15002B" and "2316632363" count as one code.
std::string canonical(std::string_view code) {
  try {
    std::size_t used = 0;
    const std::string s(code);
    const unsigned long long v = s.rfind("0x", 0) == 0 ? std::stoull(s.substr(2), &used, 16) + 0
                                                       : std::stoull(s, &used, 10);
    const std::size_t expected = s.rfind("0x", 0) == 0 ? s.size() - 2 : s.size();
    if (used == expected) return std::to_string(v);
  } catch (...) {
  }
  return lower(code);
}

TEST(KnownCodes, EveryCodeIsUniquePerSourceAndEveryTextIsPlainGerman) {
  const auto table = engine::known_codes();
  ASSERT_FALSE(table.empty());
  std::map<CodeSource, std::set<std::string>> seen;
  // English words that would give a text away as untranslated, and marks of an unfilled text.
  const std::set<std::string> english = {"error", "failed", "failure", "the", "please", "not",
                                         "is", "and", "reboot", "restart", "cannot", "could",
                                         "todo", "tbd", "xxx"};
  // Words any German sentence of this table is built from.
  const std::set<std::string> german = {"der", "die", "das", "den", "dem", "des", "ist", "sind",
                                        "nicht", "ein", "eine", "einen", "und", "oder", "zu",
                                        "mit", "im", "auf", "fuer", "wird", "wurde", "es", "gibt",
                                        "pruefen", "erneut", "neu", "starten", "nichts", "warten",
                                        "bitte", "kein", "keine", "von", "ueber", "liess", "sich"};
  for (const auto& k : table) {
    SCOPED_TRACE(std::string(k.code));
    EXPECT_FALSE(k.code.empty());
    EXPECT_TRUE(seen[k.source].insert(canonical(k.code)).second) << "twice in one source";
    for (std::string_view text : {k.cause, k.remedy}) {
      SCOPED_TRACE(std::string(text));
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.back(), '.') << "a sentence";
      EXPECT_EQ(text.find_first_of("{}\n"), std::string_view::npos) << "a placeholder or break";
      EXPECT_EQ(text.find("..."), std::string_view::npos);
      const auto words = words_of(text);
      for (const auto& w : words) EXPECT_EQ(english.count(w), 0u) << "English word: " << w;
      EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                              [&](const std::string& w) { return german.count(w) > 0; }))
          << "no German word";
    }
  }
}

TEST(KnownCodes, TheCodesTheProgramMeetsMostAreThere) {
  const struct {
    CodeSource source;
    const char* code;
  } must[] = {
      {CodeSource::WindowsUpdate, "0x8024402C"}, {CodeSource::WindowsUpdate, "0x80070005"},
      {CodeSource::WindowsUpdate, "0x800F0922"}, {CodeSource::WindowsUpdate, "0x80073712"},
      {CodeSource::WindowsUpdate, "0x80070070"}, {CodeSource::WindowsUpdate, "0x80240009"},
      {CodeSource::Winget, "0x8A15002B"},        {CodeSource::Winget, "0x8A150114"},
      {CodeSource::Installer, "1603"},           {CodeSource::Installer, "1618"},
      {CodeSource::Installer, "3010"},           {CodeSource::Installer, "1641"},
      {CodeSource::Dell, "1"},                   {CodeSource::Dell, "5"},
      {CodeSource::Dell, "500"},                 {CodeSource::Dell, "3005"},
      {CodeSource::Lenovo, "SHUTDOWN"},          {CodeSource::RestorePoint, "1440"},
      {CodeSource::ScheduledTask, "0x80041315"}, {CodeSource::Http, "12007"},
      {CodeSource::Http, "12029"},               {CodeSource::Http, "12175"},
  };
  for (const auto& m : must) {
    EXPECT_TRUE(engine::explain_code(m.source, m.code).has_value()) << m.code;
  }
}

TEST(ExplainCode, NumbersMatchInEverySpellingAndOnlyInTheirSource) {
  const auto wsus = engine::explain_code(CodeSource::WindowsUpdate, "0x8024402C");
  ASSERT_TRUE(wsus);
  const struct {
    const char* name;
    CodeSource source;
    std::string code;
    bool known;
  } cases[] = {
      {"lower-case hex", CodeSource::WindowsUpdate, "0x8024402c", true},
      {"unsigned decimal", CodeSource::WindowsUpdate, "2149859372", true},
      {"PowerShell's negative HRESULT", CodeSource::WindowsUpdate, "-2145107924", true},
      {"blanks around it", CodeSource::WindowsUpdate, " 0x8024402C\r\n", true},
      {"another source", CodeSource::Dell, "0x8024402C", false},
      {"unknown code", CodeSource::WindowsUpdate, "0x80240FFE", false},
      {"empty", CodeSource::WindowsUpdate, "", false},
      {"not a number", CodeSource::WindowsUpdate, "0x80zz402C", false},
      {"too long", CodeSource::WindowsUpdate, "0x18024402C", false},
      {"Dell's 5 is no installer code", CodeSource::Installer, "5", false},
      {"a PendingAction in any letter case", CodeSource::Lenovo, "reboot_mandatory", true},
      {"NONE is no pending action", CodeSource::Lenovo, "NONE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = engine::explain_code(c.source, c.code);
    EXPECT_EQ(e.has_value(), c.known);
    if (c.known && c.source == CodeSource::WindowsUpdate) EXPECT_EQ(e->cause, wsus->cause);
  }
  // winget passes its installers' exit codes on.
  const auto via_winget = engine::explain_code(CodeSource::Winget, std::uint32_t{1603});
  const auto installer = engine::explain_code(CodeSource::Installer, "1603");
  ASSERT_TRUE(via_winget && installer);
  EXPECT_EQ(via_winget->cause, installer->cause);
  EXPECT_TRUE(engine::explain_code(CodeSource::Winget, std::uint32_t{0x8A150114u}));
}

TEST(ExplainText, FindsTheFirstKnownCodeThatAFailureTextNames) {
  const struct {
    const char* text;
    CodeSource source;
    const char* code;  // nullptr: nothing is explained
  } cases[] = {
      {"0x8024402C: Die Verbindung zum Updateserver ist fehlgeschlagen.", CodeSource::WindowsUpdate,
       "0x8024402C"},
      {"Ausnahme von HRESULT: 0x80070005 (E_ACCESSDENIED)", CodeSource::WindowsUpdate, "0x80070005"},
      {"Exception from HRESULT: -2145107924", CodeSource::WindowsUpdate, "0x8024402C"},
      {"Download fehlgeschlagen (Fehlgeschlagen, 0x80240FFE, 0x80240022)",
       CodeSource::WindowsUpdate, "0x80240022"},
      {"Zeitueberschreitung nach 300s", CodeSource::WindowsUpdate, nullptr},
      {"KB5034441 fehlt", CodeSource::WindowsUpdate, nullptr},
      {"Es wurde bereits innerhalb der letzten 1440 Minuten ein Wiederherstellungspunkt erstellt.",
       CodeSource::RestorePoint, "1440"},
      {"Das Paket meldet SHUTDOWN.", CodeSource::Lenovo, "SHUTDOWN"},
      {"", CodeSource::WindowsUpdate, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto e = engine::explain_text(c.source, c.text);
    if (!c.code) {
      EXPECT_FALSE(e.has_value());
      continue;
    }
    const auto expected = engine::explain_code(c.source, c.code);
    ASSERT_TRUE(e && expected);
    EXPECT_EQ(e->cause, expected->cause);
  }
}

TEST(ExplainFailure, AnHttpFailureIsExplainedByItsWinHttpCode) {
  const platform::HttpError named("Download von https://x.example ist fehlgeschlagen: "
                                  "Servername nicht gefunden.",
                                  0, 12007);
  const auto e = engine::explain_failure(CodeSource::WindowsUpdate, named);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->cause, engine::explain_code(CodeSource::Http, "12007")->cause);
  // A server's status by its number, never a number that only stands in the text.
  const auto not_found = engine::explain_failure(CodeSource::Http, platform::HttpError("HTTP 404", 404));
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->cause, engine::explain_code(CodeSource::Http, "404")->cause);
  EXPECT_FALSE(engine::explain_failure(
      CodeSource::Http, platform::HttpError("HTTP 418 von http://127.0.0.1:404/x", 418)));
  EXPECT_TRUE(engine::explain_failure(CodeSource::WindowsUpdate,
                                      engine::RuntimeFailure("Ausnahme von HRESULT: 0x80073712")));
}

TEST(ExplanationForms, LogLineAndMessageBoxParagraph) {
  const engine::Explanation e{"Ein Grund.", "Ein Schritt."};
  EXPECT_EQ(engine::explanation_log_suffix(e),
            " \xE2\x80\x93 Ursache: Ein Grund. Abhilfe: Ein Schritt.");
  EXPECT_EQ(engine::explanation_paragraph(e), "\n\nUrsache: Ein Grund.\nAbhilfe: Ein Schritt.");
  EXPECT_EQ(engine::explanation_log_suffix(std::nullopt), "");
  EXPECT_EQ(engine::explanation_paragraph(std::nullopt), "");
}

TEST(DiagnosticForm, NamesEveryKindInGerman) {
  const struct {
    std::string form;
    const char* expected;
  } cases[] = {
      {engine::diagnostic_form(engine::RuntimeFailure("x")), "Laufzeitfehler: x"},
      {engine::diagnostic_form(engine::TimeoutFailure("Zeitueberschreitung nach 30s")),
       "Zeitueberschreitung: Zeitueberschreitung nach 30s"},
      {engine::diagnostic_form(engine::StartFailure("fehlt", 2)), "Startfehler: fehlt"},
      {engine::diagnostic_form(engine::ScanCancelled()), "Abbruch"},
      {engine::diagnostic_form(platform::HttpError("kein Netz")), "Netzwerkfehler: kein Netz"},
      {engine::diagnostic_form(std::runtime_error("y")), "Laufzeitfehler: y"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.form, c.expected);
}

}  // namespace
