// tasklist.exe: the running processes of the scenario, filtered by /FI and printed as a table (the
// default), a list or CSV, with /NH leaving out the header:
//   "processes": ["chrome.exe", {"name": "msedge.exe", "pid": 4711, "session_name": "Console",
//                                "session": 1, "mem_kb": 123456}]
// Filters: "IMAGENAME eq|ne NAME" (a trailing * matches any rest) and "PID eq|ne N", names compared
// without regard to case; several /FI must all hold.

#include <string>
#include <vector>

#include "output.h"
#include "roles.h"
#include "scenario.h"
#include "text.h"

namespace {

// scenario_processes fills this by position, so the order of the fields must match its
// initialiser.
struct Process {
    std::string name;
    std::uint64_t pid;
    std::string session_name;
    std::uint64_t session;
    std::uint64_t mem_kb;
};

[[noreturn]] void bad_scenario(const std::string& problem) {
    fail(setup_error_exit, "scenario processes: " + problem);
}

// Turns the scenario's list into processes in the same order, filling in whatever an entry leaves
// out. No section at all means no processes.
std::vector<Process> scenario_processes() {
    std::vector<Process> processes;
    const nlohmann::json& section = scenario_section("processes");
    if (section.is_null()) return processes;
    if (!section.is_array()) bad_scenario("must be an array");
    std::uint64_t next_pid = 1000;
    for (const nlohmann::json& item : section) {
        Process p{"", next_pid, "Console", 1, 10240};
        // Moves on for each entry, even one that brings its own pid, so a default pid depends on
        // position alone: the third entry gets 1008 whatever the first two say.
        next_pid += 4;
        if (item.is_string()) {
            p.name = item.get<std::string>();
        } else if (item.is_object()) {
            // All types are checked in this pass, so the reads below cannot meet a value of the
            // wrong kind.
            for (const auto& [key, value] : item.items()) {
                if (key == "name" || key == "session_name") {
                    if (!value.is_string()) bad_scenario(key + " must be a string");
                } else if (key == "pid" || key == "session" || key == "mem_kb") {
                    if (!value.is_number_unsigned()) bad_scenario(key + " must be a whole number");
                } else {
                    bad_scenario("unknown key \"" + key + "\"");
                }
            }
            // Must come before the read of item["name"], since looking up a missing key in a const
            // object is undefined.
            if (!item.contains("name")) bad_scenario("a process needs a name");
            p.name = item["name"].get<std::string>();
            // The defaults set above are passed as fallbacks, so a key that is absent leaves its
            // field unchanged.
            p.pid = item.value("pid", p.pid);
            p.session_name = item.value("session_name", p.session_name);
            p.session = item.value("session", p.session);
            p.mem_kb = item.value("mem_kb", p.mem_kb);
        } else {
            bad_scenario("each process is a name or an object");
        }
        processes.push_back(p);
    }
    return processes;
}

// The value is kept in lower case because matches compares it with the lower-cased process name.
struct Filter {
    bool on_pid;
    bool equal;
    std::string value;  // lower case
};

// Splits the text into field, operator and value, and writes to filter only when all three are
// valid.
bool parse_filter(const std::string& text, Filter& filter) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        // Only spaces before the value separate words. Once two words are found, a space belongs
        // to the value, so "IMAGENAME eq my app.exe" gives the value "my app.exe".
        if (c == ' ' && words.size() < 2) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word is added even when empty: "PID eq " then has three words and fails on the
    // empty value, while "PID eq" fails on having two.
    words.push_back(word);
    if (words.size() != 3 || words[2].empty()) return false;
    const std::string field = ascii_lower(words[0]), op = ascii_lower(words[1]);
    if ((field != "imagename" && field != "pid") || (op != "eq" && op != "ne")) return false;
    filter = {field == "pid", op == "eq", ascii_lower(words[2])};
    return true;
}

bool matches(const Filter& f, const Process& p) {
    bool same;
    if (f.on_pid) {
        // Compared as text, so a value that is not a number is no error; it simply equals no pid.
        // A trailing * has no special meaning here.
        same = std::to_string(p.pid) == f.value;
    } else {
        const std::string name = ascii_lower(p.name);
        if (!f.value.empty() && f.value.back() == '*') {
            // Compares everything before the star: "chrome*" tests six characters, and a name
            // shorter than that does not match. A lone "*" compares nothing and so matches every
            // name.
            same = name.compare(0, f.value.size() - 1, f.value, 0, f.value.size() - 1) == 0;
        } else {
            same = name == f.value;
        }
    }
    // Serves both operators: "eq" keeps a process that is the same, "ne" one that is not.
    return same == f.equal;
}

