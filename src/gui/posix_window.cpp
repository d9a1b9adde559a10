// The native build carries the portable core; the window exists only in the Windows build.
#include <cstdio>

#include "gui/startup.h"

namespace gui {
int run_main_window() {
  std::fputs("Corvane: das Fenster gibt es nur unter Windows (Windows-Build mit mingw-w64).\n",
             stderr);
  return 2;
}
}  // namespace gui
