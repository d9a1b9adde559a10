// The delay-loaded system DLLs (cmake/delay_import.cmake) let go again once their work is done:
// WinHTTP and what it pulls in hold megabytes that the window needs no more after its update
// check. A DLL is unloaded only while no DelayLoadUse of it lives, and its next call loads it
// anew, through the same System32-only hook.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Marks the named DLL ("winhttp.dll") as in use for the object's life: every code path that calls
// into a DLL that may be let go holds one around its calls (and around the life of every handle
// the DLL gave out).
class DelayLoadUse {
 public:
  explicit DelayLoadUse(std::string_view dll);
  ~DelayLoadUse();
  DelayLoadUse(const DelayLoadUse&) = delete;
  DelayLoadUse& operator=(const DelayLoadUse&) = delete;

 private:
  std::string dll_;  // lower case
};

// Unloads the named delay-loaded DLL when it is loaded and no DelayLoadUse of it lives; true when
// it was let go. Never waits: a DLL in use stays, and the next release lets it go.
bool release_delay_loaded(std::string_view dll);

#ifndef _WIN32
// Nothing is delay-loaded elsewhere.
inline DelayLoadUse::DelayLoadUse(std::string_view dll) : dll_(dll) {}
inline DelayLoadUse::~DelayLoadUse() = default;
inline bool release_delay_loaded(std::string_view) { return false; }
#endif

}  // namespace platform
