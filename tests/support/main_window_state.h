// What a window test saw of the main window when it gave up waiting (Windows only): the busy state,
// the status line, the log's last lines and what reached the simulated PC's programs.
#pragma once

#include <string>
#include <vector>

#include "gui/win32/main_window.h"
#include "support/fake_pc.h"
#include "support/window_test.h"

namespace test_support {

inline std::string describe_main_window(gui::win32::MainWindow& w, const FakePc* pc = nullptr,
                                        const std::vector<std::string>& extra = {}) {
  std::string out;
  out += "  beschaeftigt: " + std::string(w.app().busy() ? "ja" : "nein") + "\n";
  out += "  Arbeiter: " + std::to_string(w.worker_count()) + "\n";
  out += "  Status: \"" + w.text(gui::Role::status_label) + "\"\n";
  std::string log = w.log_text();
  std::erase(log, '\r');
  out += "  Protokoll (Ende):\n" + last_lines(log, 15) + "\n";
  if (pc) {
    const auto calls = pc->journal();
    out += "  Journal (" + std::to_string(calls.size()) + " Aufrufe, die letzten 12):\n";
    const std::size_t from = calls.size() > 12 ? calls.size() - 12 : 0;
    for (std::size_t i = from; i < calls.size(); ++i) {
      std::string line = calls[i].value("tool", std::string("?"));
      if (calls[i].contains("argv")) line += " " + calls[i]["argv"].dump();
      out += "    " + line.substr(0, 200) + "\n";
    }
  }
  for (const auto& e : extra) out += "  " + e + "\n";
  return out;
}

}  // namespace test_support
