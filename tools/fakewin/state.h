#pragma once
// The PC's state between calls (an update installed by one call is gone from the next scan). It is
// one JSON object in the file named by FAKEWIN_STATE, or else fakewin-state.json beside the journal;
// with neither variable set there is no state and every call starts from the scenario alone.
//
// load_state and save_state are not a transaction: two calls that change the state at the same time
// can lose one change. Roles keep their read-modify-write short; tests that run tools in parallel
// and depend on the state must not let them change the same part of it.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

std::optional<std::string> state_path();

// The saved state, or an empty object when there is none yet.
nlohmann::json load_state();

// Replaces the saved state as a whole (temporary file, then rename), so a concurrent reader sees the
// old or the new state, never a torn one. Without a state path this does nothing.
void save_state(const nlohmann::json& state);
