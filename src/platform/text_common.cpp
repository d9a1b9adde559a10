// The portable half of text handling: UTF-8 decoding with replacement, UTF-16 conversion, and
// the dispatch by encoding name. The code-page half lives with each platform.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "platform/text_codepage.h"

namespace platform {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one code point at `i`. On an ill-formed sequence returns REPLACEMENT and advances past its
// maximal subpart: the longest prefix that could still have begun a well-formed sequence (at least
// one byte). Second-byte ranges follow Table 3-7 of the Unicode standard, so overlong forms and
// surrogates are rejected at the byte where they become impossible.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return REPLACEMENT;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return REPLACEMENT;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) {
      i = j;
      return REPLACEMENT;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

// Console output is nearly all ASCII: eight bytes at a time until the first byte that is not.
std::size_t ascii_prefix(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for the ASCII runs that make up nearly all console output.
    const std::size_t start = i;
    i = ascii_prefix(bytes, i);
    out.append(bytes.substr(start, i - start));
    if (i >= bytes.size()) break;
    const std::size_t seq = i;
    const char32_t cp = next_code_point(bytes, i);
    if (cp == REPLACEMENT && !(i - seq == 3 && bytes.substr(seq, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, REPLACEMENT);
    } else {
      out.append(bytes.substr(seq, i - seq));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while ((i = ascii_prefix(bytes, i)) < bytes.size()) {
    const std::size_t seq = i;
    if (next_code_point(bytes, i) == REPLACEMENT && bytes.substr(seq, i - seq) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

char32_t read_code_point(std::string_view utf8, std::size_t& i) { return next_code_point(utf8, i); }

std::size_t display_width(std::string_view utf8) {
  std::size_t cells = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t ascii_end = ascii_prefix(utf8, i);
    cells += ascii_end - i;
    i = ascii_end;
    if (i < utf8.size()) cells += static_cast<std::size_t>(cell_width(next_code_point(utf8, i)));
  }
  return cells;
}

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = next_code_point(utf8, i);
    if (cp >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

std::string narrow(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = static_cast<char32_t>(utf16[i]) & 0xFFFFFFFF;
    if (sizeof(wchar_t) == 2 || c < 0x10000) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size()) {
        const char32_t d = static_cast<char32_t>(utf16[i + 1]) & 0xFFFF;
        if (d >= 0xDC00 && d <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
          ++i;
          continue;
        }
      }
      if (c >= 0xD800 && c <= 0xDFFF) c = REPLACEMENT;
    } else if (c > 0x10FFFF) {
      c = REPLACEMENT;
    }
    append_utf8(out, c);
  }
  return out;
}

namespace {

// Each line, its end left as it is, by the one-line rule "utf-8?X". CR and LF are never part of a
// multi-byte character of UTF-8 or of a console code page, so cutting there first is safe.
std::string decode_by_line(std::string_view bytes, std::string_view fallback) {
  const std::string single = "utf-8?" + std::string(fallback);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    out += decode(bytes.substr(start, end - start), single);
    std::size_t next = end;
    while (next < bytes.size() && (bytes[next] == '\r' || bytes[next] == '\n')) ++next;
    out.append(bytes.substr(end, next - end));
    start = next;
  }
  return out;
}

}  // namespace

std::string decode(std::string_view bytes, std::string_view encoding) {
  std::string name = lower(encoding);
  if (name.rfind("utf-8/lines?", 0) == 0) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return decode_by_line(bytes, name.substr(12));
  }
  if (name.rfind("utf-8?", 0) == 0) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    name = name.substr(6);
  }
  if (name.size() > 2 && name.compare(0, 2, "cp") == 0) {
    unsigned code_page = 0;
    bool digits = true;
    for (std::size_t i = 2; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i])) || code_page > 100000) {
        digits = false;
        break;
      }
      code_page = code_page * 10 + static_cast<unsigned>(name[i] - '0');
    }
    // 65001 is UTF-8 under its code-page name; it gets the same replacement rule.
    if (digits && code_page != 65001) return decode_code_page(bytes, code_page);
  }
  return decode_utf8(bytes);
}

}  // namespace platform
