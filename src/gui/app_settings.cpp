// The settings tab: the exclusion lists, the restore-point switch and the daily silent check.
#include <algorithm>
#include <array>
#include <stdexcept>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <string_view>

#include "engine/explanations.h"
#include "engine/install_exclusions.h"
#include "engine/install_task.h"
#include "engine/silent_check.h"
#include "gui/app.h"
#include "settings_store/settings_store.h"

namespace gui {

SettingsTabEngine real_settings_tab_engine() {
  SettingsTabEngine e;
  e.create_scheduled_task = [](int hour, int minute) {
    return engine::create_scheduled_task(hour, minute);
  };
  e.remove_scheduled_task = [] { return engine::remove_scheduled_task(); };
  e.is_scheduled_task_enabled = [] { return engine::is_scheduled_task_enabled(); };
  e.create_install_task = [](const engine::InstallTaskSettings& s) {
    return engine::create_install_task(s);
  };
  e.remove_install_task = [] { return engine::remove_install_task(); };
  e.query_install_task = [] { return engine::query_install_task(); };
  e.store_install_exclusions = [](const std::vector<std::string>& ids,
                                  const std::vector<std::string>& sources,
                                  const std::vector<std::string>& kbs) {
    return engine::store_install_exclusions(ids, sources, kbs);
  };
  return e;
}

namespace {

using Kind = Ui::SettingsTabRequest::Kind;
using Element = Ui::SettingsTabRequest::Element;

constexpr std::string_view FIRST_HOUR = "09";
constexpr std::string_view MANAGED_MARK = " (durch Richtlinie)";
constexpr std::string_view MANAGED_REFUSAL =
    "Dieser Eintrag ist durch eine Richtlinie des Administrators vorgegeben und kann hier nicht "
    "entfernt werden.";

using Part = Ui::SettingsTabRequest::Part;

constexpr std::array<Role, 7> DAY_ROLES = {
    Role::settings_install_day_mo, Role::settings_install_day_di, Role::settings_install_day_mi,
    Role::settings_install_day_do, Role::settings_install_day_fr, Role::settings_install_day_sa,
    Role::settings_install_day_so};
// In the order of engine::INSTALL_SOURCES.
constexpr std::array<Role, 6> SOURCE_ROLES = {
    Role::settings_install_source_windows, Role::settings_install_source_drivers,
    Role::settings_install_source_programs, Role::settings_install_source_dell,
    Role::settings_install_source_lenovo, Role::settings_install_source_office};
constexpr std::array<const char*, 6> SOURCE_LABELS = {"Windows-Updates", "Treiber",
                                                      "Programme (winget)", "Dell",
                                                      "Lenovo", "Office"};
constexpr std::array<const char*, 3> RESTART_CHOICES = {
    "nie", "wenn noetig ausserhalb der Nutzungszeit", "um"};
constexpr std::string_view CHECKING = "wird geprueft \u2026";

engine::ManagedPolicy managed_policy(const SettingsPort& s) {
  if (!s.get_managed_policy) return {};
  try {
    return s.get_managed_policy();
  } catch (...) {
    return {};  // an unreadable policy manages nothing
  }
}

std::string clock(int hour, int minute) {
  return (hour < 10 ? "0" : "") + std::to_string(hour) + ":" + (minute < 10 ? "0" : "") +
         std::to_string(minute);
}

// "HH:MM" from the restart time drop-down.
std::optional<std::pair<int, int>> clock_of(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  int h = 0, m = 0;
  for (int i : {0, 1, 3, 4}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  h = (text[0] - '0') * 10 + (text[1] - '0');
  m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return std::pair{h, m};
}

Part part(Part::Type type, std::string text, std::optional<Role> role = std::nullopt,
          std::function<void()> command = {}, int chars = 4) {
  Part p{};
  p.type = type;
  p.text = std::move(text);
  p.role = role;
  p.chars = chars;
  p.command = std::move(command);
  return p;
}

std::optional<int> managed_hour(const SettingsPort& s) {
  if (!s.get_managed_silent_check_hour) return std::nullopt;
  try {
    const std::optional<int> hour = s.get_managed_silent_check_hour();
    if (hour && *hour >= 0 && *hour <= 23) return hour;
  } catch (...) {
  }
  return std::nullopt;
}

std::string two_digits(int hour) { return (hour < 10 ? "0" : "") + std::to_string(hour); }

// White space as a text field may carry it: the ASCII kinds and the Unicode spaces a paste from a
// web page or a document brings along (no-break space, the typographic spaces, the ideographic
// one), so that a KB copied from a support article is stored as the bare text.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  for (std::string_view seq : {"\xc2\x85", "\xc2\xa0"}) {
    if (is(seq)) return 2;
  }
  for (std::string_view seq : {"\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                               "\xe2\x81\x9f", "\xe3\x80\x80"}) {
    if (is(seq)) return 3;
  }
  // U+2000 to U+200A
  if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(s[i + 2]);
    if (last >= 0x80 && last <= 0x8a) return 3;
  }
  return 0;
}

std::string trim_entry(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // From the end: the last code point is found by stepping back over continuation bytes.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    const std::size_t n = space_at(s, start);
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// One of the three lists: its list box, its entry field, where it is stored, and the machine
// policy's entries shown with it.
struct ListBinding {
  Role listbox;
  Role entry;
  std::function<SettingsPort::List()> get;
  std::function<void(const SettingsPort::List&)> save;
  std::function<std::string(const std::string&)> normalize = {};
  std::function<SettingsPort::List()> managed = {};
  // Why an entry cannot be what the list holds, or no value when it can.
  std::function<std::optional<std::string>(const std::string&)> refusal = {};
  // The line shown for a stored entry: the entry, and what is known about it.
  std::function<std::string(const std::string&)> label = {};
};

struct ListLine {
  std::string entry;
  std::string text;
  bool managed;
};

// The user's own entries first, then the managed ones greyed and marked; an own entry that the
// policy sets as well is shown once, as managed, since removing it would change nothing.
std::vector<ListLine> list_lines(const ListBinding& b, const SettingsPort::List& managed) {
  std::vector<ListLine> lines;
  auto label = [&](const std::string& item) { return b.label ? b.label(item) : item; };
  for (const auto& item : b.get()) {
    if (std::find(managed.begin(), managed.end(), item) != managed.end()) continue;
    lines.push_back({item, label(item), false});
  }
  for (const auto& item : managed) {
    lines.push_back({item, label(item) + std::string(MANAGED_MARK), true});
  }
  return lines;
}

SettingsPort::List managed_of(const ListBinding& b) {
  if (!b.managed) return {};
  try {
    return b.managed();
  } catch (...) {
    return {};  // an unreadable policy manages nothing
  }
}

void refresh_list(Ui& ui, const ListBinding& b) {
  if (!ui.exists(b.listbox)) return;
  std::vector<std::string> lines;
  std::vector<bool> greyed;
  for (auto& line : list_lines(b, managed_of(b))) {
    lines.push_back(std::move(line.text));
    greyed.push_back(line.managed);
  }
  ui.set_list_items_greyed(b.listbox, lines, greyed);
}

void add_from_entry(Ui& ui, const ListBinding& b) {
  std::string text = trim_entry(ui.text(b.entry));
  if (b.normalize) text = b.normalize(text);
  if (text.empty()) return;
  if (b.refusal) {
    if (const auto why = b.refusal(text)) {
      // The text stays in the field, to be corrected rather than typed anew.
      ui.show_info(*why);
      return;
    }
  }
  SettingsPort::List items = b.get();
  if (std::find(items.begin(), items.end(), text) == items.end()) items.push_back(text);
  b.save(items);
  ui.set_text(b.entry, "");
  refresh_list(ui, b);
}

void remove_selected(Ui& ui, const ListBinding& b) {
  const std::optional<std::size_t> selected = ui.list_selection(b.listbox);
  if (!selected) return;
  const std::string text = ui.list_item(b.listbox, *selected);
  // The line names its entry; found by its text, so that a list changed since it was shown
  // removes nothing else.
  const std::vector<ListLine> lines = list_lines(b, managed_of(b));
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const ListLine& l) { return l.text == text; });
  if (line != lines.end() && line->managed) {
    ui.show_info(std::string(MANAGED_REFUSAL));
    return;
  }
  const std::string entry = line != lines.end() ? line->entry : text;
  SettingsPort::List items = b.get();
  items.erase(std::remove(items.begin(), items.end(), entry), items.end());
  b.save(items);
  refresh_list(ui, b);
}

