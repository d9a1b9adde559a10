// The Start menu shortcut as the daily check reads it: its AppUserModelID through the shell's
// property store (Windows), its existence alone where that store cannot be read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/files.h"
#include "platform/shell_link.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <shobjidl.h>

#include "platform/text.h"
#endif

namespace {

#ifdef _WIN32
// A link to `target` as the installers make it: with `app_id` set through IPropertyStore. False
// when the shell here cannot write the property (then nothing can be read back either).
bool make_link(const std::string& path, const std::string& target, const std::string& app_id) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const CLSID shell_link = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID shell_link_w = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID persist_file = {0x0000010b, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  const IID property_store = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};
  const PROPERTYKEY id_key = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
  IShellLinkW* link = nullptr;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(shell_link, nullptr, CLSCTX_INPROC_SERVER, shell_link_w,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(platform::widen(target).c_str());
    IPropertyStore* store = nullptr;
    bool property = true;
    if (!app_id.empty()) {
      property = false;
      if (SUCCEEDED(link->QueryInterface(property_store, reinterpret_cast<void**>(&store)))) {
        std::wstring id = platform::widen(app_id);
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = VT_LPWSTR;
        v.pwszVal = id.data();
        property = SUCCEEDED(store->SetValue(id_key, v)) && SUCCEEDED(store->Commit());
        store->Release();
      }
    }
    IPersistFile* file = nullptr;
    if (property && SUCCEEDED(link->QueryInterface(persist_file, reinterpret_cast<void**>(&file)))) {
      ok = SUCCEEDED(file->Save(platform::widen(path).c_str(), TRUE));
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return ok;
}
#endif

TEST(ShellLink, ReadsTheShortcutsAppIdOrSaysItCouldNot) {
  test_support::TempDir dir;
  const std::string missing = platform::join_path(dir.path(), "Corvane.lnk");
  EXPECT_FALSE(platform::read_shortcut_app_id(missing).exists);
  EXPECT_FALSE(platform::read_shortcut_app_id(dir.path()).exists) << "a folder is no shortcut";

  const std::string garbage = platform::join_path(dir.path(), "kaputt.lnk");
  std::ofstream(garbage) << "kein Link";
  const auto broken = platform::read_shortcut_app_id(garbage);
  EXPECT_TRUE(broken.exists);
  EXPECT_FALSE(broken.read);

#ifdef _WIN32
  const std::string target = platform::join_path(dir.path(), "corvane.exe");
  std::ofstream(target) << "MZ";
  for (const std::string id : {"Halvorn.Corvane", "Jemand.Anders", ""}) {
    SCOPED_TRACE(id);
    const std::string path = platform::join_path(dir.path(), "link-" + std::to_string(id.size()) + ".lnk");
    if (!make_link(path, target, id)) {
      // Wine's shell link keeps no properties: the daily check then goes by existence alone.
      std::printf("this shell writes no AppUserModelID into a link\n");
      continue;
    }
    const auto read = platform::read_shortcut_app_id(path);
    EXPECT_TRUE(read.exists);
    if (!read.read) {
      std::printf("this shell reads no properties of a link\n");
      continue;
    }
    EXPECT_EQ(read.app_id, id);
  }
#endif
}

}  // namespace
