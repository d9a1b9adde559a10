// The generic child the process-runner tests start: its arguments are actions, run left to right,
// that produce the output, timing and exit behaviour a test needs (see README.md).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faults.h"
#include "journal.h"
#include "output.h"
#include "process.h"
#include "roles.h"
#include "text.h"

namespace {

constexpr std::uint32_t bad_action_exit = 99;

[[noreturn]] void bad_action(std::string_view arg, std::string_view problem) {
    fail(bad_action_exit, "action '" + std::string(arg) + "': " + std::string(problem));
}

struct Step {
    std::string_view arg;    // the whole argument, for messages
    std::string_view value;  // after '='
    const Call& call;
};

std::uint64_t number(const Step& step, std::uint64_t max) {
    const std::optional<std::uint64_t> value = parse_decimal(step.value, max);
    if (!value) bad_action(step.arg, "needs a decimal number up to " + std::to_string(max));
    return *value;
}

std::string hex_bytes(const Step& step) {
    std::optional<std::string> bytes = decode_hex(step.value);
    if (!bytes) bad_action(step.arg, "needs an even number of hex digits");
    return *bytes;
}

// 63 printable characters and a line break: 4096 is a multiple of its length, so every chunk of the
// flood starts at the beginning of a line and each stream as a whole is this line repeated, cut at N.
constexpr std::string_view flood_line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\n";
constexpr std::size_t flood_chunk = 4096;
static_assert(flood_chunk % flood_line.size() == 0);

void flood(const Step& step) {
    std::string chunk;
    while (chunk.size() < flood_chunk) chunk += flood_line;
    // Both streams take turns, so a reader that drains only one of them until it ends blocks this
    // process as soon as the other pipe is full, exactly the deadlock a runner must avoid.
    std::uint64_t out_left = number(step, UINT64_MAX);
    std::uint64_t err_left = out_left;
    while (out_left > 0 || err_left > 0) {
        const std::size_t out_part = out_left < flood_chunk ? static_cast<std::size_t>(out_left) : flood_chunk;
        write_stdout(std::string_view(chunk).substr(0, out_part));
        out_left -= out_part;
        const std::size_t err_part = err_left < flood_chunk ? static_cast<std::size_t>(err_left) : flood_chunk;
        write_stderr(std::string_view(chunk).substr(0, err_part));
        err_left -= err_part;
    }
}

void lines(const Step& step) {
    const std::uint64_t count = number(step, UINT64_MAX);
    std::string batch;
    for (std::uint64_t i = 1; i <= count; ++i) {
        batch += "line ";
        batch += std::to_string(i);
        batch += '\n';
        if (batch.size() >= 65536) {
            write_stdout(batch);
            batch.clear();
        }
    }
    write_stdout(batch);
}

void flood_without_line_end(const Step& step) {
    write_bytes_without_line_end(number(step, UINT64_MAX));
}

void grandchild(const Step& step) {
    const std::uint64_t milliseconds = number(step, UINT32_MAX);
    if (!start_copy_of_self(step.call.program, {"sleep=" + std::to_string(milliseconds)})) {
        fail(setup_error_exit, "grandchild: cannot start a copy of fakewin");
    }
}

// A helper left behind that runs actions of its own (ACTIONS split at ","), such as notes to the
// journal that tell a test whether a kill reached it.
void grandchild_do(const Step& step) {
    std::vector<std::string> actions;
    std::size_t start = 0;
    while (start <= step.value.size()) {
        std::size_t comma = step.value.find(',', start);
        if (comma == std::string_view::npos) comma = step.value.size();
        actions.emplace_back(step.value.substr(start, comma - start));
        start = comma + 1;
    }
    if (!start_copy_of_self(step.call.program, actions)) {
        fail(setup_error_exit, "grandchild-do: cannot start a copy of fakewin");
    }
}

void note(const Step& step) {
    nlohmann::json entry = journal_entry("fakewin", {});
    entry["note"] = std::string(step.value);
    entry["pid"] = current_pid();
    journal_append(entry);
}

void ignore_term(const Step& step) {
    const std::uint64_t milliseconds = number(step, UINT32_MAX);
    ignore_sigterm(true);
    sleep_ms(milliseconds);
    ignore_sigterm(false);
}

struct Action {
    std::string_view name;
    bool takes_value;
    void (*run)(const Step& step);
};

constexpr Action actions[] = {
    {"out", true, [](const Step& s) { write_stdout(s.value); }},
    {"err", true, [](const Step& s) { write_stderr(s.value); }},
    {"outhex", true, [](const Step& s) { write_stdout(hex_bytes(s)); }},
    {"errhex", true, [](const Step& s) { write_stderr(hex_bytes(s)); }},
    {"flood", true, flood},
    {"flood-noeol", true, flood_without_line_end},
    {"lines", true, lines},
    {"sleep", true, [](const Step& s) { sleep_ms(number(s, UINT32_MAX)); }},
    {"hang", false, [](const Step&) { hang_forever(); }},
    {"exit", true, [](const Step& s) { exit_now(static_cast<std::uint32_t>(number(s, UINT32_MAX))); }},
    {"grandchild", true, grandchild},
    {"grandchild-do", true, grandchild_do},
    {"note", true, note},
    {"ignore-term", true, ignore_term},
    {"pid", false, [](const Step&) { write_stdout(std::to_string(current_pid()) + "\n"); }},
    // The reader sees the end of both pipes while this process goes on with the actions after it.
    {"close-out", false, [](const Step&) { close_output(); }},
};

}  // namespace

std::uint32_t run_generic(const Call& call) {
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const std::string_view arg = call.args[i];
        if (arg == "print-argv") {
            // Everything after it is data, not actions: the command-line round trip.
            const nlohmann::json rest(std::vector<std::string>(call.args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                               call.args.end()));
            write_stdout(json_text(rest) + "\n");
            return 0;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const Action* action = nullptr;
        for (const Action& candidate : actions) {
            if (candidate.name == name) action = &candidate;
        }
        if (action == nullptr) bad_action(arg, "unknown action");
        if (action->takes_value != (equals != std::string_view::npos)) {
            bad_action(arg, action->takes_value ? "needs =VALUE" : "takes no value");
        }
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : arg.substr(equals + 1);
        action->run(Step{arg, value, call});
    }
    return 0;
}