std::optional<int> hour_of(const std::string& text) {
  int hour = -1;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, hour);
  if (text.empty() || ec != std::errc() || ptr != end || hour < 0 || hour > 23) return std::nullopt;
  return hour;
}

Element element(Kind kind, std::string text = {}, std::optional<Role> role = std::nullopt) {
  Element e{};
  e.kind = kind;
  e.text = std::move(text);
  e.role = role;
  return e;
}

Element row(Kind kind, Role role, std::string button, std::function<void()> command,
            int lines = 0) {
  Element e = element(kind, {}, role);
  e.lines = lines;
  e.buttons.push_back({std::move(button), std::move(command)});
  return e;
}

}  // namespace

void App::_build_settings_tab(TabKey parent) {
  Ui::SettingsTabRequest r;
  r.parent = parent;
  auto& el = r.elements;
  el.push_back(element(Kind::heading, "Von Windows-Updates ausgeschlossene KBs"));
  el.push_back(element(
      Kind::hint, "Diese KB-Nummern werden bei 'Windows-Updates' weder gesucht noch installiert."));
  el.push_back(row(Kind::list_row, Role::settings_windows_exclude_listbox, "Entfernen",
                   [this] { _remove_selected_excluded_windows_kb(); }, 4));
  el.push_back(row(Kind::entry_row, Role::settings_windows_exclude_entry, "Hinzufuegen",
                   [this] { _add_excluded_windows_kb_from_entry(); }));
  el.push_back(element(Kind::separator));
  el.push_back(element(Kind::heading, "Von Programm-Updates ausgeschlossene Pakete"));
  el.push_back(element(
      Kind::hint, "Diese Paket-IDs (z.B. Zoom.Zoom) werden bei 'Programm-Updates' weder gesucht "
                  "noch installiert."));
  el.push_back(row(Kind::list_row, Role::settings_exclude_listbox, "Entfernen",
                   [this] { _remove_selected_excluded_id(); }, 4));
  el.push_back(row(Kind::entry_row, Role::settings_exclude_entry, "Hinzufuegen",
                   [this] { _add_excluded_id_from_entry(); }));
  el.push_back(element(Kind::heading, "Ausgeschlossene Update-Quellen"));
  el.push_back(element(Kind::hint, "z.B. 'msstore', um Updates aus dem Microsoft Store "
                                   "grundsaetzlich zu ignorieren."));
  el.push_back(row(Kind::list_row, Role::settings_source_listbox, "Entfernen",
                   [this] { _remove_selected_excluded_source(); }, 3));
  el.push_back(row(Kind::entry_row, Role::settings_source_entry, "Hinzufuegen",
                   [this] { _add_excluded_source_from_entry(); }));
  el.push_back(element(Kind::separator));
  el.push_back(element(Kind::heading, "Sicherheit"));
  {
    Element e = element(Kind::check_box,
                        "Vor jeder Installation einen Windows-Wiederherstellungspunkt erstellen",
                        Role::settings_restore_point_switch);
    e.command = [this] { _on_restore_point_toggled(); };
    el.push_back(std::move(e));
  }
  el.push_back(element(Kind::separator));
  el.push_back(element(Kind::heading, "Automatische Pruefung"));
  el.push_back(element(
      Kind::hint,
      "Prueft taeglich zur gewaehlten Uhrzeit im Hintergrund (ueber die Windows-Aufgabenplanung) "
      "auf ausstehende Updates und zeigt bei Funden eine Benachrichtigung - installiert aber "
      "nichts automatisch."));
  {
    Element e = element(Kind::hour_row, "Uhrzeit:", Role::settings_hour_combo);
    e.suffix = ":00 Uhr";
    e.buttons = {{"Aktivieren / aktualisieren", [this] { _enable_schedule(); }},
                 {"Deaktivieren", [this] { _disable_schedule(); }}};
    el.push_back(std::move(e));
  }
  el.push_back(element(Kind::status, {}, Role::settings_schedule_status));
  el.push_back(element(Kind::separator));
  el.push_back(element(Kind::heading, "Automatische Installation"));
  el.push_back(element(
      Kind::hint,
      "Installiert ausstehende Updates unbeaufsichtigt an den gewaehlten Tagen zur gewaehlten "
      "Stunde (bis zu 30 Minuten spaeter), als SYSTEM ueber die Windows-Aufgabenplanung, auch "
      "wenn niemand angemeldet ist; ein verpasster Termin wird nachgeholt. Es gelten die "
      "Ausschluesse oben und der Wiederherstellungspunkt unter 'Sicherheit'."));
  {
    Element e = element(Kind::control_row);
    e.parts.push_back(part(Part::Type::label, "Tage:"));
    for (std::size_t i = 0; i < DAY_ROLES.size(); ++i) {
      e.parts.push_back(part(Part::Type::check, std::string(engine::WEEK_DAY_SHORT[i]), DAY_ROLES[i]));
    }
    el.push_back(std::move(e));
  }
  {
    Element e = element(Kind::control_row);
    e.parts.push_back(part(Part::Type::label, "Uhrzeit:"));
    e.parts.push_back(part(Part::Type::drop_down, {}, Role::settings_install_hour_combo));
    e.parts.push_back(part(Part::Type::label, ":00 Uhr"));
    el.push_back(std::move(e));
  }
  {
    Element e = element(Kind::control_row);
    e.parts.push_back(part(Part::Type::label, "Quellen:"));
    for (std::size_t i = 0; i < SOURCE_ROLES.size(); ++i) {
      e.parts.push_back(part(Part::Type::check, SOURCE_LABELS[i], SOURCE_ROLES[i]));
    }
    el.push_back(std::move(e));
  }
  {
    Element e = element(Kind::control_row);
    e.parts.push_back(part(Part::Type::label, "Neustart:"));
    e.parts.push_back(part(Part::Type::drop_down, {}, Role::settings_install_restart_combo,
                           [this] { _on_install_restart_chosen(); }, 38));
    e.parts.push_back(part(Part::Type::drop_down, {}, Role::settings_install_restart_time_combo, {}, 5));
    e.parts.push_back(part(Part::Type::label, "Uhr"));
    el.push_back(std::move(e));
  }
  el.push_back(element(Kind::check_box, "Nur am Netzteil", Role::settings_install_mains_switch));
  {
    Element e = element(Kind::control_row);
    e.parts.push_back(part(Part::Type::button, "Einplanen / aktualisieren",
                           Role::settings_install_enable_btn, [this] { _enable_install_task(); }));
    e.parts.push_back(part(Part::Type::button, "Ausschalten", Role::settings_install_disable_btn,
                           [this] { _disable_install_task(false); }));
    el.push_back(std::move(e));
  }
  el.push_back(element(Kind::status, {}, Role::settings_install_status));
  el.push_back(element(Kind::status, {}, Role::settings_install_policy_note));
  ui_.build_settings_tab(r);

  std::vector<std::string> hours;
  for (int h = 0; h < 24; ++h) hours.push_back(two_digits(h));
  ui_.set_choices(Role::settings_hour_combo, hours);
  ui_.set_choice(Role::settings_hour_combo, std::string(FIRST_HOUR));
  // A managed hour is the hour of the task: shown, and not the user's to choose.
  if (const auto hour = managed_hour(services_.settings)) {
    ui_.set_choice(Role::settings_hour_combo, two_digits(*hour));
    ui_.set_enabled(Role::settings_hour_combo, false);
  }

  // A store that cannot be read is reported, and the window is built all the same.
  guarded([this] {
    ui_.set_checked(Role::settings_restore_point_switch,
                    services_.settings.get_create_restore_point());
  });
  guarded([this] { _refresh_settings_windows_exclude_list(); });
  guarded([this] { _refresh_settings_exclude_list(); });
  guarded([this] { _refresh_settings_source_list(); });
  // Asked when the tab is first shown (_on_settings_tab_shown).
  ui_.set_text(Role::settings_schedule_status, std::string(CHECKING));

  ui_.set_choices(Role::settings_install_hour_combo, hours);
  ui_.set_choices(Role::settings_install_restart_combo,
                  std::vector<std::string>(RESTART_CHOICES.begin(), RESTART_CHOICES.end()));
  std::vector<std::string> times;
  for (int h = 0; h < 24; ++h) {
    times.push_back(clock(h, 0));
    times.push_back(clock(h, 30));
  }
  ui_.set_choices(Role::settings_install_restart_time_combo, times);
  _show_install_task_settings(
      engine::with_install_policy(engine::default_install_task_settings(),
                                  managed_policy(services_.settings)));
  _set_install_task_working(true, std::string(CHECKING));
  if (managed_policy(services_.settings).install_task_enabled) {
    ui_.after(UPDATE_CHECK_AFTER_IDLE_MS, [this] {
      if (!_install_task_asked) _refresh_install_task_status();
    });
  }
}

