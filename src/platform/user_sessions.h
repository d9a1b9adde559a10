// The logon sessions of this PC and a question put to the user of one of them (Remote Desktop
// Services, wtsapi32): how a program running as SYSTEM, in session 0, finds out who is signed in and
// asks them. The POSIX stand-in has no sessions and nobody to ask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct LogonSession {
  std::uint32_t id = 0;
  std::string user;  // WTSUserName; empty for the services' session and the listeners
  bool active = false;        // WTSActive
  bool disconnected = false;  // WTSDisconnected: signed in, screen not shown anywhere
};

// WTSEnumerateSessionsW on this server, with WTSQuerySessionInformationW(WTSUserName) for each
// active or disconnected session. Nothing when the list cannot be had (the service is not running).
std::optional<std::vector<LogonSession>> list_logon_sessions();

enum class SessionReply { Yes, No, Timeout, Failed };
// WTSSendMessageW to `session`, waiting for the answer up to `timeout_seconds`. `style` as
// MessageBoxW takes it. Failed: the message could not be shown (no such session, no desktop).
SessionReply ask_in_session(std::uint32_t session, const std::string& title, const std::string& text,
                            unsigned style, int timeout_seconds);

}  // namespace platform
