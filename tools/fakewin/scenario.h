#pragma once
// The scenario: the simulated PC a test describes in a JSON file named by FAKEWIN_SCENARIO. Without
// the variable the PC is empty: nothing to update, no faults.

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

// The whole scenario, read once per call. It is always an object whose keys are known sections;
// anything else ends the call with setup_error_exit, so that a misspelt section cannot silently
// leave a test running against an empty PC.
const nlohmann::json& load_scenario();

// The named section, or an empty JSON value if the scenario has none.
const nlohmann::json& scenario_section(const char* name);

// The named section when it is an object of text values with the given keys only (an empty JSON
// value if the scenario has none); anything else ends the call with setup_error_exit.
const nlohmann::json& text_section(const char* name, std::initializer_list<std::string_view> keys);
