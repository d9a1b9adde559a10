// Listings with FindFirstFileExW: the basic information level without short names and large
// fetches, so that one call returns many entries together with their sizes and attributes and no
// file is opened. Every entry with FILE_ATTRIBUTE_REPARSE_POINT counts as a link.
#include <windows.h>
#include <shellapi.h>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/system_message.h"

namespace platform {
namespace {

using win32::system_message;

FileError error_from(DWORD code) {
  if (code == ERROR_SUCCESS) return {};
  std::string text = "Windows-Fehler " + std::to_string(code);
  const std::string detail = system_message(code);
  if (!detail.empty()) text += ": " + detail;
  return {static_cast<std::uint32_t>(code), std::move(text)};
}

FileError last_error() { return error_from(GetLastError()); }

// Every absolute path goes to the system in the \\?\ form, which it takes literally. Without it,
// paths past MAX_PATH fail (deep trees in temporary folders are common), and the system strips
// trailing dots and blanks from each part: "x " would be read as "x", so that a folder whose name
// ends in a blank could lead the listing into a sibling "x" that is a junction to anywhere.
std::wstring win_path(const std::string& path) {
  std::wstring w = widen(path);
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  for (auto& c : w) {
    if (c == L'/') c = L'\\';
  }
  const bool drive = w.size() >= 3 && w[1] == L':' && w[2] == L'\\';
  const bool unc = w.size() > 2 && w[0] == L'\\' && w[1] == L'\\';
  if (!drive && !unc) return w;  // relative: left to the system's rules
  // The literal form knows no "." or ".." and no doubled separators: those come only from the
  // folders a caller names, never from listings, and are resolved the usual way first.
  const bool dots = w.find(L"\\.\\") != std::wstring::npos || w.find(L"\\..\\") != std::wstring::npos ||
                    w.ends_with(L"\\.") || w.ends_with(L"\\..") ||
                    w.find(L"\\\\", unc ? 2 : 0) != std::wstring::npos;
  if (dots) {
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return w;
    full.resize(n);
    return win_path(narrow(full));
  }
  if (drive) return L"\\\\?\\" + w;
  return L"\\\\?\\UNC\\" + w.substr(2);
}

// UTF-16 to UTF-8 into a buffer that is kept between entries, so a listing allocates nothing per
// entry once the buffer has grown.
void narrow_into(const wchar_t* text, std::string& out) {
  const int length = static_cast<int>(wcslen(text));
  if (length == 0) {
    out.clear();
    return;
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), static_cast<int>(out.size()),
                              nullptr, nullptr);
  if (n == 0) {
    out = narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
    return;
  }
  out.resize(static_cast<std::size_t>(n));
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p.append(dir);
  if (p.empty() || (p.back() != '\\' && p.back() != '/')) p.push_back('\\');
  p.append(name);
  return p;
}

FileError list_directory(const std::string& path, const std::function<void(const DirEntry&)>& fn,
                         const ListOptions& options) {
  std::wstring pattern = win_path(path);
  if (!options.follow_path_link) {
    // FindFirstFileExW would list a junction's target. This narrows the time in which a folder can
    // be swapped for a link after its parent was listed; it cannot close it.
    const DWORD attributes = GetFileAttributesW(pattern.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return error_from(ERROR_CANT_ACCESS_FILE);
  }
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A drive's root without any entry has not even "." and "..".
    return code == ERROR_FILE_NOT_FOUND ? FileError{} : error_from(code);
  }
  std::string name(MAX_PATH * 3, '\0');
  FileError result;
  do {
    const wchar_t* n = data.cFileName;
    if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
    name.resize(name.capacity());
    narrow_into(n, name);
    const DWORD attributes = data.dwFileAttributes;
    DirEntry entry{name, EntryKind::File, 0};
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.kind = EntryKind::Link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = EntryKind::Directory;
    }
    if (entry.kind != EntryKind::Directory) {
      entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    fn(entry);
  } while (FindNextFileW(find, &data));
  const DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) result = error_from(code);
  FindClose(find);
  return result;
}

bool is_real_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileError remove_file(const std::string& path) {
  const std::wstring p = win_path(path);
  if (DeleteFileW(p.c_str())) return {};
  const DWORD code = GetLastError();
  // A link to a folder (junction or directory symbolic link) is a folder to the system: removing
  // that folder removes the link alone.
  if (code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return RemoveDirectoryW(p.c_str()) ? FileError{} : last_error();
    }
  }
  return error_from(code);
}

FileError remove_directory(const std::string& path) {
  return RemoveDirectoryW(win_path(path).c_str()) ? FileError{} : last_error();
}

FileError clear_readonly(const std::string& path) {
  // Opened as the item itself: SetFileAttributesW on a link could change its target instead.
  HANDLE h = CreateFileW(win_path(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  FILE_BASIC_INFO info{};
  FileError result;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    result = last_error();
  } else if (info.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Zero would mean "leave the attributes as they are".
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Zero times mean "unchanged" as well; only the attributes are meant.
    info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) result = last_error();
  }
  CloseHandle(h);
  return result;
}

std::string absolute_path(const std::string& path) {
  const std::wstring p = widen(path);
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n + 1);
  }
  return path;
}

std::string final_path(const std::string& path) {
  // No access asked: the item is only named, so that neither sharing nor rights stand in the way.
  HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return absolute_path(path);
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n < buffer.size()) break;
    buffer.resize(n + 1);
  }
  CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return absolute_path(path);
  std::wstring_view result(buffer.data(), n);
  // The answer comes in the long form: "\\?\C:\..." or "\\?\UNC\server\share\...".
  if (result.substr(0, 8) == L"\\\\?\\UNC\\") return "\\" + narrow(result.substr(7));
  if (result.substr(0, 4) == L"\\\\?\\") return narrow(result.substr(4));
  return narrow(result);
}

std::string fold_case(std::string_view text) {
  const std::wstring w = widen(text);
  if (w.empty()) return {};
  std::wstring out(w.size(), L'\0');
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.data(),
                              static_cast<int>(w.size()), out.data(), static_cast<int>(out.size()),
                              nullptr, nullptr, 0);
  if (n <= 0) return std::string(text);
  out.resize(static_cast<std::size_t>(n));
  return narrow(out);
}

RecycleBinInfo query_recycle_bin() {
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  const HRESULT hr = SHQueryRecycleBinW(nullptr, &info);
  return {static_cast<long>(hr), hr == S_OK ? info.i64Size : 0};
}

long empty_recycle_bin(unsigned flags) {
  return static_cast<long>(SHEmptyRecycleBinW(nullptr, nullptr, flags));
}

}  // namespace platform
