#pragma once
// The journal: one line of JSON per call, so that a test can check what reached the outside program.
// FAKEWIN_JOURNAL names the file; without it nothing is recorded.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

std::optional<std::string> journal_path();

// {"tool": TOOL, "argv": ARGS, "cwd": working directory}; roles add their own fields to it.
nlohmann::json journal_entry(const std::string& tool, const std::vector<std::string>& args);

// Appends ENTRY as one line. A journal that was asked for but cannot be written ends the call with
// setup_error_exit: a test must not pass on a journal that silently lacks lines.
void journal_append(const nlohmann::json& entry);
