#include "support/screenshot.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <vector>

#include "platform/environment.h"
#include "platform/text.h"

namespace test_support {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}
GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

namespace {

bool png_encoder(CLSID* clsid) {
  UINT n = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&n, &size);
  if (size == 0) return false;
  std::vector<char> buf(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  Gdiplus::GetImageEncoders(n, size, codecs);
  for (UINT i = 0; i < n; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string screenshot_dir() {
  const std::string self = platform::own_executable_path();
  std::string dir = self.substr(0, self.find_last_of("\\/"));
  // The test programs live one or two folders below the build folder (tests\, tests\e2e\).
  for (int up = 0; up < 3; ++up) {
    const std::string candidate = dir + "\\CMakeCache.txt";
    if (GetFileAttributesW(platform::widen(candidate).c_str()) != INVALID_FILE_ATTRIBUTES) break;
    dir = dir.substr(0, dir.find_last_of("\\/"));
  }
  dir += "\\screenshots";
  CreateDirectoryW(platform::widen(dir).c_str(), nullptr);
  return dir;
}

bool save_screenshot(HWND hwnd, const std::string& name) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  bool ok = false;
  {
    Gdiplus::Bitmap image(bmp, nullptr);
    CLSID png;
    if (png_encoder(&png)) {
      const std::wstring path = platform::widen(screenshot_dir() + "\\" + name);
      ok = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

Pixels capture_client(HWND hwnd) {
  Pixels out;
  RECT c;
  if (!GetClientRect(hwnd, &c) || c.right <= 0 || c.bottom <= 0) return out;
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  out.width = c.right;
  out.height = c.bottom;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = out.width;
  bi.bmiHeader.biHeight = -out.height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, out.width, out.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* px = static_cast<const std::uint32_t*>(bits);
  out.data.assign(px, px + static_cast<std::size_t>(out.width) * out.height);
  // What lies beyond the screen's edges is no drawing of the window: those pixels count as black
  // (the display of a test may be smaller than the window).
  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      auto& v = out.data[static_cast<std::size_t>(y) * out.width + x];
      const int sx = origin.x + x, sy = origin.y + y;
      v = (sx < 0 || sy < 0 || sx >= screen_w || sy >= screen_h) ? 0 : v & 0x00FFFFFF;
    }
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return out;
}

PixelDifference compare(const Pixels& a, const Pixels& b) {
  PixelDifference d;
  if (a.width != b.width || a.height != b.height) {
    d.count = -1;
    return d;
  }
  d.box = {a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      if (a.data[i] == b.data[i]) continue;
      ++d.count;
      d.box.left = std::min<LONG>(d.box.left, x);
      d.box.top = std::min<LONG>(d.box.top, y);
      d.box.right = std::max<LONG>(d.box.right, x + 1);
      d.box.bottom = std::max<LONG>(d.box.bottom, y + 1);
    }
  }
  return d;
}

}  // namespace test_support
