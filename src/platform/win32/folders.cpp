// The access list is written in SDDL: "P" protects it from inheriting ProgramData's entries (which
// let every user create and change files), and the two entries give full access to the
// Administrators group and to SYSTEM for the folder and everything made in it.
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/access.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/win32/access_detail.h"

namespace platform {
namespace {

using win32_access::ADMIN_ONLY_SDDL;

constexpr const wchar_t* PRIVATE_FOLDER_SDDL = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// A tree deeper than this inside a folder to take over was not made by this program.
constexpr int MAX_TAKEOVER_DEPTH = 64;
// A folder that is swapped again each time it is looked at makes the preparation give up.
constexpr int MAX_ATTEMPTS = 3;
constexpr ULONGLONG SHARED_HOLD_WAIT_MS = 10000;

FileError error_from(DWORD code, const std::string& what) {
  return {static_cast<std::uint32_t>(code), what + " (Windows-Fehler " + std::to_string(code) + ")"};
}

FileError make_private(const std::wstring& path, const wchar_t* sddl = PRIVATE_FOLDER_SDDL) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return error_from(GetLastError(), "Zugriffsrechte konnten nicht gebildet werden");
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  BOOL made = CreateDirectoryW(path.c_str(), &attributes);
  DWORD code = GetLastError();
  const char* what = "Ordner konnte nicht angelegt werden";
  if (made) {
    // Said once more on the folder itself: a file system or a system layer that drops the
    // descriptor at creation still gets it, and one that refuses it fails here.
    made = SetFileSecurityW(path.c_str(),
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            descriptor);
    code = GetLastError();
    what = "Zugriffsrechte konnten nicht gesetzt werden";
    if (!made) RemoveDirectoryW(path.c_str());
  }
  LocalFree(descriptor);
  if (!made) return error_from(code, what);
  return {};
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(Handle&& o) noexcept : h(o.h) { o.h = INVALID_HANDLE_VALUE; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      h = o.h;
      o.h = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  explicit operator bool() const { return h != INVALID_HANDLE_VALUE; }
};

// The item itself, never what a link points to. Without FILE_SHARE_DELETE while `hold` is set:
// as long as the handle is open nobody can rename or remove it, and somebody who holds it open
// for that already makes the open fail.
Handle open_item(const std::wstring& path, DWORD access, bool hold) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (hold ? 0 : FILE_SHARE_DELETE);
  return Handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Removes the item the handle has open (a link as a link); the handle needs DELETE.
DWORD remove_by_handle(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)
             ? ERROR_SUCCESS
             : GetLastError();
}

constexpr DWORD TAKEOVER_ACCESS = READ_CONTROL | WRITE_DAC | WRITE_OWNER | DELETE |
                                  FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY;

// The names in the folder `handle` has open, read through that handle (a second open by name
// would have to share what the held handle refuses to share).
FileError list_names(HANDLE handle, const std::wstring& folder, std::vector<std::wstring>& names) {
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(handle, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return {};
      return error_from(code, narrow(folder) + " nicht lesbar");
    }
    kind = FileIdBothDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

// Takes over what lies inside `folder`, open as `handle` and already taken over itself, so that
// nobody else can put anything new into it. Each entry is opened as itself; links and second
// names of files are removed as names, folders are entered.
FileError take_over_inside(HANDLE handle, const std::wstring& folder, int depth) {
  if (depth > MAX_TAKEOVER_DEPTH) return {5u, "zu tief verschachtelt: " + narrow(folder)};
  std::vector<std::wstring> names;
  if (const FileError e = list_names(handle, folder, names)) return e;

  for (const std::wstring& name : names) {
    const std::wstring item = folder + L"\\" + name;
    Handle h = open_item(item, TAKEOVER_ACCESS, false);
    if (!h) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) continue;
      return error_from(code, narrow(item) + " nicht zu oeffnen");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h.h, &info) != FALSE;
    const bool directory = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (win32_access::is_reparse_point(h.h) || !known ||
        (!directory && info.nNumberOfLinks > 1)) {
      // Setting the access list of a file that also lives elsewhere would change that file.
      if (const DWORD code = remove_by_handle(h.h)) {
        return error_from(code, narrow(item) + " nicht entfernbar");
      }
      continue;
    }
    if (const DWORD code = win32_access::impose_admin_only(h.h)) {
      return error_from(code, narrow(item) + ": Zugriffsrechte nicht setzbar");
    }
    if (directory) {
      if (const FileError e = take_over_inside(h.h, item, depth + 1)) return e;
    }
  }
  return {};
}

