// Child output in any encoding and cut at any place: decoding never fails and always gives
// well-formed UTF-8, well-formed input comes back unchanged, and the line reader hands on the same
// lines however the bytes arrive.
#include <algorithm>

#include "engine/runner.h"
#include "fuzz_input.h"
#include "platform/text.h"

namespace {

std::vector<std::string> streamed(std::string_view bytes, std::size_t chunk) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  engine::detail::stream_lines(
      [&](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({chunk, capacity, bytes.size() - pos});
        bytes.copy(buffer, n, pos);
        pos += n;
        return n;
      },
      [&](const std::string& line) { lines.push_back(line); }, "utf-8", nullptr);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  for (const char* encoding : {"utf-8", "cp850", "cp437", "cp1252", "utf-8?cp850", "CP65001",
                               "no-such-encoding"}) {
    if (!platform::is_valid_utf8(platform::decode(bytes, encoding))) {
      fuzz::broken("decoding gave ill-formed UTF-8");
    }
    if (!platform::is_valid_utf8(engine::decode_output(bytes, encoding))) {
      fuzz::broken("decode_output gave ill-formed UTF-8");
    }
  }
  const std::string repaired = platform::decode_utf8(bytes);
  if (!platform::is_valid_utf8(repaired)) fuzz::broken("decode_utf8 gave ill-formed UTF-8");
  if (platform::is_valid_utf8(bytes) && repaired != bytes) fuzz::broken("valid UTF-8 changed");
  if (platform::narrow(platform::widen(repaired)) != repaired) fuzz::broken("UTF-16 round trip");

  const std::size_t chunk = size ? 1 + data[0] % 7 : 1;
  if (streamed(bytes, chunk) != streamed(bytes, 65536)) {
    fuzz::broken("lines depend on how the bytes arrive");
  }
  return 0;
}
