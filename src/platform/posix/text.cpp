// POSIX stand-in for the code pages: iconv, one replacement character per byte it cannot map.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/text.h"
#include "platform/text_codepage.h"

namespace platform {

std::string oem_encoding_name() { return "utf-8"; }

std::string decode_code_page(std::string_view bytes, unsigned code_page) {
  const std::string from = "CP" + std::to_string(code_page);
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return decode_utf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char buffer[4096];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or a truncated sequence at the end: the byte becomes U+FFFD.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace platform
