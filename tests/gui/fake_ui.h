// A Ui that records what App does to it, with widgets that exist as soon as they are named.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/ui.h"

namespace test_gui {

struct FakeUi : gui::Ui {
  // Which widgets exist; all of the main window's and both update lists unless a test says less.
  std::set<gui::Role> existing = {
      gui::Role::statusbar_frame, gui::Role::status_label, gui::Role::output,
      gui::Role::tabs_col,        gui::Role::tabs_col_spacer, gui::Role::reboot_banner,
      gui::Role::reboot_label,    gui::Role::reboot_btn};
  std::map<std::pair<gui::Role, gui::ColorProp>, std::string> colors;
  std::map<gui::Role, std::string> texts{{gui::Role::status_label, "Bereit."}};
  std::set<gui::Role> visible;
  std::map<gui::Role, bool> enabled;
  std::map<gui::Role, std::unique_ptr<gui::CheckListFrame>> lists;
  std::vector<gui::UpdateTabRequest> update_tabs;

  struct TabStyle {
    std::string background, foreground;
    bool bold;
  };
  std::map<gui::TabKey, TabStyle> tab_styles;
  std::optional<gui::TabKey> raised;
  std::optional<gui::UiTheme> theme;

  std::string log;
  std::vector<std::string> appends;
  std::vector<std::string> progress;  // "indeterminate 12", "determinate 0"

  std::vector<std::string> infos, errors, questions;
  bool answer_yes = true;
  std::vector<gui::SaveFileRequest> save_requests;
  std::optional<std::string> save_answer;
  std::vector<gui::HelpDialog> help_dialogs;

  std::string current_geometry = "1000x700+40+30";
  gui::Rect rect{40, 30, 1040, 730};
  bool iconified = false, withdrawn = false, destroyed = false;
  std::vector<std::string> window_calls;
  std::optional<gui::Rect> work{gui::Rect{0, 0, 1920, 1040}};
  gui::Size screen{1920, 1080};

  std::vector<gui::TrayIconRequest> tray_adds;
  std::vector<std::string> tray_tooltips;
  int tray_icons = 0;
  bool tray_fails = false;
  std::set<std::string> files;
  std::vector<std::string> urls;
  std::optional<std::string> url_refusal;  // what open_url answers: no value is "handed over"
  int wakes = 0;
  // Workers wake the window from their own threads; a test that runs them on threads waits here.
  class WakeSignal {
   public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) {}
    WakeSignal& operator=(const WakeSignal&) { return *this; }
    int count() {
      std::lock_guard lock(mutex_);
      return count_;
    }
    void notify(int& wakes) {
      {
        std::lock_guard lock(mutex_);
        ++count_;
        ++wakes;
      }
      cv_.notify_all();
    }
    // Waits for a wake after the `seen`-th; false when none came within `patience`.
    bool wait_after(int seen, std::chrono::milliseconds patience) {
      std::unique_lock lock(mutex_);
      return cv_.wait_for(lock, patience, [&] { return count_ > seen; });
    }

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
  };
  WakeSignal wake_signal;
  std::vector<std::pair<int, std::function<void()>>> timers;
  std::vector<std::function<void()>> workers;

