// Web pages (the help's homepage, a package's homepage, release pages) in the user's browser. The
// program runs elevated: a browser it started would run elevated too, and the class registrations
// under HKCU, which the user writes, would decide what starts for "https". So the page is handed to
// the desktop's own shell, the Explorer of the signed-in user, which starts the browser with that
// user's rights.
#pragma once

#include <optional>
#include <string>

namespace platform {

// An http:// or https:// address (any case) with something after the scheme and no blank or
// control character; anything else (a path, file:, another protocol that would start a program) is
// no web page to open.
bool is_web_address(const std::string& url);

// Hands `url` to the desktop shell (IShellWindows::FindWindowSW(SWC_DESKTOP), its shell view's
// Application, IShellDispatch2::ShellExecute "open"), never to ShellExecute in this process. No
// value when handed over; else the German reason ("keine http- oder https-Adresse", "kein
// Desktop des angemeldeten Benutzers gefunden ...") and nothing was started. The POSIX stand-in
// refuses every address.
std::optional<std::string> open_web_page(const std::string& url);

}  // namespace platform