void App::_on_settings_tab_shown() {
  if (_settings_tab_shown) return;
  _settings_tab_shown = true;
  _refresh_schedule_status();
  if (!_install_task_asked) _refresh_install_task_status();
}

void App::_ask_in_background(Role status, std::function<std::function<void()>()> ask) {
  ui_.set_text(status, std::string(CHECKING));
  start_worker([this, ask = std::move(ask)] {
    std::function<void()> answer = ask();
    post(std::move(answer));
  });
}

namespace {

bool has_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (space_at(s, i) != 0) return true;
  }
  return false;
}

bool all_of_class(std::string_view s, const char* allowed_extra, bool hex) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isdigit(u) || (hex && std::isxdigit(u)) || std::strchr(allowed_extra, c) != nullptr;
  });
}

// An update key as the search makes it without having seen it: KB numbers (joined by ","), or
// an update ID (a GUID).
bool looks_like_update_key(std::string_view s) {
  if (all_of_class(s, ",", false)) {
    return s.front() != ',' && s.back() != ',' && s.find(",,") == std::string_view::npos;
  }
  if (s.size() != 36 || !all_of_class(s, "-", true)) return false;
  for (std::size_t i : {8u, 13u, 18u, 23u}) {
    if (s[i] != '-') return false;
  }
  return std::count(s.begin(), s.end(), '-') == 4;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ListBinding windows_kbs(const SettingsPort& s, const std::map<std::string, std::string>& titles) {
  ListBinding b{Role::settings_windows_exclude_listbox, Role::settings_windows_exclude_entry,
                s.get_excluded_windows_kbs, s.save_excluded_windows_kbs,
                settings_store::normalize_windows_kb, s.get_managed_windows_kbs};
  b.refusal = [&titles](const std::string& key) -> std::optional<std::string> {
    if (!has_blank(key) && (looks_like_update_key(key) || titles.count(key) != 0)) {
      return std::nullopt;
    }
    return "'" + key +
           "' ist keine KB-Nummer und kein Update der letzten Suche und wird daher nicht "
           "uebernommen.\n\nBitte die KB-Nummer eingeben (z.B. KB5034441 oder 5034441). Ein "
           "Update ohne KB-Nummer (etwa ein Treiber) laesst sich in der Liste 'Windows-Updates' "
           "ueber 'Ausschliessen' ausschliessen.";
  };
  b.label = [&titles](const std::string& key) {
    const auto t = titles.find(key);
    return t == titles.end() || t->second.empty() ? key : key + " - " + t->second;
  };
  return b;
}
ListBinding winget_ids(const SettingsPort& s, const std::map<std::string, std::string>& seen) {
  ListBinding b{Role::settings_exclude_listbox, Role::settings_exclude_entry,
                s.get_excluded_winget_ids, s.save_excluded_winget_ids, {},
                s.get_managed_winget_ids};
  b.refusal = [&seen](const std::string& id) -> std::optional<std::string> {
    // winget compares IDs without regard to case; so does the check against the last scans.
    bool found = false;
    for (const auto& [known, name] : seen) found = found || lower(known) == lower(id);
    if (!has_blank(id) && (id.find('.') != std::string::npos || found)) return std::nullopt;
    std::string why = "'" + id +
                      "' ist keine Paket-ID und wird daher nicht uebernommen: Paket-IDs enthalten "
                      "keine Leerzeichen und meist einen Punkt (z.B. Zoom.Zoom).";
    for (const auto& [known, name] : seen) {
      if (lower(name) == lower(id)) {
        why += "\n\n'" + name + "' hat die Paket-ID '" + known + "'.";
        break;
      }
    }
    why += "\n\nDie ID eines gefundenen Programms kopiert 'ID kopieren' im Kontextmenue der "
           "Liste 'Programm-Updates'; 'Ausschliessen' dort traegt sie direkt ein.";
    return why;
  };
  return b;
}
ListBinding winget_sources(const SettingsPort& s) {
  return {Role::settings_source_listbox, Role::settings_source_entry,
          s.get_excluded_winget_sources, s.save_excluded_winget_sources, {},
          s.get_managed_winget_sources};
}

}  // namespace

