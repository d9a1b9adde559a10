/*
 * Gathers the program name and UTF-8 arguments of the running process, from the system on Windows
 * and from main's parameters elsewhere, and reduces that name to the key used to look up a role.
 */
#include "invocation.h"

#include "process.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#ifdef _WIN32

Invocation read_invocation() {
    Invocation invocation;
    invocation.program = utf8_from_wide(own_executable());
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the split fails, args stays empty. The array is one block, so a single LocalFree releases
    // it.
    if (words != nullptr) {
        for (int i = 1; i < count; ++i) invocation.args.push_back(utf8_from_wide(words[i]));
        LocalFree(words);
    }
    return invocation;
}

#else

Invocation read_invocation(int argc, char** argv) {
    Invocation invocation;
    if (argc > 0 && argv[0] != nullptr) invocation.program = argv[0];
    for (int i = 1; i < argc; ++i) invocation.args.emplace_back(argv[i]);
    return invocation;
}

#endif

std::string role_name(const std::string& program) {
    std::string name = program;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = ascii_lower(name);
    constexpr std::string_view exe = ".exe";
    // By now "C:\x\WinGet.EXE" is "winget.exe" and ends as "winget"; the strict size test keeps a
    // bare ".exe" from becoming an empty name.
    if (name.size() > exe.size() && name.ends_with(exe)) name.resize(name.size() - exe.size());
    return name;
}