  bool exists(gui::Role r) const override {
    return existing.count(r) != 0 || lists.count(r) != 0;
  }
  void set_color(gui::Role r, gui::ColorProp p, std::string_view c) override {
    colors[{r, p}] = std::string(c);
  }
  void set_text(gui::Role r, const std::string& t) override { texts[r] = t; }
  std::string text(gui::Role r) const override {
    auto it = texts.find(r);
    return it == texts.end() ? "" : it->second;
  }
  void set_visible(gui::Role r, bool v) override {
    if (v) {
      visible.insert(r);
    } else {
      visible.erase(r);
    }
    window_calls.push_back(std::string(v ? "show " : "hide ") + std::to_string(int(r)));
  }
  bool is_visible(gui::Role r) const override { return visible.count(r) != 0; }
  void set_enabled(gui::Role r, bool e) override { enabled[r] = e; }
  gui::CheckListFrame* check_list(gui::Role r) override {
    auto it = lists.find(r);
    return it == lists.end() ? nullptr : it->second.get();
  }
  void set_theme(gui::UiTheme t) override { theme = t; }
  void raise_page(gui::TabKey k) override { raised = k; }
  void style_tab_label(gui::TabKey k, std::string_view bg, std::string_view fg,
                       bool bold) override {
    tab_styles[k] = {std::string(bg), std::string(fg), bold};
  }
  void build_update_tab(const gui::UpdateTabRequest& r) override {
    update_tabs.push_back(r);
    lists[r.list_attr] = std::make_unique<gui::CheckListFrame>(r.columns, r.context_menu);
    for (const auto& b : r.left_buttons) add_button(b);
    add_button(r.primary);
  }
  void add_button(const gui::UpdateTabRequest::Button& b) {
    if (b.role) {
      existing.insert(*b.role);
      enabled[*b.role] = !b.disabled;
    }
  }
  std::map<gui::Role, std::vector<std::string>> list_items;
  std::map<gui::Role, std::optional<std::size_t>> list_selected;
  std::map<gui::Role, std::vector<bool>> list_greyed;  // set by set_list_items_greyed only
  std::map<gui::Role, bool> checked;
  void set_list_items(gui::Role r, const std::vector<std::string>& items) override {
    existing.insert(r);
    list_items[r] = items;
    list_selected[r].reset();
  }
  void set_list_items_greyed(gui::Role r, const std::vector<std::string>& items,
                             const std::vector<bool>& greyed) override {
    set_list_items(r, items);
    list_greyed[r] = greyed;
  }
  std::optional<std::size_t> list_selection(gui::Role r) const override {
    auto it = list_selected.find(r);
    return it == list_selected.end() ? std::nullopt : it->second;
  }
  void set_checked(gui::Role r, bool c) override { checked[r] = c; }
  bool is_checked(gui::Role r) const override {
    auto it = checked.find(r);
    return it != checked.end() && it->second;
  }

