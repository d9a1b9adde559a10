#pragma once
// File access with the guarantees the journal and the state file rely on. Paths are UTF-8.

#include <string>
#include <string_view>

bool file_exists(const std::string& path);

// The whole file as bytes; false if it cannot be read.
bool read_file(const std::string& path, std::string& contents);

// Adds BYTES at the end of the file (creating it) with one write in append mode. Concurrent callers
// therefore never interleave inside each other's bytes: the system places each write whole at the
// then current end.
bool append_once(const std::string& path, std::string_view bytes);

// Replaces the file's contents so that a reader sees either the old or the new file, never a part:
// the bytes go to a temporary file beside it, which is then renamed over it.
bool replace_file(const std::string& path, std::string_view bytes);
