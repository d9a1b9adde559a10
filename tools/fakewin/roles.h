#pragma once
// The tools fakewin can stand in for. Each role lives in its own role_*.cpp; the table in roles.cpp
// names them all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct Call {
    std::string role;               // lower-case tool name, from the file name
    std::string program;            // the program as invoked (see Invocation::program)
    std::vector<std::string> args;  // after the program name, UTF-8, as received
};

struct Role {
    std::string_view name;
    // Fields the journal line carries besides tool, argv and cwd. They are read from the arguments
    // alone, before faults and before the role answers, so that even a malformed or faulted call is
    // on record. May be null.
    nlohmann::json (*journal_fields)(const Call& call);
    // The tool's answer; the result is the exit code.
    std::uint32_t (*run)(const Call& call);
};

const Role* find_role(std::string_view name);

// The roles, one per file.
std::uint32_t run_generic(const Call& call);
nlohmann::json powershell_journal_fields(const Call& call);
std::uint32_t run_powershell(const Call& call);
std::uint32_t run_journal_only(const Call& call);
std::uint32_t run_net(const Call& call);
std::uint32_t run_tasklist(const Call& call);
std::uint32_t run_winget(const Call& call);
std::uint32_t run_shutdown(const Call& call);
std::uint32_t run_dcu_cli(const Call& call);
std::uint32_t run_office_c2r_client(const Call& call);
nlohmann::json schtasks_journal_fields(const Call& call);
std::uint32_t run_schtasks(const Call& call);
std::uint32_t run_machine(const Call& call);
std::uint32_t run_dism(const Call& call);
