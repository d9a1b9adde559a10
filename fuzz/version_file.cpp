// The version file of the maker's download site: an offer, none, or UpdateCheckUnavailable; and
// the version comparison over its first line, which must be a strict order.
#include "fuzz_input.h"
#include "update_client/update_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  try {
    const auto offer = update_client::detail::offer_from_version_file(
        text, "1.98", "https://downloads.corvane.example/Corvane-Setup.exe");
    if (offer && offer->url.empty()) fuzz::broken("an offer without an installer");
  } catch (const update_client::UpdateCheckUnavailable&) {
  }
  const std::size_t cut = text.find('\n');
  const std::string_view a = text.substr(0, cut);
  const std::string_view b = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  update_client::_parse_version(a);
  if (update_client::is_newer(a, b) && update_client::is_newer(b, a)) {
    fuzz::broken("each version newer than the other");
  }
  if (update_client::is_newer(a, a)) fuzz::broken("a version newer than itself");
  return 0;
}