// The update tabs end each change of a list in its refresh, this tab in its add or remove: the
// copy for the maintenance task follows from both.
void App::_refresh_settings_windows_exclude_list() {
  refresh_list(ui_, windows_kbs(services_.settings, _windows_kb_titles));
  _sync_install_exclusions();
}
void App::_refresh_settings_exclude_list() {
  refresh_list(ui_, winget_ids(services_.settings, _winget_seen));
  _sync_install_exclusions();
}
void App::_refresh_settings_source_list() {
  refresh_list(ui_, winget_sources(services_.settings));
  _sync_install_exclusions();
}

void App::_add_excluded_windows_kb_from_entry() {
  add_from_entry(ui_, windows_kbs(services_.settings, _windows_kb_titles));
  _sync_install_exclusions();
}
void App::_add_excluded_id_from_entry() {
  add_from_entry(ui_, winget_ids(services_.settings, _winget_seen));
  _sync_install_exclusions();
}
void App::_add_excluded_source_from_entry() {
  add_from_entry(ui_, winget_sources(services_.settings));
  _sync_install_exclusions();
}

void App::_remove_selected_excluded_windows_kb() {
  remove_selected(ui_, windows_kbs(services_.settings, _windows_kb_titles));
  _sync_install_exclusions();
}
void App::_remove_selected_excluded_id() {
  remove_selected(ui_, winget_ids(services_.settings, _winget_seen));
  _sync_install_exclusions();
}
void App::_remove_selected_excluded_source() {
  remove_selected(ui_, winget_sources(services_.settings));
  _sync_install_exclusions();
}

