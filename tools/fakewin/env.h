#pragma once
// The process environment as fakewin reads it.

#include <optional>
#include <string>

// The variable's value in UTF-8; an empty value counts as unset, so a test can switch a variable
// off without removing it.
std::optional<std::string> env_var(const char* name);

// The working directory in UTF-8, or "" if it cannot be read.
std::string current_dir();
