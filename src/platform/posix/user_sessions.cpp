// POSIX stand-in: a machine without interactive sessions, so nobody is signed in and no question can
// be shown.
#include "platform/user_sessions.h"

namespace platform {

std::optional<std::vector<LogonSession>> list_logon_sessions() { return std::vector<LogonSession>{}; }

SessionReply ask_in_session(std::uint32_t, const std::string&, const std::string&, unsigned, int) {
  return SessionReply::Failed;
}

}  // namespace platform
