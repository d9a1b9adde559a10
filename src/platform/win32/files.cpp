// Every listing, and every walk, goes through ntdll, the one interface that opens a name relative
// to an open folder (OBJECT_ATTRIBUTES.RootDirectory): each folder is opened inside the handle of the one above it
// with FILE_OPEN_REPARSE_POINT, so that a link is opened as itself and refused by its attributes,
// listed through its handle (NtQueryDirectoryFile, 64 KiB at a time), and each entry is removed
// relative to that handle. NT names are taken literally: trailing blanks and dots stay. Every entry
// with FILE_ATTRIBUTE_REPARSE_POINT counts as a link.
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <algorithm>
#include <memory>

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

// --- ntdll ---

// Information classes and flags that mingw's headers do not all have.
constexpr int FILE_DIRECTORY_INFORMATION_CLASS = 1;
constexpr int FILE_BASIC_INFORMATION_CLASS = 4;
constexpr int FILE_DISPOSITION_INFORMATION_CLASS = 13;
constexpr int FILE_ATTRIBUTE_TAG_INFORMATION_CLASS = 35;
constexpr int FILE_DISPOSITION_INFORMATION_EX_CLASS = 64;
constexpr ULONG DISPOSITION_DELETE = 0x1;
constexpr ULONG DISPOSITION_POSIX_SEMANTICS = 0x2;
constexpr ULONG DISPOSITION_IGNORE_READONLY_ATTRIBUTE = 0x10;

constexpr NTSTATUS NT_SUCCESS_STATUS = 0;
constexpr NTSTATUS NT_NO_MORE_FILES = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS NT_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS NT_INVALID_INFO_CLASS = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS NT_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS NT_NO_SUCH_FILE = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS NT_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBL);

struct DirectoryInformation {  // FILE_DIRECTORY_INFORMATION
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

struct AttributeTagInformation {  // FILE_ATTRIBUTE_TAG_INFORMATION
  ULONG FileAttributes;
  ULONG ReparseTag;
};

struct BasicInformation {  // FILE_BASIC_INFORMATION
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  ULONG FileAttributes;
};

struct DispositionInformation {  // FILE_DISPOSITION_INFORMATION
  BOOLEAN DeleteFile;
};

struct DispositionInformationEx {  // FILE_DISPOSITION_INFORMATION_EX
  ULONG Flags;
};

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, int, BOOLEAN, PUNICODE_STRING,
                                                BOOLEAN);
using NtFileInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, int);
using NtCloseFn = NTSTATUS(NTAPI*)(HANDLE);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

// ntdll is in every process from its start, loaded from System32 by the system itself; its
// functions are looked up once.
struct Ntdll {
  NtCreateFileFn create_file = nullptr;
  NtQueryDirectoryFileFn query_directory = nullptr;
  NtFileInformationFn query_information = nullptr;
  NtFileInformationFn set_information = nullptr;
  NtCloseFn close = nullptr;
  RtlNtStatusToDosErrorFn to_dos_error = nullptr;
  bool complete = false;
};

template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Ntdll& ntdll() {
  static const Ntdll api = [] {
    Ntdll a;
    const HMODULE module = GetModuleHandleW(L"ntdll.dll");
    if (!module) return a;
    a.create_file = lookup<NtCreateFileFn>(module, "NtCreateFile");
    a.query_directory = lookup<NtQueryDirectoryFileFn>(module, "NtQueryDirectoryFile");
    a.query_information = lookup<NtFileInformationFn>(module, "NtQueryInformationFile");
    a.set_information = lookup<NtFileInformationFn>(module, "NtSetInformationFile");
    a.close = lookup<NtCloseFn>(module, "NtClose");
    a.to_dos_error = lookup<RtlNtStatusToDosErrorFn>(module, "RtlNtStatusToDosError");
    a.complete = a.create_file && a.query_directory && a.query_information && a.set_information &&
                 a.close && a.to_dos_error;
    return a;
  }();
  return api;
}

// The Win32 code of the same meaning, so that "in use" (5, 32) is judged as for any other call.
FileError nt_error(NTSTATUS status) {
  if (status == NT_SUCCESS_STATUS) return {};
  const ULONG code = ntdll().to_dos_error(status);
  return error_from(code == 0 ? ERROR_GEN_FAILURE : code);
}

FileError no_ntdll() { return error_from(ERROR_PROC_NOT_FOUND); }

HANDLE handle_of(const Folder& folder) { return reinterpret_cast<HANDLE>(folder.native()); }

