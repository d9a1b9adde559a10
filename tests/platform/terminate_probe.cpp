// An exception that nothing catches, in a program linked as corvane.exe is: the program's own
// terminate handler must say what was thrown and end it (the test reads its standard error).
#include <stdexcept>

namespace {
[[noreturn]] void fail() { throw std::runtime_error("Probe 42"); }
}  // namespace

int main() {
  fail();
}
