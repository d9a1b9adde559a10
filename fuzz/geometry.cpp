// The stored window geometry, a text anybody can edit in the registry: the test of its form and
// the reading of it, which must give zero sizes, never fail, for text it cannot read.
#include "fuzz_input.h"
#include "gui/app.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const bool full = gui::_is_geometry(text);
  const gui::Geometry g = gui::parse_geometry(text);
  if (full && !g.position) fuzz::broken("a full geometry read without its position");
  return 0;
}
