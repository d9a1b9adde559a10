// Windows command-line quoting, portable so that both builds test it. The rule is the one the C
// runtime and CommandLineToArgvW read back: 2n backslashes before a quote give n backslashes and
// the quote ends or begins quoting, 2n+1 give n backslashes and a literal quote, backslashes
// elsewhere stand for themselves.
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

std::string quote_windows_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\r\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // The closing quote must not be escaped by a trailing backslash run.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      // The program name is read up to the next blank, or between quotes without any escapes; a
      // path cannot hold a quote.
      const bool quote = argv[0].empty() || argv[0].find_first_of(" \t") != std::string::npos;
      line += quote ? "\"" + argv[0] + "\"" : argv[0];
    } else {
      line += ' ';
      line += quote_windows_argument(argv[i]);
    }
  }
  return line;
}

}  // namespace platform
