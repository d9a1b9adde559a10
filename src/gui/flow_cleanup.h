// What the cleanup tab needs from the rest of the program. The real program wires the engine in
// (real_cleanup_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct CleanupEngine {};

// The engine's functions.
CleanupEngine real_cleanup_engine();

}  // namespace gui
