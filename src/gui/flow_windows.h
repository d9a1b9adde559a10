// What the Windows updates tab (scan and installation: Windows Update, Dell, Lenovo, Office) needs from the rest of the program. The real program wires the engine in
// (real_windows_engine); tests put fakes in its place.
#pragma once

namespace gui {

struct WindowsEngine {};

// The engine's functions.
WindowsEngine real_windows_engine();

}  // namespace gui