// A name from a listing is one entry of the folder: an empty name would open the folder itself,
// separators would walk elsewhere, and a colon names a stream. None of them comes from a listing.
bool is_plain_name(std::wstring_view name) {
  return !name.empty() && name != L"." && name != L".." && name.size() <= 32767 &&
         name.find_first_of(L"\\/:") == std::wstring_view::npos &&
         name.find(L'\0') == std::wstring_view::npos;
}

constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry `name` of `parent` as itself, never following a link there.
FileError open_relative(const Folder& parent, std::string_view name, ACCESS_MASK access,
                        ULONG options, HANDLE& out) {
  out = nullptr;
  const Ntdll& nt = ntdll();
  if (!nt.complete) return no_ntdll();
  std::wstring wide = widen(name);
  if (!is_plain_name(wide)) return error_from(ERROR_INVALID_NAME);
  UNICODE_STRING object_name;
  object_name.Buffer = wide.data();
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, handle_of(parent),
                             nullptr);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = nt.create_file(
      &out, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, SHARE_ALL, FILE_OPEN,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT,
      nullptr, 0);
  if (status != NT_SUCCESS_STATUS) {
    out = nullptr;
    return nt_error(status);
  }
  return {};
}

void close_handle(HANDLE h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// By the handle itself: a real folder, not a link or other reparse point, not a file.
FileError check_real_folder(HANDLE h) {
  const Ntdll& nt = ntdll();
  ULONG attributes = 0;
  IO_STATUS_BLOCK io{};
  AttributeTagInformation tag{};
  NTSTATUS status =
      nt.query_information(h, &io, &tag, sizeof tag, FILE_ATTRIBUTE_TAG_INFORMATION_CLASS);
  if (status == NT_SUCCESS_STATUS) {
    attributes = tag.FileAttributes;
  } else if (status == NT_INVALID_INFO_CLASS || status == NT_NOT_IMPLEMENTED) {
    BasicInformation basic{};
    status = nt.query_information(h, &io, &basic, sizeof basic, FILE_BASIC_INFORMATION_CLASS);
    if (status != NT_SUCCESS_STATUS) return nt_error(status);
    attributes = basic.FileAttributes;
  } else {
    return nt_error(status);
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return {LINK_REFUSED, "Verknuepfung, wird nicht verfolgt"};
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return error_from(ERROR_DIRECTORY);
  return {};
}

FileError take_if_real_folder(HANDLE h, Folder& out) {
  if (const FileError e = check_real_folder(h)) {
    close_handle(h);
    return e;
  }
  out = Folder(reinterpret_cast<std::intptr_t>(h));
  return {};
}

// Clears FILE_ATTRIBUTE_READONLY through an open handle of the item itself.
FileError clear_readonly_handle(HANDLE h) {
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return last_error();
  if (!(info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return {};
  info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // Zero would mean "leave the attributes as they are".
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  // Zero times mean "unchanged" as well; only the attributes are meant.
  info.CreationTime.QuadPart = info.LastAccessTime.QuadPart = 0;
  info.LastWriteTime.QuadPart = info.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)) return last_error();
  return {};
}

// How a deletion is asked for, from the best this system knows down to the oldest: POSIX
// semantics (the name goes at once, even while others hold the file open with delete sharing) and
// ignoring the read-only attribute (Windows 10 1809), POSIX semantics alone (1607), and the plain
// disposition of every Windows and of Wine. A system that refuses a form is not asked for it again.
enum DispositionLevel : int { POSIX_IGNORE_READONLY = 0, POSIX_ONLY = 1, CLASSIC = 2 };
std::atomic<int> disposition_level{POSIX_IGNORE_READONLY};

NTSTATUS delete_by_handle(HANDLE h) {
  const Ntdll& nt = ntdll();
  IO_STATUS_BLOCK io{};
  for (int level = disposition_level.load(std::memory_order_relaxed); level < CLASSIC; ++level) {
    DispositionInformationEx ex{DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS};
    if (level == POSIX_IGNORE_READONLY) ex.Flags |= DISPOSITION_IGNORE_READONLY_ATTRIBUTE;
    const NTSTATUS status =
        nt.set_information(h, &io, &ex, sizeof ex, FILE_DISPOSITION_INFORMATION_EX_CLASS);
    if (status == NT_INVALID_INFO_CLASS || status == NT_NOT_IMPLEMENTED) {
      disposition_level.store(CLASSIC, std::memory_order_relaxed);
      break;
    }
    if (status == NT_INVALID_PARAMETER && level == POSIX_IGNORE_READONLY) {
      disposition_level.store(POSIX_ONLY, std::memory_order_relaxed);
      continue;
    }
    // A file system without POSIX semantics (FAT, some network shares): the plain form, this once.
    if (status == NT_NOT_SUPPORTED || status == NT_INVALID_PARAMETER) break;
    return status;
  }
  DispositionInformation plain{TRUE};
  return nt.set_information(h, &io, &plain, sizeof plain, FILE_DISPOSITION_INFORMATION_CLASS);
}

}  // namespace

void Folder::close() noexcept {
  if (native_ != INVALID) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = INVALID;
}

FileError open_folder(const std::string& path, Folder& out, bool follow_link) {
  out.close();
  if (!ntdll().complete) return no_ntdll();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(win_path(path).c_str(),
                         FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  return take_if_real_folder(h, out);
}

FileError open_subfolder(const Folder& parent, std::string_view name, Folder& out) {
  out.close();
  HANDLE h = nullptr;
  if (const FileError e = open_relative(parent, name,
                                        FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                        FILE_DIRECTORY_FILE, h)) {
    return e;
  }
  return take_if_real_folder(h, out);
}

FileError list_folder(const Folder& folder, const std::function<void(const DirEntry&)>& fn,
                      bool /*sizes: always in the listing*/) {
  const Ntdll& nt = ntdll();
  if (!nt.complete) return no_ntdll();
  constexpr ULONG BUFFER_BYTES = 64 * 1024;
  // 8-byte aligned, as the entries in it are.
  const auto buffer = std::make_unique<ULONGLONG[]>(BUFFER_BYTES / sizeof(ULONGLONG));
  std::string name(MAX_PATH * 3, '\0');
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        nt.query_directory(handle_of(folder), nullptr, nullptr, nullptr, &io, buffer.get(),
                           BUFFER_BYTES, FILE_DIRECTORY_INFORMATION_CLASS, FALSE, nullptr, restart);
    if (status == NT_NO_MORE_FILES) return {};
    // A drive's root without any entry has not even "." and "..".
    if (status == NT_NO_SUCH_FILE && restart) return {};
    if (status != NT_SUCCESS_STATUS) return nt_error(status);
    if (io.Information == 0) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    for (ULONG at = 0;;) {
      const auto* info = reinterpret_cast<const DirectoryInformation*>(bytes + at);
      const std::wstring_view wide(info->FileName, info->FileNameLength / sizeof(WCHAR));
      if (wide != L"." && wide != L"..") {
        name.resize(name.capacity());
        const int n = wide.empty() ? 0
                                   : WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                                         static_cast<int>(wide.size()), name.data(),
                                                         static_cast<int>(name.size()), nullptr,
                                                         nullptr);
        if (n > 0) {
          name.resize(static_cast<std::size_t>(n));
        } else {
          name = narrow(wide);
        }
        const ULONG attributes = info->FileAttributes;
        DirEntry entry{name, EntryKind::File, 0};
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          entry.kind = EntryKind::Link;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          entry.kind = EntryKind::Directory;
        }
        if (entry.kind != EntryKind::Directory) {
          entry.size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
        }
        fn(entry);
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
      if (at >= io.Information) break;
    }
  }
}

