// What the settings tab (the scheduled silent check) needs from the rest of the program. The real program wires the engine in
// (real_settings_tab_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct SettingsTabEngine {};

// The engine's functions.
SettingsTabEngine real_settings_tab_engine();

}  // namespace gui