void App::_on_restore_point_toggled() {
  const bool on = ui_.is_checked(Role::settings_restore_point_switch);
  try {
    services_.settings.save_create_restore_point(on);
  } catch (...) {
    // Not stored: the switch goes back to what the installations will go by.
    ui_.set_checked(Role::settings_restore_point_switch, !on);
    throw;
  }
  // The task passes --restore-point as the switch stood when it was made: made anew with it.
  if (_install_task_state && _install_task_state->settings && !_install_task_working &&
      _install_task_state->settings->restore_point != on) {
    engine::InstallTaskSettings s = *_install_task_state->settings;
    s.restore_point = on;
    _create_install_task(s, "Automatische Installation mit geaendertem Wiederherstellungspunkt: ");
  }
}

void App::_refresh_schedule_status() {
  // Without a Task Scheduler (a build or a test that wires none) there is no task.
  const auto query = services_.settings_tab.is_scheduled_task_enabled;
  if (!query) {
    ui_.set_text(Role::settings_schedule_status, "Nicht eingerichtet.");
    return;
  }
  const int asked = ++_schedule_query;
  _ask_in_background(Role::settings_schedule_status, [this, query, asked] {
    bool enabled = false;
    std::string failure;
    try {
      enabled = query();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unbekannter Fehler";
    }
    return std::function<void()>([this, enabled, failure, asked] {
      // A later question (after creating or deleting the task) is answered by its own reply.
      if (asked == _schedule_query) {
        ui_.set_text(Role::settings_schedule_status, enabled ? "Aktiv." : "Nicht eingerichtet.");
      }
      // Reported as every failure on the user-interface thread is (the posted call is guarded).
      if (!failure.empty()) throw std::runtime_error(failure);
    });
  });
}

