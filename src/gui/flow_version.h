// What the Windows version panel (releases, requirements, feature upgrade, Installation Assistant) needs from the rest of the program. The real program wires the engine in
// (real_version_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct VersionEngine {};

// The engine's functions.
VersionEngine real_version_engine();

}  // namespace gui
