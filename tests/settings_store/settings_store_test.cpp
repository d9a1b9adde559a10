// The settings store against the real registry under Wine (HKCU\Software\Halvorn\Corvane of the test
// prefix) and the file-based stand-in natively. The stored text is checked as raw text: other
// processes (the scheduled silent check) and earlier runs read it byte for byte.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/registry.h"
#include "settings_store/settings_store.h"
#include "support/test_support.h"

namespace {

using List = std::vector<std::string>;

#ifdef _WIN32
// The prefix's real key: each test starts without it, and the key is put back as it was found
// afterwards. The store's key holds values only, so values are all there is to keep.
class SettingsKey {
 public:
  SettingsKey() {
    // The key is copied into saved_ first and deleted last, so a test starts from a missing key
    // while the values found here stay in memory until the destructor writes them back.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      // Engaged before the values are counted: a key that exists without values leaves an empty
      // vector, which the destructor tells apart from no key at all.
      saved_.emplace();
      DWORD count = 0, max_name = 0, max_data = 0;
      RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                       &max_name, &max_data, nullptr, nullptr);
      for (DWORD i = 0; i < count; ++i) {
        Value v;
        // RegQueryInfoKeyW reports the longest name in characters without its terminator, while
        // RegEnumValueW needs room for it, hence the extra one. With "DarkMode" as the longest
        // name, max_name is 8 and the buffer holds 9.
        v.name.resize(max_name + 1);
        v.data.resize(max_data);
        // Both lengths are in-out arguments: RegEnumValueW replaces the capacity with the length
        // it used, so they are set afresh for each value.
        DWORD name_len = max_name + 1, data_len = max_data;
        if (RegEnumValueW(key, i, v.name.data(), &name_len, nullptr, &v.type, v.data.data(),
                          &data_len) != ERROR_SUCCESS) {
          continue;
        }
        // On return the length leaves out the terminator, so this cuts both the terminator and the
        // unused rest of the buffer. The data is cut to its length in bytes.
        v.name.resize(name_len);
        v.data.resize(data_len);
        saved_->push_back(std::move(v));
      }
      RegCloseKey(key);
    }
    remove();
  }
  ~SettingsKey() {
    // What the test wrote goes first, otherwise its values would remain beside the restored ones.
    // If there was no key at the start, this is the whole of the cleanup.
    remove();
    if (!saved_) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return;
    }
    for (const Value& v : *saved_) {
      // Type and bytes go back unconverted, so a value of a type the store itself does not write
      // is restored in the same form.
      RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                     static_cast<DWORD>(v.data.size()));
    }
    RegCloseKey(key);
  }
  // A copy would run the destructor a second time and delete the key while the other object still
  // relies on it.
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  bool exists() const {
    // Opening, unlike RegCreateKeyExW, never creates the key, so asking does not alter the answer.
    // Any failure to open counts as absent.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  // A hand-edited value of another registry type.
  void put_typed(const wchar_t* name, DWORD type, const void* data, DWORD size) const {
    HKEY key = nullptr;
    // Creates the key when it is absent, which is how the constructor leaves it. A failing
    // ASSERT_EQ returns from this helper only: the unopened handle is not used, and the calling
    // test runs on with the failure recorded.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  static constexpr const wchar_t* KEY = L"Software\\Halvorn\\Corvane";
  struct Value {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  static void remove() { RegDeleteTreeW(HKEY_CURRENT_USER, KEY); }
  // Empty means the key did not exist and must not be created again; an empty vector means it
  // existed without values.
  std::optional<std::vector<Value>> saved_;
};
#else
// A stand-in registry of its own per test.
class SettingsKey {
 public:
  // dir_ is a member and therefore constructed before this body runs, so its path is ready. In the
  // destructor the order is reversed: the variable is reset before dir_ is destroyed.
  SettingsKey() { platform::set_env("CORVANE_REGISTRY_DIR", dir_.path()); }
  ~SettingsKey() { platform::set_env("CORVANE_REGISTRY_DIR", ""); }
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // Stricter than the key alone: reading must not leave even a parent folder behind.
  bool exists() const { return !std::filesystem::is_empty(dir_.path()); }

 private:
  test_support::TempDir dir_;
};
#endif

// GoogleTest builds a new fixture object for each test, so key_ is set up before and torn down
// after every single one. raw and put_raw go through the platform layer instead of the store,
// which lets a test see or plant text without the store's own parsing and encoding.
class SettingsStore : public testing::Test {
 protected:
  static std::optional<std::string> raw(const std::string& name) {
    return platform::registry_read_string(platform::RegistryRoot::CurrentUser,
                                          settings_store::REG_PATH, name);
  }
  static void put_raw(const std::string& name, const std::string& text) {
    platform::registry_write_string(platform::RegistryRoot::CurrentUser, settings_store::REG_PATH,
                                    name, text);
  }
  SettingsKey key_;
};

// Ties a getter and a setter to the value name they are expected to use. The name is spelled out
// here independently of the store, so a pair that agrees on a wrong name still fails against raw.
struct ListAccess {
  const char* value_name;
  std::function<List()> get;
  std::function<void(const List&)> save;
};
const std::vector<ListAccess>& list_accessors() {
  namespace s = settings_store;
  static const std::vector<ListAccess> all = {
      {"WingetExcludedIds", s::get_excluded_winget_ids, s::save_excluded_winget_ids},
      {"WingetExcludedSources", s::get_excluded_winget_sources, s::save_excluded_winget_sources},
      {"WingetManualUpdateIds", s::get_manual_update_ids, s::save_manual_update_ids},
      {"WindowsExcludedKbs", s::get_excluded_windows_kbs, s::save_excluded_windows_kbs},
  };
  return all;
}

struct SwitchAccess {
  const char* value_name;
  std::function<bool()> get;
  std::function<void(bool)> save;
};
// EachSettingLivesInItsOwnValue addresses the entries by index 0 and 1, so it needs at least two,
// and one added behind them is not covered by that test.
const std::vector<SwitchAccess>& switch_accessors() {
  namespace s = settings_store;
  static const std::vector<SwitchAccess> all = {
      {"CreateRestorePoint", s::get_create_restore_point, s::save_create_restore_point},
      {"DarkMode", s::get_dark_mode, s::save_dark_mode},
  };
  return all;
}

struct TextAccess {
  const char* value_name;
  // The optional keeps "no value" apart from a text; the list and switch getters give an empty
  // list or false instead.
  std::function<std::optional<std::string>()> get;
  std::function<void(const std::string&)> save;
};
const std::vector<TextAccess>& text_accessors() {
  namespace s = settings_store;
  static const std::vector<TextAccess> all = {
      {"WindowGeometry", s::get_saved_geometry, s::save_geometry},
      {"SkippedUpdateVersion", s::get_skipped_update_version, s::save_skipped_update_version},
  };
  return all;
}

TEST_F(SettingsStore, WithoutTheKeyEveryGetterGivesItsDefaultAndCreatesNothing) {
  // Must hold first, otherwise the same check at the end could not show that the getters created
  // nothing.
  ASSERT_FALSE(key_.exists());
  for (const auto& a : list_accessors()) EXPECT_EQ(a.get(), List{}) << a.value_name;
  for (const auto& a : switch_accessors()) EXPECT_FALSE(a.get()) << a.value_name;
  for (const auto& a : text_accessors()) EXPECT_EQ(a.get(), std::nullopt) << a.value_name;
  // The list getter turns a missing value into an empty list; the read beneath it has to report
  // the absence itself.
  EXPECT_EQ(settings_store::_read_value("WingetExcludedIds"), std::nullopt);
  EXPECT_FALSE(key_.exists());
}

// The silent check and the window find each setting under its name only: a setter and a getter
// that disagree, or two settings sharing a value, would lose it.
TEST_F(SettingsStore, EachSettingLivesInItsOwnValue) {
  // All lists and texts are saved before the first one is read. If two shared a value, the later
  // save would replace the earlier text, and since each text contains its own value name the
  // comparison would show it.
  for (const auto& a : list_accessors()) a.save({a.value_name});
  for (const auto& a : text_accessors()) a.save(std::string("text of ") + a.value_name);
  for (const auto& a : list_accessors()) {
    EXPECT_EQ(raw(a.value_name), "[\"" + std::string(a.value_name) + "\"]");
    EXPECT_EQ(a.get(), List{a.value_name});
  }
  for (const auto& a : text_accessors()) {
    EXPECT_EQ(raw(a.value_name), std::string("text of ") + a.value_name);
    EXPECT_EQ(a.get(), std::string("text of ") + a.value_name);
  }
  // A switch has only two states, so the two always get opposite ones: with a shared value the
  // second save would decide both. The second round swaps them, which also catches a getter that
  // gives a constant.
  for (bool first_on : {true, false}) {
    switch_accessors()[0].save(first_on);
    switch_accessors()[1].save(!first_on);
    EXPECT_EQ(raw(switch_accessors()[0].value_name), first_on ? "1" : "0");
    EXPECT_EQ(raw(switch_accessors()[1].value_name), first_on ? "0" : "1");
    EXPECT_EQ(switch_accessors()[0].get(), first_on);
    EXPECT_EQ(switch_accessors()[1].get(), !first_on);
  }
}

// One round trip: the list handed to the writer, the exact text expected in the registry, and the
// list the getter makes of that text.
struct EncodingCase {
  const char* name;
  List saved;
  std::string stored;
  List read_back;
};

TEST_F(SettingsStore, ListsAreStoredDistinctSortedByCodePointAndInAscii) {
  // Sorting and duplicate removal are case-sensitive: of the six elements in the second case four
  // remain, and "Git.Git" comes first because G (0x47) is below a (0x61). In json_escapes, 0x01
  // and 0x1f are escaped, while 0x7f and the slash are stored as they are.
  const EncodingCase cases[] = {
      {"empty", {}, "[]", {}},
      {"duplicates_unsorted_case_kept",
       {"b", "Git.Git", "a", "b", "git.git", "a"},
       R"(["Git.Git", "a", "b", "git.git"])",
       {"Git.Git", "a", "b", "git.git"}},
      {"empty_element", {"", "x", ""}, R"(["", "x"])", {"", "x"}},
      {"non_ascii", {"Größe"}, R"(["Gr\u00f6\u00dfe"])", {"Größe"}},
      {"non_bmp_as_surrogate_pair", {"😀 x"}, R"(["\ud83d\ude00 x"])", {"😀 x"}},
      // U+FF21 before U+1F600: code points, not UTF-16 code units (D83D would sort first).
      {"code_point_order",
       {"😀", "\uFF21", "é", "z", "Z"},
       R"(["Z", "z", "\u00e9", "\uff21", "\ud83d\ude00"])",
       {"Z", "z", "é", "\uFF21", "😀"}},
      {"json_escapes",
       {"tab\there", "quote\"back\\slash", "nl\nline", "ctl\x01\x1f", "slash/kept", "del\x7f"},
       "[\"ctl\\u0001\\u001f\", \"del\x7f\", \"nl\\nline\", \"quote\\\"back\\\\slash\", "
       "\"slash/kept\", \"tab\\there\"]",
       {"ctl\x01\x1f", "del\x7f", "nl\nline", "quote\"back\\slash", "slash/kept", "tab\there"}},
      // Repaired before the duplicates go: both become the same text.
      {"ill_formed_utf8", {"a\xff" "b", "a\xfe" "b"}, R"(["a\ufffdb"])", {"a\uFFFDb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_store::_write_json_list("WingetExcludedIds", c.saved);
    EXPECT_EQ(raw("WingetExcludedIds"), c.stored);
    EXPECT_EQ(settings_store::get_excluded_winget_ids(), c.read_back);
  }
}

TEST_F(SettingsStore, ReadingAcceptsAnyArrayAndGivesAnEmptyListForAnythingElse) {
  // Reading neither sorts nor removes duplicates, unlike saving: "b", "a", "b" comes back as it
  // stands. 18446744073709551615 is the largest unsigned 64-bit integer and must keep every digit,
  // whereas 2e3 is skipped like 1.5 although its value is whole. The letters KB go only from the
  // start and only before digits, so "kb 890830" becomes "890830" but "KBX1" and "0f3b-KB1" stay.
  const struct {
    const char* name;
    std::string stored;
    List list;
  } cases[] = {
      {"empty_text", "", {}},
      {"not_json", "not json", {}},
      {"truncated", R"(["a", )", {}},
      {"text_after_the_array", R"(["a"] x)", {}},
      {"object", R"({"a": ["b"]})", {}},
      {"string", R"("Git.Git")", {}},
      {"number", "42", {}},
      {"null", "null", {}},
      {"any_spacing_stored_order_kept", "[\n \"b\" ,\t\"a\",\"b\"]", {"b", "a", "b"}},
      {"integers_as_digits", R"([5034441, -7, 0, 18446744073709551615, "X1"])",
       {"5034441", "-7", "0", "18446744073709551615", "X1"}},
      // Saved before the letters were dropped on adding: read as the scan's keys.
      {"kb_letters_dropped", R"(["KB5048652", "kb 890830", "KB", "KBX1", "0f3b-KB1"])",
       {"5048652", "890830", "KB", "KBX1", "0f3b-KB1"}},
      {"other_elements_skipped", R"([true, null, 1.5, 2e3, ["x"], {"y": 1}, "kept"])", {"kept"}},
      {"escapes_decoded", R"(["\u00e4\ud83d\ude00", "\"\\\/", "ä"])", {"ä😀", "\"\\/", "ä"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted past the store, because its own writer produces only well-formed, sorted arrays of
    // strings.
    put_raw("WindowsExcludedKbs", c.stored);
    EXPECT_EQ(settings_store::get_excluded_windows_kbs(), c.list);
    // A value the store cannot read stays as it is until the list is saved again.
    EXPECT_EQ(raw("WindowsExcludedKbs"), c.stored);
  }
}

TEST_F(SettingsStore, SwitchesAreOnForExactlyOneOnly) {
  // " 1", "1 " and "1\n" rule out trimming, and "01" rules out reading the text as a number.
  const struct {
    std::string stored;
    bool on;
  } cases[] = {{"1", true},   {"0", false},  {"", false},   {"yes", false}, {"true", false},
               {" 1", false}, {"1 ", false}, {"01", false}, {"1\n", false}};
  for (const auto& c : cases) {
    for (const auto& a : switch_accessors()) {
      put_raw(a.value_name, c.stored);
      EXPECT_EQ(a.get(), c.on) << a.value_name << " = \"" << c.stored << "\"";
    }
  }
}

TEST_F(SettingsStore, TextsAreStoredUncheckedAndReadAsNoValueWhenEmpty) {
  for (const auto& a : text_accessors()) {
    SCOPED_TRACE(a.value_name);
    // The consumers validate; the store keeps what it is given.
    for (const std::string text : {"980x720+-5-0", "not a size", " ", "1.98 – Größe"}) {
      a.save(text);
      EXPECT_EQ(raw(a.value_name), text);
      EXPECT_EQ(a.get(), text);
    }
    // An empty text is still written, so the value exists and raw gives "" where the getter
    // reports no value.
    a.save("");
    EXPECT_EQ(raw(a.value_name), "");
    EXPECT_EQ(a.get(), std::nullopt);
  }
}

#ifdef _WIN32
// A hand-edited value of a type the program never writes counts as missing; an expandable string
// is still text, unexpanded.
TEST_F(SettingsStore, ValuesOfAnotherRegistryTypeReadAsMissing) {
  // The number 1 would mean "on" if the type were ignored, so a result of false shows that the
  // type decides.
  const DWORD one = 1;
  key_.put_typed(L"DarkMode", REG_DWORD, &one, sizeof one);
  EXPECT_FALSE(settings_store::get_dark_mode());
  EXPECT_EQ(settings_store::_read_value("DarkMode"), std::nullopt);

  const char bytes[] = "[\"a\"]";
  // The size leaves out the terminator, so exactly the five bytes of ["a"] are stored: a valid
  // list, had they been taken as text.
  key_.put_typed(L"WingetExcludedIds", REG_BINARY, bytes, sizeof bytes - 1);
  EXPECT_EQ(settings_store::get_excluded_winget_ids(), List{});

  const wchar_t expandable[] = L"%TEMP%\\x";
  // The size is in bytes and includes the terminator, as the registry expects for strings: nine
  // wide characters, 18 bytes.
  key_.put_typed(L"SkippedUpdateVersion", REG_EXPAND_SZ, expandable, sizeof expandable);
  EXPECT_EQ(settings_store::get_skipped_update_version(), "%TEMP%\\x");
}
#endif

}  // namespace
