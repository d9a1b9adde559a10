// What a failure code of an outside program means, in plain German, and what to do about it: one
// table of the codes whose meaning their makers document, looked up wherever a code reaches the
// user (log lines, message boxes, result lists). A code the table does not know gets nothing.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Who reported the code: the same number means different things to different programs (Dell's 5
// is a pending restart, an installer's 5 would be something else).
enum class CodeSource {
  WindowsUpdate,  // HRESULTs of the update agent and of Windows servicing (0x8024xxxx, 0x8007xxxx)
  Winget,         // winget's own return codes (0x8A15xxxx); installer exit codes are looked up too
  Installer,      // exit codes of Windows Installer and of setup programs that follow them
  Dell,           // exit codes of dcu-cli.exe
  Lenovo,         // LSUClient's PendingAction values
  RestorePoint,   // refusals of Checkpoint-Computer / SRSetRestorePoint
  ScheduledTask,  // schtasks.exe and the Task Scheduler
  Http,           // WinHTTP errors of the program's own downloads
};

struct Explanation {
  std::string_view cause;   // short German cause, one sentence
  std::string_view remedy;  // German next step
};

// One row of the table. `code` is written as its maker writes it: "0x8024402C", "3010",
// "REBOOT_MANDATORY".
struct KnownCode {
  CodeSource source;
  std::string_view code;
  std::string_view cause;
  std::string_view remedy;
};

// The whole table, for tests and for the README's list.
std::span<const KnownCode> known_codes();

// The explanation of `code` as `source` reports it, or none. Numbers compare by value whatever
// their spelling: "0x8024402c", "2149859372" and "-2145107924" are the same HRESULT. Winget
// falls back to the installer exit codes it passes on.
std::optional<Explanation> explain_code(CodeSource source, std::string_view code);
std::optional<Explanation> explain_code(CodeSource source, std::uint32_t code);

// The first known code of `source` that a free text names ("0x8024402C: Die Verbindung ...",
// "Ausnahme von HRESULT: 0x80070005", "... Fehler 12007."), or none.
std::optional<Explanation> explain_text(CodeSource source, std::string_view text);

// A failure as the engine raises it: an HTTP failure by its WinHTTP code, any other by the codes
// its text names.
std::optional<Explanation> explain_failure(CodeSource source, const std::exception& error);

// The forms in which an explanation follows the program's own text: on the same log line
// (" – Ursache: … Abhilfe: …"), and as the second paragraph of a message box
// ("\n\nUrsache: …\nAbhilfe: …"). Both are empty without an explanation.
std::string explanation_log_suffix(const std::optional<Explanation>& explanation);
std::string explanation_paragraph(const std::optional<Explanation>& explanation);
// One failed item of a result box with what its code means: "\n\n{label}: {what}\nUrsache: …
// \nAbhilfe: …"; empty without an explanation (the log line already names the code).
std::string explained_item_paragraph(const std::string& label, const std::string& what,
                                     const std::optional<Explanation>& explanation);

// winget missing is no code but the same kind of help: where the App Installer comes from.
inline constexpr Explanation WINGET_MISSING_EXPLANATION = {
    "Der Windows-Paket-Manager winget fehlt, er gehoert zum App Installer von Microsoft.",
    "Den App Installer aus dem Microsoft Store oder ueber das Softwareportal der Firma "
    "installieren bzw. aktualisieren und die Suche wiederholen."};

}  // namespace engine