void App::_enable_schedule() {
  // The policy's hour, read anew: it holds even when it changed after the tab was built.
  std::optional<int> hour = managed_hour(services_.settings);
  if (hour) {
    ui_.set_choice(Role::settings_hour_combo, two_digits(*hour));
    ui_.set_enabled(Role::settings_hour_combo, false);
  } else {
    hour = hour_of(ui_.choice(Role::settings_hour_combo));
  }
  if (!hour) return;  // the drop-down offers only the hours 00 to 23
  const auto [ok, message] = services_.settings_tab.create_scheduled_task(*hour, 0);
  _report_schedule_change(ok, message, "Konnte Aufgabe nicht einrichten:\n");
}

void App::_disable_schedule() {
  const auto [ok, message] = services_.settings_tab.remove_scheduled_task();
  _report_schedule_change(ok, message, "Konnte Aufgabe nicht entfernen:\n");
}

void App::_report_schedule_change(bool ok, const std::string& message, const char* failure_lead) {
  // A refusal of the Task Scheduler names its code; what that means follows the text.
  const auto explanation =
      ok ? std::nullopt : engine::explain_text(engine::CodeSource::ScheduledTask, message);
  _log(message + engine::explanation_log_suffix(explanation));
  if (!ok) ui_.show_error(failure_lead + message + engine::explanation_paragraph(explanation));
  _refresh_schedule_status();
}

// ======== the maintenance task ========

void App::_set_install_task_working(bool working, const std::string& status) {
  _install_task_working = working;
  if (working) _install_task_state.reset();
  ui_.set_text(Role::settings_install_status, status);
  const auto policy = managed_policy(services_.settings);
  // With the policy's on or off, neither button is the user's.
  const bool buttons = !working && !policy.install_task_enabled;
  ui_.set_enabled(Role::settings_install_enable_btn, buttons);
  ui_.set_enabled(Role::settings_install_disable_btn, buttons);
}

void App::_refresh_install_task_status() {
  const auto query = services_.settings_tab.query_install_task;
  if (!query) {
    _on_install_task_queried({});  // no Task Scheduler wired in: there is no task
    return;
  }
  _install_task_asked = true;
  _set_install_task_working(true, std::string(CHECKING));
  _ask_in_background(Role::settings_install_status, [this, query] {
    engine::InstallTaskState state;
    try {
      state = query();
    } catch (const std::exception& e) {
      state.kind = engine::InstallTaskState::Kind::unknown;
      state.message = e.what();
    }
    return std::function<void()>([this, state] { _on_install_task_queried(state); });
  });
}