// Moves the folder `handle` has open (with DELETE) aside, to a free name beside it that none of
// ours uses. Whoever could change the folder may still hold a handle opened while he could:
// Windows checks the rights at the open only, so taking the folder over would leave that handle
// able to open its access list again. Moved aside, what he holds is no longer on our way.
bool move_aside(HANDLE handle, const std::wstring& path) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    wchar_t suffix[40];
    swprintf(suffix, 40, L".fremd-%08lx%04x", static_cast<unsigned long>(now.LowPart),
             static_cast<unsigned>(GetCurrentProcessId() + attempt) & 0xffffu);
    const std::wstring target = path + suffix;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    if (SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    ++now.LowPart;
  }
  return false;
}

// Opens the folder `path` (its parent trusted and held) as a real folder nobody else can change,
// making or taking it over as prepare_admin_only_folder says. The handle stays open without
// sharing delete, so that the folder cannot be renamed while the preparation goes on.
FileError open_admin_folder(const std::wstring& path, Handle& out) {
  // Another preparation of ours (a second job of this program, or another Corvane process) holds
  // the shared folders the same way for a moment: wait for it rather than fail the job. A holder
  // that never lets go fails it, with nothing downloaded.
  const ULONGLONG give_up = GetTickCount64() + SHARED_HOLD_WAIT_MS;
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    Handle h = open_item(path, TAKEOVER_ACCESS, true);
    if (!h) {
      const DWORD code = GetLastError();
      if (code == ERROR_SHARING_VIOLATION && GetTickCount64() < give_up) {
        Sleep(20);
        --attempt;
        continue;
      }
      if (code != ERROR_FILE_NOT_FOUND) return error_from(code, "nicht zu oeffnen");
      const FileError made = make_private(path, ADMIN_ONLY_SDDL);
      if (made && made.code != ERROR_ALREADY_EXISTS) return made;
      continue;
    }
    if (win32_access::is_reparse_point(h.h)) {
      if (const DWORD code = remove_by_handle(h.h)) {
        return error_from(code, "Verknuepfung nicht entfernbar");
      }
      continue;  // gone once the handle closes; made anew on the next round
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info)) return error_from(GetLastError(), "nicht lesbar");
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {267u, "ist kein Ordner"};
    const AccessCheck check = win32_access::judge_handle(h.h);
    if (!check.admins_only) {
      if (move_aside(h.h, path)) continue;  // made anew, admins-only, on the next round
      // It cannot be moved (another volume's mount, a system that refuses): taken over where it
      // is, which still closes it to every open made from now on.
      if (const DWORD code = win32_access::impose_admin_only(h.h)) {
        return error_from(code, "Zugriffsrechte nicht setzbar (" + check.detail + ")");
      }
      if (const FileError e = take_over_inside(h.h, path, 0)) return e;
      const AccessCheck after = win32_access::judge_handle(h.h);
      if (!after.admins_only) return {5u, "bleibt offen: " + after.detail};
    }
    out = std::move(h);
    return {};
  }
  return {5u, "wird immer wieder ersetzt"};
}

}  // namespace

FileError create_private_folder(const std::string& path) {
  if (const FileError e = remove_tree(path)) return e;
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = path.substr(0, cut);
    const DWORD attributes = GetFileAttributesW(widen(parent).c_str());
    // "C:" alone is a drive, not a folder to make.
    if (attributes == INVALID_FILE_ATTRIBUTES && parent.back() != ':') {
      if (const FileError e = create_private_folder(parent)) return e;
    }
  }
  return make_private(widen(path));
}

AdminFolderFailure prepare_admin_only_folder(const std::string& base, const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  std::vector<std::string> parts;
  if (path.size() > base.size() + 1 && fold_case(path.substr(0, base.size())) == fold_case(base) &&
      separator(path[base.size()])) {
    std::string part;
    for (std::size_t i = base.size() + 1; i <= path.size(); ++i) {
      if (i == path.size() || separator(path[i])) {
        parts.push_back(part);
        part.clear();
      } else {
        part.push_back(path[i]);
      }
    }
  }
  for (const auto& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos) {
      parts.clear();
      break;
    }
  }
  if (parts.empty()) return {path, {87u, "liegt nicht unterhalb von " + base}};

  const win32_access::OwnershipPrivileges privileges;
  std::vector<Handle> held;  // every folder on the way, unrenamable until the end
  std::string shown = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    shown = join_path(shown, parts[i]);
    Handle h;
    if (const FileError e = open_admin_folder(widen(shown), h)) return {shown, e};
    held.push_back(std::move(h));
  }
  shown = join_path(shown, parts.back());
  if (const FileError e = remove_tree(shown)) return {shown, e};
  if (const FileError e = make_private(widen(shown), ADMIN_ONLY_SDDL)) return {shown, e};
  Handle made = open_item(widen(shown), READ_CONTROL, false);
  if (!made) return {shown, error_from(GetLastError(), "nicht zu oeffnen")};
  if (const AccessCheck check = win32_access::judge_handle(made.h); !check.admins_only) {
    return {shown, {5u, "ist nicht geschuetzt: " + check.detail}};
  }
  return {};
}

}  // namespace platform
