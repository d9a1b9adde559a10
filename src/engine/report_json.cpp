#include "engine/report_json.h"

namespace engine::detail {

std::string fit_line(std::vector<std::size_t>& keep, const std::vector<GiveWay>& order,
                     const std::function<std::string(const std::vector<std::size_t>&)>& render,
                     std::size_t max_bytes) {
  std::string text = render(keep);
  for (const GiveWay& step : order) {
    if (text.size() <= max_bytes) break;
    if (step.shorten) {
      if (step.lists.empty() || step.lists[0] >= keep.size()) continue;
      for (std::size_t i = keep[step.lists[0]]; text.size() > max_bytes && i-- > 0;) {
        step.shorten(i, text.size() - max_bytes);
        text = render(keep);
      }
      continue;
    }
    while (text.size() > max_bytes) {
      std::size_t longest = keep.size();
      for (const std::size_t i : step.lists) {
        if (i < keep.size() && keep[i] > 0 && (longest == keep.size() || keep[i] >= keep[longest])) {
          longest = i;
        }
      }
      if (longest == keep.size()) break;
      --keep[longest];
      text = render(keep);
    }
  }
  return text;
}

std::string cut_utf8(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end) + "\xE2\x80\xA6";
}

}  // namespace engine::detail