void App::_on_install_task_queried(engine::InstallTaskState state) {
  using K = engine::InstallTaskState::Kind;
  std::string status;
  switch (state.kind) {
    case K::missing: status = "Nicht eingerichtet."; break;
    case K::present:
      status = state.settings
                   ? "Aktiv: " + engine::describe_install_schedule(*state.settings) + "."
                   : "Aktiv (ausserhalb von Corvane geaendert).";
      break;
    case K::unknown: status = "Status unbekannt: " + state.message; break;
  }
  _set_install_task_working(false, status);
  _install_task_state = state;
  const engine::ManagedPolicy policy = managed_policy(services_.settings);
  if (state.settings) _show_install_task_settings(engine::with_install_policy(*state.settings, policy));
  _apply_install_policy_locks(policy);

  if (_install_policy_applied || state.kind == K::unknown) return;
  _install_policy_applied = true;
  // What the policy says holds on this PC: the task on or off, and the values it manages.
  if (policy.install_task_enabled == false) {
    if (state.kind == K::present) {
      _log("Die Richtlinie schaltet die automatische Installation aus.");
      _disable_install_task(true);
    }
    return;
  }
  const bool wanted_on = policy.install_task_enabled == true;
  const bool values_managed = policy.install_task_days || policy.install_task_hour ||
                              policy.install_sources || policy.install_restart ||
                              policy.install_mains_power_only;
  if (state.kind == K::missing && !wanted_on) return;
  if (state.kind == K::present && (!state.settings || !values_managed)) return;
  engine::InstallTaskSettings wanted = _install_task_settings_from_controls();
  if (state.settings) {
    wanted.restore_point = state.settings->restore_point;
    if (*state.settings == wanted) return;
  }
  // Nobody pressed a button: what fails is logged, not shown in a box at every start.
  _create_install_task(wanted,
                       state.kind == K::missing
                           ? "Die Richtlinie verlangt die automatische Installation: "
                           : "Die Richtlinie aendert die automatische Installation: ",
                       true);
}

engine::InstallTaskSettings App::_install_task_settings_from_controls() {
  engine::InstallTaskSettings s;
  s.days = 0;
  for (std::size_t i = 0; i < DAY_ROLES.size(); ++i) {
    if (ui_.is_checked(DAY_ROLES[i])) s.days |= static_cast<std::uint8_t>(1u << i);
  }
  s.hour = hour_of(ui_.choice(Role::settings_install_hour_combo)).value_or(3);
  s.sources = 0;
  for (std::size_t i = 0; i < SOURCE_ROLES.size(); ++i) {
    s.set(engine::INSTALL_SOURCES[i], ui_.is_checked(SOURCE_ROLES[i]));
  }
  const std::string restart = ui_.choice(Role::settings_install_restart_combo);
  s.restart = restart == RESTART_CHOICES[1]   ? engine::InstallRestartRule::if_needed
              : restart == RESTART_CHOICES[2] ? engine::InstallRestartRule::at
                                              : engine::InstallRestartRule::never;
  if (const auto at = clock_of(ui_.choice(Role::settings_install_restart_time_combo))) {
    s.restart_hour = at->first;
    s.restart_minute = at->second;
  }
  s.mains_only = ui_.is_checked(Role::settings_install_mains_switch);
  try {
    s.restore_point = services_.settings.get_create_restore_point();
  } catch (...) {
    s.restore_point = ui_.is_checked(Role::settings_restore_point_switch);
  }
  // The policy's values hold whatever the controls show.
  return engine::with_install_policy(s, managed_policy(services_.settings));
}

void App::_show_install_task_settings(const engine::InstallTaskSettings& s) {
  for (std::size_t i = 0; i < DAY_ROLES.size(); ++i) ui_.set_checked(DAY_ROLES[i], (s.days >> i) & 1u);
  ui_.set_choice(Role::settings_install_hour_combo, two_digits(s.hour));
  for (std::size_t i = 0; i < SOURCE_ROLES.size(); ++i) {
    ui_.set_checked(SOURCE_ROLES[i], s.has(engine::INSTALL_SOURCES[i]));
  }
  ui_.set_choice(Role::settings_install_restart_combo,
                 RESTART_CHOICES[static_cast<std::size_t>(s.restart)]);
  const std::string at = clock(s.restart_hour, s.restart_minute);
  ui_.set_choice(Role::settings_install_restart_time_combo, at);
  if (ui_.choice(Role::settings_install_restart_time_combo) != at) {
    // A time off the half-hour grid (from a policy or an edited task) is offered as it is.
    std::vector<std::string> times;
    for (int h = 0; h < 24; ++h) {
      times.push_back(clock(h, 0));
      times.push_back(clock(h, 30));
    }
    times.push_back(at);
    std::sort(times.begin(), times.end());
    ui_.set_choices(Role::settings_install_restart_time_combo, times);
    ui_.set_choice(Role::settings_install_restart_time_combo, at);
  }
  ui_.set_checked(Role::settings_install_mains_switch, s.mains_only);
  _on_install_restart_chosen();
}

