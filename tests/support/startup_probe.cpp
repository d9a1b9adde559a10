// Takes the single-instance lock in a process of its own and prints whether it was the first.
#include <cstdio>

#include "gui/startup.h"

int main() {
  std::puts(gui::_acquire_single_instance_lock() ? "first" : "second");
  return 0;
}
