// The process in its logon session: elevation, the single-instance mutex, the other instance's
// window, native message boxes, start-up hardening.
#pragma once

#include <string>

namespace platform {

// Limits where DLLs are loaded from to System32 (the program runs elevated and may be started from
// a downloads folder). Call before anything else.
void harden_dll_search();

// IsUserAnAdmin; false when it cannot be asked.
bool is_user_an_admin();

// ShellExecuteW(no owner, "runas", file, parameters, no folder, SW_SHOWNORMAL); returns its result
// (greater than 32 on success).
long long shell_execute_runas(const std::string& file, const std::string& parameters);

enum class MutexResult { Created, AlreadyExists, Failed };
// CreateMutexW(no security attributes, not owned, name). The handle is kept until the process ends.
MutexResult create_session_mutex(const std::string& name);

// The mutex `name` (made local to this logon session by its ID) in the private namespace
// `namespace_name`, whose boundary holds the Administrators SID and whose access list grants
// Administrators and SYSTEM alone (CreateBoundaryDescriptorW, AddSIDToBoundaryDescriptor,
// CreatePrivateNamespaceW, or OpenPrivateNamespaceW when another instance made it). Only an
// elevated administrator's process can make or open that namespace, so nobody else can take the
// lock first. Under Wine, whose private namespaces are stubs (every Windows since Vista has them),
// the plain session-local name `namespace_name`_`name`_<session> stands in: there is no other user
// there to squat it. On Windows a failure is Failed, never the plain name. The handles are kept
// until the process ends. POSIX stand-in: a lock file, as create_session_mutex.
MutexResult create_instance_lock(const std::string& namespace_name, const std::string& name);

// FindWindowW(no class, title); when found ShowWindow(SW_RESTORE) and SetForegroundWindow.
bool focus_window_titled(const std::string& title);

// MessageBoxW without owner window; `style` as MessageBoxW takes it (64: information, OK).
int message_box(const std::string& text, const std::string& title, unsigned style);

}  // namespace platform