void App::_apply_install_policy_locks(const engine::ManagedPolicy& policy) {
  std::vector<std::string> managed;
  if (policy.install_task_enabled) managed.push_back(*policy.install_task_enabled ? "eingeschaltet" : "ausgeschaltet");
  for (Role r : DAY_ROLES) ui_.set_enabled(r, !policy.install_task_days);
  if (policy.install_task_days) managed.push_back("Tage");
  ui_.set_enabled(Role::settings_install_hour_combo, !policy.install_task_hour);
  if (policy.install_task_hour) managed.push_back("Uhrzeit");
  for (Role r : SOURCE_ROLES) ui_.set_enabled(r, !policy.install_sources);
  if (policy.install_sources) managed.push_back("Quellen");
  ui_.set_enabled(Role::settings_install_restart_combo, !policy.install_restart);
  if (policy.install_restart) managed.push_back("Neustart");
  ui_.set_enabled(Role::settings_install_mains_switch, !policy.install_mains_power_only);
  if (policy.install_mains_power_only) managed.push_back("Nur am Netzteil");
  _on_install_restart_chosen();
  std::string note;
  for (const auto& m : managed) note += (note.empty() ? "" : ", ") + m;
  ui_.set_text(Role::settings_install_policy_note,
               note.empty() ? "" : "Durch Richtlinie vorgegeben: " + note + ".");
}

void App::_on_install_restart_chosen() {
  const bool at = ui_.choice(Role::settings_install_restart_combo) == RESTART_CHOICES[2];
  const bool managed = managed_policy(services_.settings).install_restart.has_value();
  ui_.set_enabled(Role::settings_install_restart_time_combo, at && !managed);
}

void App::_enable_install_task() {
  if (_install_task_working) return;
  _create_install_task(_install_task_settings_from_controls(), "");
}

void App::_create_install_task(const engine::InstallTaskSettings& s, const std::string& lead,
                               bool quiet) {
  const auto create = services_.settings_tab.create_install_task;
  if (!create) return;
  _set_install_task_working(true, "wird eingerichtet \u2026");
  start_worker([this, create, s, lead, quiet] {
    std::pair<bool, std::string> result;
    try {
      result = create(s);
    } catch (const std::exception& e) {
      result = {false, e.what()};
    }
    post([this, result, lead, quiet] {
      _on_install_task_changed(true, result.first, result.second, lead, quiet);
    });
  });
}

void App::_disable_install_task(bool quiet) {
  if (_install_task_working) return;
  const auto remove = services_.settings_tab.remove_install_task;
  if (!remove) return;
  _set_install_task_working(true, "wird entfernt \u2026");
  start_worker([this, remove, quiet] {
    std::pair<bool, std::string> result;
    try {
      result = remove();
    } catch (const std::exception& e) {
      result = {false, e.what()};
    }
    post([this, result, quiet] {
      _on_install_task_changed(false, result.first, result.second, "", quiet);
    });
  });
}

void App::_on_install_task_changed(bool created, bool ok, const std::string& message,
                                   const std::string& lead, bool quiet) {
  const auto explanation =
      ok ? std::nullopt : engine::explain_text(engine::CodeSource::ScheduledTask, message);
  _log(lead + message + engine::explanation_log_suffix(explanation));
  if (!ok && !quiet) {
    ui_.show_error(std::string(created ? "Konnte automatische Installation nicht einrichten:\n"
                                       : "Konnte automatische Installation nicht entfernen:\n") +
                   message + engine::explanation_paragraph(explanation));
  }
  if (ok && created) {
    // SYSTEM's own HKCU holds none of the user's lists: the task reads this copy.
    engine::InstallTaskState made;
    made.kind = engine::InstallTaskState::Kind::present;
    _install_task_state = made;
    _sync_install_exclusions();
  }
  _install_task_working = false;
  _refresh_install_task_status();
}

void App::_sync_install_exclusions() {
  if (!_install_task_state || _install_task_state->kind != engine::InstallTaskState::Kind::present) {
    return;
  }
  const auto store = services_.settings_tab.store_install_exclusions;
  if (!store) return;
  bool ok = false;
  try {
    const SettingsPort& s = services_.settings;
    ok = store(s.get_excluded_winget_ids(), s.get_excluded_winget_sources(),
               s.get_excluded_windows_kbs());
  } catch (...) {
  }
  if (!ok) {
    _log("Die Ausschluesse fuer die automatische Installation konnten nicht unter "
         "HKEY_LOCAL_MACHINE\\" + std::string(engine::INSTALL_EXCLUSIONS_KEY) +
         " gespeichert werden; die automatische Installation laeuft bis dahin ohne sie.");
  }
}

// Only the list box: what a scan learnt of the titles changes no stored list.
void App::_show_settings_kb_titles() {
  refresh_list(ui_, windows_kbs(services_.settings, _windows_kb_titles));
}

}  // namespace gui
