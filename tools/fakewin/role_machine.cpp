// machine.exe: sets up the simulated PC's machine itself from the scenario's "machine" section:
// registry values (the Windows release, Office's Click-to-Run configuration, address policies),
// files and folders with contents of a given size (the cleanup targets), and copies of fakewin
// under an outside program's name at the place the program looks for it (dcu-cli.exe,
// OfficeC2RClient.exe). scripts/run and the end-to-end test run it once inside the prefix before
// the program starts.
//
//   "machine": {
//     "registry": [{"key": "HKLM\\SOFTWARE\\...", "name": "DisplayVersion", "sz": "22H2"},
//                  {"key": "HKLM\\SOFTWARE\\...", "name": "UBR", "dword": 4529}],
//     "files":    [{"path": "%TEMP%\\setup.log", "size": 1048576}],
//     "folders":  [{"path": "%TEMP%\\old-installer", "files": 20, "size": 50000}],
//     "copies":   {"C:\\Program Files\\Dell\\CommandUpdate\\dcu-cli.exe": "dcu-cli"},
//     "remove":   ["%LOCALAPPDATA%\\Microsoft\\WindowsApps\\winget.exe"]
//   }
//
// Paths and values may hold %VARIABLE% (expanded as Windows does) and "{http}", replaced by the
// variable FAKEWIN_HTTP (the base address of a local web server the caller started). A "folders"
// entry holds `files` files of `size` bytes each; "remove" deletes files the prefix set up (an outside
// program that this PC lacks). The POSIX build sets up files and copies only.
#include <cstdint>
#include <filesystem>
#include <string>

#include "env.h"
#include "output.h"
#include "roles.h"
#include "scenario.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>

#include "process.h"
#endif

namespace {

std::string expand(std::string text) {
    const std::string http = env_var("FAKEWIN_HTTP").value_or("http://127.0.0.1:9");
    for (auto at = text.find("{http}"); at != std::string::npos; at = text.find("{http}", at + http.size())) {
        text.replace(at, 6, http);
    }
#ifdef _WIN32
    const std::wstring wide = wide_from_utf8(text);
    const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::wstring out(n, L'\0');
    ExpandEnvironmentStringsW(wide.c_str(), out.data(), n);
    out.resize(n - 1);
    return utf8_from_wide(out);
#else
    return text;
#endif
}

std::filesystem::path native_path(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(wide_from_utf8(utf8));
#else
    return std::filesystem::path(utf8);
#endif
}

std::string string_field(const nlohmann::json& entry, const char* key, const char* where) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) fail(setup_error_exit, std::string("scenario machine.") + where + ": \"" + key + "\" must be a string");
    return expand(it->get<std::string>());
}

std::uint64_t number_field(const nlohmann::json& entry, const char* key, const char* where) {
    const auto it = entry.find(key);
    if (it == entry.end()) return 0;
    if (!it->is_number_unsigned()) fail(setup_error_exit, std::string("scenario machine.") + where + ": \"" + key + "\" must be a number");
    return it->get<std::uint64_t>();
}

void write_sized_file(const std::filesystem::path& path, std::uint64_t size) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(path.c_str(), L"wb");
#else
    f = std::fopen(path.c_str(), "wb");
#endif
    if (!f) fail(setup_error_exit, "machine: cannot write " + path.string());
    static const std::string block(65536, 'x');
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        std::fwrite(block.data(), 1, n, f);
        left -= n;
    }
    std::fclose(f);
}

#ifdef _WIN32
void set_registry_value(const nlohmann::json& entry) {
    std::string key = string_field(entry, "key", "registry");
    HKEY root = nullptr;
    for (const auto& [prefix, handle] : {std::pair<const char*, HKEY>{"HKLM\\", HKEY_LOCAL_MACHINE},
                                         {"HKCU\\", HKEY_CURRENT_USER}}) {
        if (key.rfind(prefix, 0) == 0) {
            root = handle;
            key = key.substr(std::string(prefix).size());
        }
    }
    if (!root) fail(setup_error_exit, "scenario machine.registry: key must start with HKLM\\ or HKCU\\");
    const std::wstring name = wide_from_utf8(string_field(entry, "name", "registry"));
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, wide_from_utf8(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &k, nullptr) != ERROR_SUCCESS) {
        fail(setup_error_exit, "machine: cannot create the key " + key);
    }
    LSTATUS status = ERROR_INVALID_PARAMETER;
    if (entry.contains("sz")) {
        const std::wstring v = wide_from_utf8(string_field(entry, "sz", "registry"));
        status = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    } else if (entry.contains("dword")) {
        const DWORD v = static_cast<DWORD>(number_field(entry, "dword", "registry"));
        status = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    RegCloseKey(k);
    if (status != ERROR_SUCCESS) fail(setup_error_exit, "machine: cannot set " + key + " (needs \"sz\" or \"dword\")");
}
#endif

std::filesystem::path own_file(const Call& call) {
#ifdef _WIN32
    (void)call;
    return std::filesystem::path(own_executable());
#else
    (void)call;
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

std::uint32_t run_machine(const Call& call) {
    const nlohmann::json& found = scenario_section("machine");
    if (found.is_null()) return 0;
    if (!found.is_object()) fail(setup_error_exit, "scenario machine must be an object");
    for (const auto& [key, value] : found.items()) {
        if (key != "registry" && key != "files" && key != "folders" && key != "copies" && key != "remove") {
            fail(setup_error_exit, "scenario machine: unknown key \"" + key + "\"");
        }
    }
#ifdef _WIN32
    for (const auto& entry : found.value("registry", nlohmann::json::array())) set_registry_value(entry);
#endif
    for (const auto& entry : found.value("files", nlohmann::json::array())) {
        write_sized_file(native_path(string_field(entry, "path", "files")), number_field(entry, "size", "files"));
    }
    for (const auto& entry : found.value("folders", nlohmann::json::array())) {
        const std::filesystem::path folder = native_path(string_field(entry, "path", "folders"));
        const std::uint64_t count = number_field(entry, "files", "folders");
        const std::uint64_t size = number_field(entry, "size", "folders");
        for (std::uint64_t i = 1; i <= count; ++i) {
            write_sized_file(folder / ("file" + std::to_string(i) + ".tmp"), size);
        }
    }
    const std::filesystem::path self = own_file(call);
    const nlohmann::json copies = found.value("copies", nlohmann::json::object());
    for (const auto& [target, role] : copies.items()) {
        if (!role.is_string() || !find_role(ascii_lower(role.get<std::string>()))) {
            fail(setup_error_exit, "scenario machine.copies: \"" + target + "\" needs a role name");
        }
        const std::filesystem::path to = native_path(expand(target));
        std::error_code ec;
        std::filesystem::create_directories(to.parent_path(), ec);
#ifdef _WIN32
        // libstdc++'s copy_file refuses to overwrite on Windows ("File exists") whatever the options.
        if (!CopyFileW(self.c_str(), to.c_str(), FALSE)) {
            fail(setup_error_exit, "machine: cannot copy fakewin to " + utf8_from_wide(to.wstring()) +
                                       " (error " + std::to_string(GetLastError()) + ")");
        }
#else
        std::filesystem::copy_file(self, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) fail(setup_error_exit, "machine: cannot copy fakewin to " + to.string() + ": " + ec.message());
#endif
    }
    for (const auto& entry : found.value("remove", nlohmann::json::array())) {
        if (!entry.is_string()) fail(setup_error_exit, "scenario machine.remove: paths must be strings");
        std::error_code ec;
        std::filesystem::remove(native_path(expand(entry.get<std::string>())), ec);
    }
    return 0;
}