  // ======== Windows updates tab ========
  std::map<gui::Role, std::vector<std::string>> list_notes;
  void set_list_notes(gui::Role r, const std::vector<std::string>& lines) override {
    list_notes[r] = lines;
  }
  // ======== Windows version panel ========
  std::vector<gui::Ui::VersionPanelRequest> version_panels;
  std::vector<std::string> warnings;
  void build_windows_version_panel(const gui::Ui::VersionPanelRequest& r) override {
    version_panels.push_back(r);
    existing.insert({gui::Role::winver_label, gui::Role::winver_check_btn,
                     gui::Role::winver_upgrade_btn});
    texts[gui::Role::winver_label] = r.version_text;
    enabled[gui::Role::winver_check_btn] = true;
    enabled[gui::Role::winver_upgrade_btn] = false;
  }
  void show_warning(const std::string& t) override { warnings.push_back(t); }
  // ======== program updates tab ========
  std::vector<gui::Ui::ManualUpdatesPanelRequest> manual_panels;
  void build_manual_updates_panel(const gui::Ui::ManualUpdatesPanelRequest& r) override {
    manual_panels.push_back(r);
    existing.insert(r.content);
    existing.insert(r.listbox);
  }
  // ======== cleanup tab ========
  std::vector<gui::Ui::CleanupTabRequest> cleanup_tabs;
  // Titled questions as "title|text"; answered with answer_yes.
  std::vector<std::string> titled_questions;
  void build_cleanup_tab(const gui::Ui::CleanupTabRequest& r) override {
    cleanup_tabs.push_back(r);
    for (const auto& b : r.left_buttons) add_button(b);
    add_button(r.primary);
    existing.insert(r.summary_role);
    texts[r.summary_role] = r.summary_text;
    lists[r.list_role] = std::make_unique<gui::CheckListFrame>(
        r.columns, std::vector<gui::CheckListMenuEntry>{}, r.on_header_click,
        r.on_selection_changed);
  }
  bool ask_yes_no_titled(const std::string& title, const std::string& t) override {
    titled_questions.push_back(title + "|" + t);
    return answer_yes;
  }
  // ======== settings tab ========
  std::vector<gui::Ui::SettingsTabRequest> settings_tabs;
  std::map<gui::Role, std::vector<std::string>> choices;
  std::map<gui::Role, std::string> chosen;
  void build_settings_tab(const gui::Ui::SettingsTabRequest& r) override {
    settings_tabs.push_back(r);
    for (const auto& e : r.elements) {
      if (e.role) existing.insert(*e.role);
      for (const auto& part : e.parts) {
        if (part.role) existing.insert(*part.role);
      }
    }
  }
  std::string list_item(gui::Role r, std::size_t i) const override {
    auto it = list_items.find(r);
    return it == list_items.end() || i >= it->second.size() ? "" : it->second[i];
  }
  void set_choices(gui::Role r, const std::vector<std::string>& values) override {
    choices[r] = values;
    chosen[r].clear();
  }
  void set_choice(gui::Role r, const std::string& v) override {
    for (const auto& offered : choices[r]) {
      if (offered == v) chosen[r] = v;
    }
  }
  std::string choice(gui::Role r) const override {
    auto it = chosen.find(r);
    return it == chosen.end() ? "" : it->second;
  }
  // ======== self-update ========
  // Offer dialogs as asked for, each answered with the next of offer_answers (then `later`).
  std::vector<gui::Ui::UpdateOfferRequest> offer_dialogs;
  std::vector<gui::Ui::UpdateOfferChoice> offer_answers;
  std::vector<gui::Point> offer_positions;
  struct FakeDownloadDialog : gui::Ui::DownloadDialog {
    std::vector<int> values;  // every value the bar was set to
    bool closed = false;
    std::optional<gui::Point> position;
    gui::Size size() const override { return {360, 90}; }
    int title_bar_height() const override { return 30; }
    void move_to(gui::Point p) override { position = p; }
    void set_progress(int percent) override { values.push_back(percent); }
    void close() override { closed = true; }
  };
  struct FakeOfferDialog : gui::Dialog {
    std::optional<gui::Point> position;
    gui::Size size() const override { return {420, 160}; }
    int title_bar_height() const override { return 30; }
    void move_to(gui::Point p) override { position = p; }
  };
  std::vector<gui::Ui::DownloadDialogRequest> download_requests;
  std::vector<std::shared_ptr<FakeDownloadDialog>> download_dialogs;
  gui::Ui::UpdateOfferChoice run_update_offer_dialog(
      const gui::Ui::UpdateOfferRequest& r) override {
    offer_dialogs.push_back(r);
    FakeOfferDialog d;
    if (r.place) r.place(d);
    offer_positions.push_back(d.position.value_or(gui::Point{-1, -1}));
    if (offer_answers.empty()) return gui::Ui::UpdateOfferChoice::later;
    const auto answer = offer_answers.front();
    offer_answers.erase(offer_answers.begin());
    return answer;
  }
  std::shared_ptr<gui::Ui::DownloadDialog> open_download_dialog(
      const gui::Ui::DownloadDialogRequest& r) override {
    download_requests.push_back(r);
    auto d = std::make_shared<FakeDownloadDialog>();
    if (r.place) r.place(*d);
    download_dialogs.push_back(d);
    return d;
  }
  // ======== end of the tab flows ========