FileError remove_entry(const Folder& parent, std::string_view name, EntryKind /*kind*/) {
  // Opened as itself: a link goes as a link, whatever it points to stays. No folder or file flag:
  // the entry is removed for what it is now, not for what the listing said.
  HANDLE h = nullptr;
  if (const FileError e = open_relative(parent, name, DELETE, 0, h)) return e;
  const NTSTATUS status = delete_by_handle(h);
  close_handle(h);
  return nt_error(status);
}

FileError clear_readonly_entry(const Folder& parent, std::string_view name) {
  HANDLE h = nullptr;
  if (const FileError e = open_relative(parent, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                        0, h)) {
    return e;
  }
  const FileError result = clear_readonly_handle(h);
  close_handle(h);
  return result;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string p;
  p.reserve(dir.size() + 1 + name.size());
  p.append(dir);
  if (p.empty() || (p.back() != '\\' && p.back() != '/')) p.push_back('\\');
  p.append(name);
  return p;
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
  const FileError result = clear_readonly_handle(h);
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

namespace {

// The record file's own open: the entry itself, never a link's target (refused by its attributes).
FileError open_record(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                      HANDLE& out) {
  out = CreateFileW(win_path(path).c_str(), access, share, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (out == INVALID_HANDLE_VALUE) return last_error();
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(out, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    return {LINK_REFUSED, "Verknuepfung, wird nicht verfolgt"};
  }
  return {};
}


}  // namespace

FileError append_to_file(const std::string& path, std::string_view bytes) {
  HANDLE h = INVALID_HANDLE_VALUE;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end as a whole.
  if (FileError e = open_record(path, FILE_APPEND_DATA | SYNCHRONIZE, SHARE_ALL, OPEN_ALWAYS, h)) {
    return e;
  }
  FileError result;
  DWORD written = 0;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    result = last_error();
  } else if (written != bytes.size()) {
    result = error_from(ERROR_DISK_FULL);
  }
  CloseHandle(h);
  return result;
}

FileError read_last_byte(const std::string& path, std::string& out) {
  out.clear();
  HANDLE h = INVALID_HANDLE_VALUE;
  if (FileError e = open_record(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING, h)) return e;
  FileError result;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    result = last_error();
  } else if (size.QuadPart > 0) {
    LARGE_INTEGER at{};
    at.QuadPart = size.QuadPart - 1;
    char c = 0;
    DWORD n = 0;
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !ReadFile(h, &c, 1, &n, nullptr)) {
      result = last_error();
    } else if (n == 1) {
      out.assign(1, c);
    }
  }
  CloseHandle(h);
  return result;
}

