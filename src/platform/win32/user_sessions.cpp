// Remote Desktop Services' session list and message (wtsapi32.dll, delay-loaded from System32: only
// the unattended installation's restart asks for it).
#include <windows.h>
#include <wtsapi32.h>

#include <string>

#include "platform/text.h"
#include "platform/user_sessions.h"

namespace platform {
namespace {

// Winuser's answers of a message with a time-out; older headers lack the names.
constexpr DWORD ANSWER_TIMEOUT = 32000;  // IDTIMEOUT
constexpr DWORD ANSWER_ASYNC = 32001;    // IDASYNC

std::string session_user(DWORD id) {
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, id, WTSUserName, &buffer, &bytes) ||
      buffer == nullptr) {
    return {};
  }
  // The length is in bytes and includes the terminator; a buffer without one is read no further
  // than its length.
  std::wstring name(buffer, bytes / sizeof(wchar_t));
  WTSFreeMemory(buffer);
  if (const auto nul = name.find(L'\0'); nul != std::wstring::npos) name.resize(nul);
  return narrow(name);
}

}  // namespace

std::optional<std::vector<LogonSession>> list_logon_sessions() {
  PWTS_SESSION_INFOW info = nullptr;
  DWORD count = 0;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count)) return std::nullopt;
  std::vector<LogonSession> sessions;
  if (info != nullptr) {
    for (DWORD i = 0; i < count; ++i) {
      LogonSession s;
      s.id = info[i].SessionId;
      s.active = info[i].State == WTSActive;
      s.disconnected = info[i].State == WTSDisconnected;
      // Only a session someone is signed in to has a user worth asking for.
      if (s.active || s.disconnected) s.user = session_user(s.id);
      sessions.push_back(std::move(s));
    }
    WTSFreeMemory(info);
  }
  return sessions;
}

SessionReply ask_in_session(std::uint32_t session, const std::string& title, const std::string& text,
                            unsigned style, int timeout_seconds) {
  std::wstring wtitle = widen(title), wtext = widen(text);
  DWORD response = 0;
  // The lengths are in bytes, without the terminator.
  const BOOL ok = WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, session, wtitle.data(),
                                  static_cast<DWORD>(wtitle.size() * sizeof(wchar_t)), wtext.data(),
                                  static_cast<DWORD>(wtext.size() * sizeof(wchar_t)), style,
                                  static_cast<DWORD>(timeout_seconds < 0 ? 0 : timeout_seconds),
                                  &response, TRUE);
  if (!ok) return SessionReply::Failed;
  switch (response) {
    case IDYES:
      return SessionReply::Yes;
    case IDNO:
      return SessionReply::No;
    case ANSWER_TIMEOUT:
      return SessionReply::Timeout;
    case ANSWER_ASYNC:  // asked to wait, so this is no answer either
    default:
      return SessionReply::Failed;
  }
}

}  // namespace platform