  void append_log(std::string_view t) override {
    log += t;
    appends.emplace_back(t);
  }
  std::string log_text() const override { return log; }
  void progress_indeterminate(int ms) override {
    progress.push_back("indeterminate " + std::to_string(ms));
  }
  void progress_determinate(double v) override {
    progress.push_back("determinate " + std::to_string(int(v)));
  }
  void build_last_scan_line(gui::TabKey, gui::Role r) override { existing.insert(r); }
  // ======== history tab ========
  std::vector<gui::Ui::HistoryTabRequest> history_tabs;
  std::vector<std::vector<std::string>> history_rows;
  std::optional<std::size_t> history_selected;
  std::pair<int, bool> history_sort{-1, false};
  void build_history_tab(const gui::Ui::HistoryTabRequest& r) override {
    history_tabs.push_back(r);
    existing.insert({gui::Role::history_list, gui::Role::history_status,
                     gui::Role::history_source_combo, gui::Role::history_failures_check,
                     gui::Role::history_search_entry});
    choices[gui::Role::history_source_combo] = r.sources;
    for (const auto& b : r.buttons) {
      if (b.role) {
        existing.insert(*b.role);
        enabled[*b.role] = !b.disabled;
        texts[*b.role] = b.label;
      }
    }
  }
  void set_history_rows(std::vector<std::vector<std::string>> rows) override {
    history_rows = std::move(rows);
    history_selected.reset();
  }
  std::optional<std::size_t> history_selection() const override { return history_selected; }
  void set_history_sort_mark(int column, bool ascending) override {
    history_sort = {column, ascending};
  }
  void show_info(const std::string& t) override { infos.push_back(t); }
  void show_error(const std::string& t) override { errors.push_back(t); }
  bool ask_yes_no(const std::string& t) override {
    questions.push_back(t);
    return answer_yes;
  }
  // Questions whose default is "Nein", answered with answer_yes too.
  std::vector<std::string> default_no_questions;
  bool ask_yes_no_default_no(const std::string& t) override {
    default_no_questions.push_back(t);
    return answer_yes;
  }
  std::optional<std::string> ask_save_file(const gui::SaveFileRequest& r) override {
    save_requests.push_back(r);
    return save_answer;
  }
  void run_help_dialog(const gui::HelpDialog& d) override { help_dialogs.push_back(d); }
  bool copy_to_clipboard(const std::string& text) override {
    if (!clipboard_free) return false;
    clipboard = text;
    return true;
  }
  std::optional<std::string> clipboard;
  bool clipboard_free = true;  // false: another program holds the clipboard
  std::string geometry() const override { return current_geometry; }
  gui::Rect window_rect() const override { return rect; }
  bool is_iconified() const override { return iconified; }
  void withdraw() override {
    withdrawn = true;
    window_calls.push_back("withdraw");
  }
  void restore_and_focus() override {
    withdrawn = false;
    iconified = false;
    window_calls.push_back("restore");
  }
  void destroy() override {
    destroyed = true;
    window_calls.push_back("destroy");
  }
  std::optional<gui::Rect> work_area() const override { return work; }
  gui::Size screen_size() const override { return screen; }
  bool tray_add(const gui::TrayIconRequest& r) override {
    if (tray_fails) return false;
    tray_adds.push_back(r);
    ++tray_icons;
    return true;
  }
  void tray_remove() override { --tray_icons; }
  void tray_set_tooltip(const std::string& text) override { tray_tooltips.push_back(text); }
  std::optional<std::string> open_url(const std::string& u) override {
    urls.push_back(u);
    return url_refusal;
  }
  bool file_exists(const std::string& p) const override { return files.count(p) != 0; }
  std::string asset_path(const std::string& name) const override { return "assets/" + name; }
  void wake() override { wake_signal.notify(wakes); }
  void after(int ms, std::function<void()> fn) override { timers.emplace_back(ms, std::move(fn)); }
  void start_worker(std::function<void()> fn) override { workers.push_back(std::move(fn)); }
  // The workers here are run by the tests themselves: nothing to wait for.
  int joins = 0;
  void join_workers() override { ++joins; }
};

// Services whose settings and files live in the test.
struct FakeServices {
  bool dark = false;
  std::optional<std::string> geometry;
  std::vector<bool> dark_saves;
  std::vector<std::string> geometry_saves;
  std::function<void()> restart = [] {};
  int restarts = 0;
  std::map<std::string, std::string> written;
  std::string write_error;  // thrown by write_file when not empty

  gui::AppServices services() {
    gui::AppServices s;
    s.get_dark_mode = [this] { return dark; };
    s.save_dark_mode = [this](bool v) {
      dark = v;
      dark_saves.push_back(v);
    };
    s.get_saved_geometry = [this] { return geometry; };
    s.save_geometry = [this](const std::string& g) { geometry_saves.push_back(g); };
    s.restart_windows = [this] {
      ++restarts;
      restart();
    };
    s.write_file = [this](const std::string& p, const std::string& b) {
      if (!write_error.empty()) throw std::runtime_error(write_error);
      written[p] = b;
    };
    s.today = [] { return std::string("2026-03-07"); };
    s.now_text = [] { return std::string("07.03.2026 um 09:41"); };
    return s;
  }
};

}  // namespace test_gui
