#include "gui/win32/shell_dialogs.h"

#include <commdlg.h>

#include <algorithm>

#include "platform/text.h"

namespace gui::win32 {
namespace {

std::wstring W(std::string_view s) { return platform::widen(s); }

}  // namespace

std::optional<std::string> save_file_dialog(HWND owner, const SaveFileRequest& request) {
  std::wstring filter;
  for (const auto& t : request.file_types) {
    filter += W(t.name);
    filter += L'\0';
    filter += W(t.pattern);
    filter += L'\0';
  }
  filter += L'\0';
  std::wstring file(32768, L'\0');
  const std::wstring initial = W(request.initial_file);
  std::copy(initial.begin(), initial.end(), file.begin());
  std::wstring ext = W(request.default_extension);
  if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
  const std::wstring title = W(request.title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  const std::wstring folder = W(request.initial_folder);
  if (!folder.empty()) ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrDefExt = ext.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
              OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&ofn)) return std::nullopt;
  return platform::narrow(file.c_str());
}

bool put_on_clipboard(HWND owner, const std::string& text) {
  const std::wstring t = W(text);
  if (!OpenClipboard(owner)) return false;
  bool ok = false;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(wchar_t))) {
    if (void* p = GlobalLock(mem)) {
      std::copy(t.c_str(), t.c_str() + t.size() + 1, static_cast<wchar_t*>(p));
      GlobalUnlock(mem);
      // The clipboard owns the memory once it took it.
      ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    if (!ok) GlobalFree(mem);
  }
  CloseClipboard();
  return ok;
}

}  // namespace gui::win32
