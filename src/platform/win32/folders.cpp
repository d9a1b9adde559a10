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

// What judging an item and moving it aside need; with the backup and restore privileges held
// (BackupRestorePrivileges) an administrator gets them whatever access list its maker gave it.
constexpr DWORD MOVE_ACCESS = READ_CONTROL | DELETE | FILE_READ_ATTRIBUTES;

// Moves the item `handle` has open (with DELETE) aside, to a free name beside it that none of ours
// uses: a link as the link. Whoever could change a folder may still hold a handle opened while he
// could: Windows checks the rights at the open only, so taking the folder over where it is would
// leave that handle able to open its access list again. Moved aside, what he holds is no longer on
// our way, and what he kept in it stays his. Returns 0 or the Windows error of the rename.
DWORD move_aside(HANDLE handle, const std::wstring& path) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  DWORD code = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < MAX_ATTEMPTS && code == ERROR_ALREADY_EXISTS; ++attempt) {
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
      return ERROR_SUCCESS;
    }
    code = GetLastError();
    ++now.LowPart;
  }
  return code;
}

// The failure when an item in the way could not be moved aside: nothing is ever taken over where
// it stands.
FileError not_movable(DWORD code, const std::string& why) {
  return error_from(code, why + " und liess sich nicht beiseiteschieben (in \"<Name>.fremd-...\")");
}

// Opens the folder `path` (its parent trusted and held) as a real folder nobody else can change,
// making it or moving what is in its place aside as prepare_admin_only_folder says. The handle
// stays open without sharing delete, so that the folder cannot be renamed while the preparation
// goes on.
FileError open_admin_folder(const std::wstring& path, Handle& out) {
  // Another preparation of ours (a second job of this program, or another Corvane process) holds
  // the shared folders the same way for a moment: wait for it rather than fail the job. A holder
  // that never lets go fails it, with nothing downloaded.
  const ULONGLONG give_up = GetTickCount64() + SHARED_HOLD_WAIT_MS;
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    Handle h = open_item(path, MOVE_ACCESS, true);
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
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.h, &info)) return error_from(GetLastError(), "nicht lesbar");
    if (win32_access::is_reparse_point(h.h) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // A file or a link where our folder belongs: its name is moved out of the way, what it is
      // or points to stays untouched, and the folder is made on the next round.
      if (const DWORD code = move_aside(h.h, path)) {
        return not_movable(code, win32_access::is_reparse_point(h.h)
                                     ? "ist eine Verknuepfung statt eines Ordners"
                                     : "ist kein Ordner, sondern eine Datei");
      }
      continue;
    }
    if (const AccessCheck check = win32_access::judge_handle(h.h); !check.admins_only) {
      if (const DWORD code = move_aside(h.h, path)) {
        return not_movable(code, "ist nicht nur fuer Administratoren aenderbar (" + check.detail + ")");
      }
      continue;  // made anew, admins-only, on the next round
    }
    out = std::move(h);
    return {};
  }
  return {5u, "wird immer wieder ersetzt"};
}

// Clears the place of the job's own folder inside its trusted parent: a real folder there is an
// earlier job's and goes with what it holds; a file or a link in its place is moved aside as on
// the way there.
FileError clear_job_folder(const std::string& path) {
  const std::wstring wide = widen(path);
  {
    Handle h = open_item(wide, MOVE_ACCESS, true);
    if (!h) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      const bool known = GetFileInformationByHandle(h.h, &info) != FALSE;
      const bool link = win32_access::is_reparse_point(h.h);
      if (link || (known && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        if (const DWORD code = move_aside(h.h, wide)) {
          return not_movable(code, link ? "ist eine Verknuepfung statt eines Ordners"
                                        : "ist kein Ordner, sondern eine Datei");
        }
        return {};
      }
    }
  }
  return remove_tree(path);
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

namespace {
AdminFolderFailure admin_only_folder(const std::string& base, const std::string& path, bool keep) {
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

  const win32_access::BackupRestorePrivileges privileges;
  std::vector<Handle> held;  // every folder on the way, unrenamable until the end
  std::string shown = base;
  for (std::size_t i = 0; i + 1 < parts.size() || (keep && i < parts.size()); ++i) {
    shown = join_path(shown, parts[i]);
    Handle h;
    if (const FileError e = open_admin_folder(widen(shown), h)) return {shown, e};
    held.push_back(std::move(h));
  }
  if (keep) return {};
  shown = join_path(shown, parts.back());
  if (const FileError e = clear_job_folder(shown)) return {shown, e};
  if (const FileError e = make_private(widen(shown), ADMIN_ONLY_SDDL)) return {shown, e};
  Handle made = open_item(widen(shown), READ_CONTROL, false);
  if (!made) return {shown, error_from(GetLastError(), "nicht zu oeffnen")};
  if (const AccessCheck check = win32_access::judge_handle(made.h); !check.admins_only) {
    return {shown, {5u, "ist nicht geschuetzt: " + check.detail}};
  }
  return {};
}

}  // namespace

AdminFolderFailure prepare_admin_only_folder(const std::string& base, const std::string& path) {
  return admin_only_folder(base, path, false);
}

AdminFolderFailure keep_admin_only_folder(const std::string& base, const std::string& path) {
  return admin_only_folder(base, path, true);
}

}  // namespace platform
