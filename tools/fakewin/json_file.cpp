/*
 * Loads a whole JSON document into memory before parsing it, so that an unreadable file and
 * malformed content end the process with different messages.
 */
#include "json_file.h"

#include "files.h"
#include "output.h"

nlohmann::json read_json_file(const std::string& path, std::string_view what) {
    std::string text;
    if (!read_file(path, text)) fail(setup_error_exit, std::string(what) + " file cannot be read: " + path);
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        fail(setup_error_exit, std::string(what) + " file " + path + " is not valid JSON: " + error.what());
    }
}
