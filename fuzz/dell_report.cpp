// Dell Command | Update's XML report: the updates, or an XmlError for a document that is not
// well-formed.
#include "engine/dell.h"
#include "fuzz_input.h"
#include "platform/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    engine::detail::parse_dcu_report(fuzz::text(data, size));
  } catch (const platform::XmlError&) {
  }
  return 0;
}
