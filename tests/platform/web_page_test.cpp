// What the program hands to a browser: web addresses only, and only through the desktop's shell.
#include <gtest/gtest.h>

#include "platform/web_page.h"

namespace {

TEST(WebPage, OnlyHttpAndHttpsAddressesAreWebPages) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"https://www.halvorn.example/", true},
      {"http://vendor.example/download?x=1&y=2", true},
      {"HTTPS://VENDOR.EXAMPLE/", true},
      {"https://", false},
      {"http:/vendor.example", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"ms-settings:windowsupdate", false},
      {"javascript:alert(1)", false},
      {"search-ms:query=x", false},
      {" https://vendor.example/", false},
      {"https://vendor.example/ -x", false},
      {"https://vendor.example/\tx", false},
      {"https://vendor.example/\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_web_address(c.url), c.web) << c.url;
}

TEST(WebPage, WhatIsNoWebAddressIsRefusedBeforeAnyShellIsAsked) {
  for (const char* url : {"file:///C:/Windows/System32/calc.exe", "calc.exe", "ms-settings:"}) {
    EXPECT_EQ(platform::open_web_page(url), std::optional<std::string>("keine http- oder https-Adresse"))
        << url;
  }
}

}  // namespace
