// Text: UTF-8 inside the program, child output decoded from the encoding it was written in.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The console's OEM code page as an encoding name, "cp" and the number (cp850 on a German
// system); "utf-8" when the system does not say.
std::string oem_encoding_name();

// Decodes `bytes` from `encoding` ("utf-8", "utf8", "cpNNN", case ignored) into UTF-8. Bytes that
// the encoding cannot decode become U+FFFD; decoding never fails. An unknown encoding name is read
// as UTF-8. "utf-8?X" means: as UTF-8 when the bytes are valid UTF-8, else as X (for programs
// that write UTF-8 to a pipe whatever the console's code page says).
inline std::string utf8_or(std::string_view fallback) { return "utf-8?" + std::string(fallback); }
// "utf-8/lines?X": the same choice made for each line on its own, so that one stray byte in one
// line does not garble every other line of the output.
inline std::string utf8_by_line_or(std::string_view fallback) {
  return "utf-8/lines?" + std::string(fallback);
}
std::string decode(std::string_view bytes, std::string_view encoding);

// UTF-8 with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart
// (the Unicode and WHATWG rule, which Python's decoder follows as well).
std::string decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The code point at `i` of well-formed UTF-8, `i` moved past it; U+FFFD for an ill-formed
// sequence, `i` moved past its maximal subpart.
char32_t read_code_point(std::string_view utf8, std::size_t& i);

// Console cells of a character as console programs pad their tables: 2 for East Asian Width W and
// F, 0 for general categories Mn, Me and Cf and other zero-width characters, 1 for the rest.
int cell_width(char32_t c);
// The cells of a UTF-8 text, the sum of its characters' widths.
std::size_t display_width(std::string_view utf8);

// UTF-8 <-> UTF-16, for the Win32 calls. Ill-formed input becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace platform