FileError file_size(const std::string& path, std::uint64_t& out) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win_path(path).c_str(), GetFileExInfoStandard, &data)) {
    return last_error();
  }
  out = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return {};
}

FileError replace_file(const std::string& source, const std::string& target) {
  if (!MoveFileExW(win_path(source).c_str(), win_path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the handle releases its lock.
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

FileError lock_file(const std::string& path, FileLock& out) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (FileError e = open_record(path, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, OPEN_ALWAYS, h)) {
    return e;
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    const FileError e = last_error();
    CloseHandle(h);
    return e;
  }
  out = FileLock();
  out.native_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

}  // namespace platform

namespace platform {

namespace {

FileError too_large(std::uint64_t max_bytes) {
  return {FILE_TOO_LARGE, "Die Datei ist groesser als " + std::to_string(max_bytes) + " Bytes."};
}

FileError write_all(HANDLE h, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, data, chunk, &n, nullptr)) return last_error();
    if (n == 0) return error_from(ERROR_WRITE_FAULT);
    data += n;
    size -= n;
  }
  return {};
}

}  // namespace

FileError read_file(const std::string& path, std::string& out, std::uint64_t max_bytes,
                    LastLink last) {
  out.clear();
  HANDLE h = INVALID_HANDLE_VALUE;
  // Shared for deleting too: a writer that puts a new file in its place (replace_file) is not
  // refused because this one is reading the old.
  if (last == LastLink::Refuse) {
    if (FileError e = open_record(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING, h)) return e;
  } else {
    h = CreateFileW(win_path(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
  }
  FileError result;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    result = last_error();
  } else if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    result = too_large(max_bytes);
  } else {
    // The size is a hint: a file that grows meanwhile is still read to its end, within the limit.
    out.reserve(static_cast<std::size_t>(size.QuadPart));
    std::unique_ptr<char[]> buf(new char[65536]);
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(h, buf.get(), 65536, &n, nullptr)) {
        result = last_error();
        break;
      }
      if (n == 0) break;
      if (out.size() + n > max_bytes) {
        result = too_large(max_bytes);
        break;
      }
      out.append(buf.get(), n);
    }
  }
  CloseHandle(h);
  if (result) out.clear();
  return result;
}

FileError write_file(const std::string& path, std::string_view bytes, WriteMode mode) {
  if (mode == WriteMode::Replace) {
    OutputFile file;
    if (FileError e = file.open(path)) return e;
    if (FileError e = file.write(bytes.data(), bytes.size())) return e;
    return file.close();
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  if (FileError e = open_record(path, GENERIC_WRITE, 0, CREATE_NEW, h)) return e;
  FileError result = write_all(h, bytes.data(), bytes.size());
  if (!result && !FlushFileBuffers(h)) result = last_error();
  if (!CloseHandle(h) && !result) result = last_error();
  return result;
}

bool is_regular_file(const std::string& path) {
  // Opened, not asked for its attributes: those would be a link's own, and the question is what
  // the program would start or read there.
  HANDLE h = CreateFileW(win_path(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool file = GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return file;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = INVALID;
  }
  return *this;
}

FileError OutputFile::open(const std::string& path) {
  close();
  // Readers may look in while it is written; nobody else writes to it meanwhile.
  HANDLE h = CreateFileW(win_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  native_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

FileError OutputFile::write(const char* data, std::size_t size) {
  if (!is_open()) return error_from(ERROR_INVALID_HANDLE);
  return write_all(reinterpret_cast<HANDLE>(native_), data, size);
}

FileError OutputFile::close() {
  if (!is_open()) return {};
  HANDLE h = reinterpret_cast<HANDLE>(native_);
  native_ = INVALID;
  return CloseHandle(h) ? FileError{} : last_error();
}

}  // namespace platform
