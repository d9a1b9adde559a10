// The access list is written in SDDL: "P" protects it from inheriting ProgramData's entries (which
// let every user create and change files), and the two entries give full access to the
// Administrators group and to SYSTEM for the folder and everything made in it.
#include <windows.h>
#include <sddl.h>

#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const wchar_t* PRIVATE_FOLDER_SDDL = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

FileError error_from(DWORD code, const char* what) {
  return {static_cast<std::uint32_t>(code), std::string(what) + " (Windows-Fehler " +
                                                std::to_string(code) + ")"};
}

FileError make_private(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_FOLDER_SDDL, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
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

}  // namespace platform
