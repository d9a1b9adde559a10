#pragma once
// How this process was called: its own file name and its arguments, exactly as received.

#include <string>
#include <vector>

struct Invocation {
    // Windows: the full path of the running executable (GetModuleFileNameW), since the first token
    // of a command line can be anything the caller chose. POSIX: argv[0], so that a symbolic link
    // acts as the tool it is named after.
    std::string program;
    // The arguments after the program name, UTF-8. Windows: as CommandLineToArgvW splits the
    // command line, which is how the real tools (and the CRT) read it.
    std::vector<std::string> args;
};

#ifdef _WIN32
Invocation read_invocation();
#else
Invocation read_invocation(int argc, char** argv);
#endif

// The tool named by PROGRAM: its file name without directory and ".exe", in lower case.
std::string role_name(const std::string& program);
