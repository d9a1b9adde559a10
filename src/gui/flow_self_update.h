// What the self-update check, its download and the installer hand-off needs from the rest of the program. The real program wires the engine in
// (real_self_update_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct SelfUpdateEngine {};

// The engine's functions.
SelfUpdateEngine real_self_update_engine();

}  // namespace gui
