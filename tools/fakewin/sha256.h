#pragma once
// SHA-256 of a file, as Get-FileHash computes it for the installer hand-off; its own copy, since
// fakewin shares none of the program's code.

#include <string>
#include <string_view>

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);