std::string memory(std::uint64_t kb) {
    std::string digits = std::to_string(kb), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Puts a comma wherever a multiple of three digits is left: 10240 gets one before the
        // third digit and becomes "10,240 K". The test of i stops 123456 from starting with a
        // comma.
        if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out + " K";
}

// Cuts text that is too long, so the columns after it stay in place.
std::string left(std::string text, std::size_t width) {
    if (text.size() > width) text.resize(width);
    return text + std::string(width - text.size(), ' ');
}

// Unlike left, never cuts: a number too wide for its column is shown whole and pushes the rest of
// the row along. The size test also keeps the unsigned subtraction from wrapping.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::uint32_t usage_error(const std::string& message) {
    write_stderr("ERROR: " + message + "\r\nType \"TASKLIST /?\" for usage.\r\n");
    return 1;
}

}  // namespace

// Reads all options before touching the scenario, so a bad command line is reported first. Then it
// filters the processes and builds the whole output as one string.
std::uint32_t run_tasklist(const Call& call) {
    std::vector<Filter> filters;
    std::string format = "table";
    bool header = true;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const std::string arg = ascii_lower(call.args[i]);
        if (arg == "/fi" || arg == "/fo") {
            if (i + 1 == call.args.size()) return usage_error("Invalid syntax. Value expected for '" + call.args[i] + "'.");
            // Steps over the value, so that the loop does not take it for an option of its own.
            const std::string value = call.args[++i];
            if (arg == "/fo") {
                format = ascii_lower(value);
                if (format != "table" && format != "list" && format != "csv") {
                    return usage_error("Invalid value for '/FO' option. Valid values are 'TABLE', 'LIST' and 'CSV'.");
                }
            } else {
                Filter filter;
                if (!parse_filter(value, filter)) {
                    write_stderr("ERROR: The search filter cannot be recognized.\r\n");
                    return 1;
                }
                filters.push_back(filter);
            }
        } else if (arg == "/nh") {
            header = false;
        } else {
            return usage_error("Invalid argument/option - '" + call.args[i] + "'.");
        }
    }
    // Checked after the loop because /NH and /FO may come in either order.
    if (!header && format == "list") return usage_error("/NH switch cannot be used with LIST format.");

    std::vector<Process> shown;
    for (const Process& p : scenario_processes()) {
        bool all = true;
        // Without filters this stays true and every process is shown.
        for (const Filter& f : filters) all = all && matches(f, p);
        if (all) shown.push_back(p);
    }
    // No match still exits with 0 and writes to stdout whatever the format, so a caller can tell
    // it only by the text.
    if (shown.empty()) {
        write_stdout("INFO: No tasks are running which match the specified criteria.\r\n");
        return 0;
    }
    std::string out;
    if (format == "csv") {
        if (header) out += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
        for (const Process& p : shown) {
            // The quotes are needed because the memory figure itself holds commas, as in "10,240
            // K".
            out += "\"" + p.name + "\",\"" + std::to_string(p.pid) + "\",\"" + p.session_name + "\",\"" +
                   std::to_string(p.session) + "\",\"" + memory(p.mem_kb) + "\"\r\n";
        }
    } else if (format == "list") {
        for (const Process& p : shown) {
            out += "\r\nImage Name:   " + p.name + "\r\nPID:          " + std::to_string(p.pid) +
                   "\r\nSession Name: " + p.session_name + "\r\nSession#:     " + std::to_string(p.session) +
                   "\r\nMem Usage:    " + memory(p.mem_kb) + "\r\n";
        }
    } else {
        // The blank line comes first even with /NH.
        out += "\r\n";
        if (header) {
            out += "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
                   "========================= ======== ================ =========== ============\r\n";
        }
        for (const Process& p : shown) {
            // The widths 25, 8, 16, 11 and 12 match the runs of = in the header and must change
            // together with them. An image name over 25 characters is cut here, but not in the
            // list or CSV output.
            out += left(p.name, 25) + " " + right(std::to_string(p.pid), 8) + " " + left(p.session_name, 16) + " " +
                   right(std::to_string(p.session), 11) + " " + right(memory(p.mem_kb), 12) + "\r\n";
        }
    }
    write_stdout(out);
    return 0;
}
