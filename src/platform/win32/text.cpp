/*
 * Names the system's OEM code page and converts bytes from a given code page, falling back to
 * decode_utf8 when Windows cannot convert them.
 */
#include <windows.h>

#include <string>

#include "platform/text.h"
#include "platform/text_codepage.h"

namespace platform {

std::string oem_encoding_name() {
  const UINT cp = GetOEMCP();
  return cp ? "cp" + std::to_string(cp) : "utf-8";
}

std::string decode_code_page(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  if (!IsValidCodePage(code_page)) return decode_utf8(bytes);
  // Without MB_ERR_INVALID_CHARS the system maps undecodable bytes to its replacement character
  // instead of failing.
  const int size = static_cast<int>(bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : bytes.size());
  // The first call only counts the wide characters, the second fills a string of exactly that
  // length; no terminator is involved because the input length is explicit.
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return decode_utf8(bytes);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), n);
  return narrow(wide);
}

}  // namespace platform
