// What the program updates tab (winget) needs from the rest of the program. The real program wires the engine in
// (real_programs_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct ProgramsEngine {};

// The engine's functions.
ProgramsEngine real_programs_engine();

}  // namespace gui
