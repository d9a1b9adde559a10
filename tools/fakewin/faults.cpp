/*
 * Plays the faults a scenario sets for a tool, in a fixed order: delay, output, flood, hang, exit
 * code. apply_faults first checks the names in the whole section, then reads each value just
 * before using it, so a wrong value is reported only when its step is reached. Setup mistakes end
 * the process with setup_error_exit, which keeps them apart from a simulated fault.
 */
#include "faults.h"

#include <cstdint>
#include <optional>

#include "output.h"
#include "process.h"
#include "roles.h"
#include "scenario.h"
#include "text.h"

namespace {

[[noreturn]] void bad_fault(const std::string& role, const std::string& problem) {
    fail(setup_error_exit, "scenario faults." + role + ": " + problem);
}

// The JSON library stores whole numbers from 0 up as unsigned, so -1, 2.5 and "5" are all refused.
// The key must be present; callers check that with contains().
std::uint64_t number_field(const std::string& role, const nlohmann::json& fault, const char* key,
                           std::uint64_t max) {
    const nlohmann::json& value = fault.at(key);
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max) {
        bad_fault(role, std::string(key) + " must be a whole number from 0 to " + std::to_string(max));
    }
    return value.get<std::uint64_t>();
}

std::string text_field(const std::string& role, const nlohmann::json& fault, const char* key) {
    const nlohmann::json& value = fault.at(key);
    if (!value.is_string()) bad_fault(role, std::string(key) + " must be a string");
    return value.get<std::string>();
}

// Hex can express bytes that a JSON string cannot, such as invalid UTF-8.
std::string hex_field(const std::string& role, const nlohmann::json& fault, const char* key) {
    const std::optional<std::string> bytes = decode_hex(text_field(role, fault, key));
    if (!bytes) bad_fault(role, std::string(key) + " must be an even number of hex digits");
    return *bytes;
}

// A fault naming a tool that does not exist would never fire; say so instead.
void check_roles(const nlohmann::json& faults) {
    // Covers the entries of all tools, not just the one running, so a misspelt role or key shows
    // up in whichever tool comes to apply its faults first.
    if (!faults.is_object()) fail(setup_error_exit, "scenario faults must be an object");
    for (const auto& [role, fault] : faults.items()) {
        if (find_role(role) == nullptr) fail(setup_error_exit, "scenario faults: no tool named \"" + role + "\"");
        if (!fault.is_object()) bad_fault(role, "must be an object");
        for (const auto& [key, value] : fault.items()) {
            if (key != "delay_ms" && key != "stdout" && key != "stderr" && key != "stdout_hex" &&
                key != "stderr_hex" && key != "flood_bytes" && key != "hang" && key != "exit_code") {
                bad_fault(role, "unknown key \"" + key + "\"");
            }
        }
    }
}

}  // namespace

void write_bytes_without_line_end(std::uint64_t bytes) {
    const std::string chunk(1 << 16, 'x');
    // The endless case is never counted down, so it ends only with the process.
    const bool endless = bytes == UINT64_MAX;
    while (endless || bytes > 0) {
        // 70000 bytes go out as one chunk of 65536 and one of 4464.
        const std::size_t part = !endless && bytes < chunk.size() ? static_cast<std::size_t>(bytes) : chunk.size();
        write_stdout(std::string_view(chunk).substr(0, part));
        if (!endless) bytes -= part;
    }
}

void apply_faults(const std::string& role) {
    const nlohmann::json& faults = scenario_section("faults");
    if (faults.is_null()) return;
    check_roles(faults);
    const auto found = faults.find(role);
    if (found == faults.end()) return;
    const nlohmann::json& fault = *found;

    // Comes before any output, so the reader sees nothing during the delay.
    if (fault.contains("delay_ms")) sleep_ms(number_field(role, fault, "delay_ms", UINT32_MAX));

    struct Stream {
        const char* text_key;
        const char* hex_key;
        void (*write)(std::string_view);
    };
    // Set by the presence of a key, not by its value: "stdout": "" or "exit_code": 0 also replaces
    // the answer. A delay alone, or "hang": false, leaves it unset.
    bool replaces_answer = false;
    // A stream with both keys gets the text first, then the hex bytes.
    for (const Stream& stream : {Stream{"stdout", "stdout_hex", write_stdout},
                                 Stream{"stderr", "stderr_hex", write_stderr}}) {
        if (fault.contains(stream.text_key)) {
            stream.write(text_field(role, fault, stream.text_key));
            replaces_answer = true;
        }
        if (fault.contains(stream.hex_key)) {
            stream.write(hex_field(role, fault, stream.hex_key));
            replaces_answer = true;
        }
    }
    if (fault.contains("flood_bytes")) {
        // An endless flood does not return, so hang and exit_code are then never looked at.
        write_bytes_without_line_end(number_field(role, fault, "flood_bytes", UINT64_MAX));
        replaces_answer = true;
    }
    if (fault.contains("hang")) {
        if (!fault.at("hang").is_boolean()) bad_fault(role, "hang must be true or false");
        // Hanging comes before exit_code is read, so with both set the tool hangs.
        if (fault.at("hang").get<bool>()) hang_forever();
    }
    std::uint32_t exit_code = 0;
    if (fault.contains("exit_code")) {
        // The maximum passed here makes the cast lossless.
        exit_code = static_cast<std::uint32_t>(number_field(role, fault, "exit_code", UINT32_MAX));
        replaces_answer = true;
    }
    if (replaces_answer) exit_now(exit_code);
}
