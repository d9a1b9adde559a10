#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON document in PATH. A file that cannot be read or parsed ends the call with
// setup_error_exit, naming WHAT ("scenario", "state") so the test author sees which input is wrong.
nlohmann::json read_json_file(const std::string& path, std::string_view what);
