#include "gui/win32/history_page.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>

#include "gui/win32/controls.h"
#include "gui/win32/window_moves.h"
#include "gui/win32/settings_page.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

constexpr UINT_PTR SUBCLASS_ID = 0x4856;  // "HV"

// Column widths at 96 DPI; the title takes what is left.
constexpr int COLUMN_WIDTHS[] = {130, 150, 0, 115, 215};

class Page final : public HistoryPage {
 public:
  Page(const PageContext& context, const Ui::HistoryTabRequest& request)
      : context_(context), request_(request) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    PanelStyle frame;
    frame.transparent_bg = true;
    frame_ = create_panel(context_.page, L"", frame, WS_CLIPCHILDREN);
    SetWindowSubclass(frame_, &Page::frame_proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));

    source_ = CreateWindowExW(0, L"COMBOBOX", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                              0, 0, 0, 0, frame_, nullptr, instance, nullptr);
    set_combo_values(source_, request.sources);
    failures_ = create_button(frame_, platform::widen(request.only_failures_label),
                              ButtonKind::toggle, guarded(request.on_filter_changed));
    PanelStyle label;
    label.transparent_bg = true;
    label.text_format = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
    search_label_ = create_panel(frame_, platform::widen(request.search_label), label);
    search_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0,
                              frame_, nullptr, instance, nullptr);
    for (const auto& b : request.buttons) {
      HWND h = create_button(frame_, platform::widen(b.label), ButtonKind::normal,
                             guarded(b.command));
      if (b.disabled) EnableWindow(h, FALSE);
      buttons_.push_back(h);
      button_roles_.push_back(b.role);
    }
    PanelStyle status;
    status.transparent_bg = true;
    status.text_format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    status_ = create_panel(frame_, L"", status);

    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                                LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            0, 0, 0, 0, frame_, nullptr, instance, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER |
                                                 LVS_EX_HEADERDRAGDROP);
    for (std::size_t i = 0; i < request.columns.size(); ++i) {
      std::wstring title = platform::widen(request.columns[i]);
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      col.pszText = title.data();
      col.cx = 100;
      col.iSubItem = static_cast<int>(i);
      ListView_InsertColumn(list_, static_cast<int>(i), &col);
    }
    SetWindowSubclass(list_, &Page::list_proc, SUBCLASS_ID, reinterpret_cast<DWORD_PTR>(this));
    apply_theme();
  }

  ~Page() override {
    if (IsWindow(list_)) RemoveWindowSubclass(list_, &Page::list_proc, SUBCLASS_ID);
    if (IsWindow(frame_)) {
      RemoveWindowSubclass(frame_, &Page::frame_proc, SUBCLASS_ID);
      DestroyWindow(frame_);
    }
    if (field_brush_) DeleteObject(field_brush_);
  }

  bool fills() const override { return true; }

  int layout(const RECT& area, UINT dpi) override {
    dpi_ = dpi;
    auto S = [dpi](int px) { return scale(px, dpi); };
    const int width = area.right - area.left, height = area.bottom - area.top;
    place_child(frame_, area.left, area.top, width, height);

    // The filter row.
    const int combo_h = size_combo(source_, S(210), S(300));
    const SIZE fs = button_size(failures_, dpi);
    const int row_h = std::max<int>(combo_h, fs.cy);
    int x = 0;
    move_child(source_, x, (row_h - combo_h) / 2);
    x += S(210) + S(12);
    place_child(failures_, x, (row_h - fs.cy) / 2, fs.cx, fs.cy);
    x += fs.cx + S(12);
    const SIZE ls = text_size(search_label_, ui_font(9, false, dpi),
                              platform::widen(request_.search_label));
    place_child(search_label_, x, 0, ls.cx + S(4), row_h);
    x += ls.cx + S(8);
    place_child(search_, x, (row_h - combo_h) / 2, std::max(S(120), width - x), combo_h);

    // The buttons, from the left; on a narrow page they give up their padding.
    int top = row_h + S(8);
    int bar_h = 0, needed = 0;
    std::vector<int> widths;
    for (HWND b : buttons_) {
      const SIZE s = button_size(b, dpi);
      bar_h = std::max<int>(bar_h, s.cy);
      widths.push_back(s.cx);
      needed += s.cx + S(6);
    }
    if (needed > width && !widths.empty()) {
      const int n = static_cast<int>(widths.size());
      const int cut = (needed - width + n - 1) / n;
      for (std::size_t k = 0; k < widths.size(); ++k) {
        wchar_t buf[128] = {};
        GetWindowTextW(buttons_[k], buf, 128);
        const SIZE text = text_size(buttons_[k], ui_font(9, false, dpi), buf);
        widths[k] = std::max<int>(text.cx + S(8), widths[k] - cut);
      }
    }
    x = 0;
    for (std::size_t k = 0; k < buttons_.size(); ++k) {
      place_child(buttons_[k], x, top, widths[k], bar_h);
      x += widths[k] + S(6);
    }
    top += bar_h + S(6);
    HDC dc = GetDC(status_);
    const int status_h = line_height(dc, ui_font(9, false, dpi)) + S(4);
    ReleaseDC(status_, dc);
    place_child(status_, 0, top, width, status_h);
    top += status_h + S(4);
    place_child(list_, 0, top, width, height - top);

    int fixed = 0;
    for (int w : COLUMN_WIDTHS) fixed += S(w);
    const int title_w = std::max(S(200), width - fixed - GetSystemMetrics(SM_CXVSCROLL) - S(8));
    for (int i = 0; i < static_cast<int>(std::size(COLUMN_WIDTHS)); ++i) {
      ListView_SetColumnWidth(list_, i, COLUMN_WIDTHS[i] ? S(COLUMN_WIDTHS[i]) : title_w);
    }
    return height;
  }

  HWND role_hwnd(Role role) const override {
    switch (role) {
      case Role::history_list: return list_;
      case Role::history_status: return status_;
      case Role::history_source_combo: return source_;
      case Role::history_failures_check: return failures_;
      case Role::history_search_entry: return search_;
      default: break;
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      if (button_roles_[i] == role) return buttons_[i];
    }
    return nullptr;
  }

  void apply_theme() override {
    const Palette& p = palette();
    const bool dark = dark_theme();
    panel_style(status_).foreground = p.text;
    panel_style(search_label_).foreground = p.text;
    field_bg_ = dark ? p.window_bg : RGB(255, 255, 255);
    if (field_brush_) DeleteObject(field_brush_);
    field_brush_ = CreateSolidBrush(field_bg_);
    SetWindowTheme(list_, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    if (HWND header = ListView_GetHeader(list_)) {
      SetWindowTheme(header, dark ? L"DarkMode_ItemsView" : L"ItemsView", nullptr);
    }
    SetWindowTheme(source_, dark ? L"DarkMode_CFD" : nullptr, nullptr);
    SetWindowTheme(search_, dark ? L"DarkMode_CFD" : nullptr, nullptr);
    ListView_SetBkColor(list_, field_bg_);
    ListView_SetTextBkColor(list_, field_bg_);
    ListView_SetTextColor(list_, p.text);
    RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_FRAME);
  }

  void apply_fonts(UINT dpi) override {
    HFONT font = ui_font(9, false, dpi);
    panel_style(status_).font = font;
    panel_style(search_label_).font = font;
    for (HWND h : {source_, search_, list_}) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }

  void set_rows(std::vector<std::vector<std::string>> rows) override {
    rows_ = std::move(rows);
    wide_.clear();
    wide_.resize(rows_.size());
    ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), 0);
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    InvalidateRect(list_, nullptr, FALSE);
  }

  std::optional<std::size_t> selection() const override {
    const int at = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (at < 0 || static_cast<std::size_t>(at) >= rows_.size()) return std::nullopt;
    return static_cast<std::size_t>(at);
  }

  void set_sort_mark(int column, bool ascending) override {
    sort_column_ = column;
    sort_ascending_ = ascending;
    HWND header = ListView_GetHeader(list_);
    if (!header) return;
    const int n = Header_GetItemCount(header);
    for (int i = 0; i < n; ++i) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      Header_GetItem(header, i, &item);
      item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
      if (i == column) item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
      Header_SetItem(header, i, &item);
    }
  }

  HWND list_hwnd() const override { return list_; }

 private:
  std::function<void()> guarded(std::function<void()> fn) {
    return [this, fn = std::move(fn)] {
      if (fn && context_.guarded) context_.guarded(fn);
    };
  }

  void run(const std::function<void()>& fn) {
    if (fn && context_.guarded) context_.guarded(fn);
  }

  // The cell's text, widened once and kept while the row is shown.
  const wchar_t* cell(std::size_t row, int column) {
    auto& wide = wide_[row];
    if (wide.empty()) {
      for (const auto& text : rows_[row]) wide.push_back(platform::widen(text));
    }
    if (column < 0 || static_cast<std::size_t>(column) >= wide.size()) return L"";
    return wide[static_cast<std::size_t>(column)].c_str();
  }

  // The header in the dark theme: the system draws it light whatever the list's colours.
  LRESULT draw_header(NMCUSTOMDRAW& draw) {
    if (draw.dwDrawStage == CDDS_PREPAINT) {
      RECT all{};
      GetClientRect(draw.hdr.hwndFrom, &all);
      HBRUSH bg = CreateSolidBrush(palette().list_header_bg);
      FillRect(draw.hdc, &all, bg);
      DeleteObject(bg);
      return CDRF_NOTIFYITEMDRAW;
    }
    if (draw.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    const Palette& p = palette();
    RECT r = draw.rc;
    HBRUSH bg = CreateSolidBrush(p.list_header_bg);
    FillRect(draw.hdc, &r, bg);
    DeleteObject(bg);
    HBRUSH line = CreateSolidBrush(p.list_grid);
    RECT sep{r.right - 1, r.top + 3, r.right, r.bottom - 3};
    FillRect(draw.hdc, &sep, line);
    RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
    FillRect(draw.hdc, &bottom, line);
    DeleteObject(line);
    const int column = static_cast<int>(draw.dwItemSpec);
    std::wstring text = column >= 0 && static_cast<std::size_t>(column) < request_.columns.size()
                            ? platform::widen(request_.columns[static_cast<std::size_t>(column)])
                            : std::wstring();
    if (column == sort_column_) text += sort_ascending_ ? L" \u25B2" : L" \u25BC";
    SetBkMode(draw.hdc, TRANSPARENT);
    SetTextColor(draw.hdc, p.text);
    HGDIOBJ old = SelectObject(draw.hdc, ui_font(9, false, dpi_));
    r.left += scale(6, dpi_);
    DrawTextW(draw.hdc, text.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(draw.hdc, old);
    return CDRF_SKIPDEFAULT;
  }

  bool on_notify(const NMHDR& hdr, LRESULT& result) {
    if (hdr.hwndFrom != list_) return false;
    switch (hdr.code) {
      case LVN_GETDISPINFOW: {
        auto& info = *reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&hdr));
        if ((info.item.mask & LVIF_TEXT) && info.item.iItem >= 0 &&
            static_cast<std::size_t>(info.item.iItem) < rows_.size()) {
          info.item.pszText =
              const_cast<wchar_t*>(cell(static_cast<std::size_t>(info.item.iItem), info.item.iSubItem));
        }
        result = 0;
        return true;
      }
      case LVN_COLUMNCLICK: {
        const int column = reinterpret_cast<const NMLISTVIEW*>(&hdr)->iSubItem;
        if (request_.on_header_click) run([&] { request_.on_header_click(column); });
        return true;
      }
      case LVN_ITEMCHANGED: {
        const auto& change = *reinterpret_cast<const NMLISTVIEW*>(&hdr);
        if ((change.uChanged & LVIF_STATE) &&
            ((change.uOldState ^ change.uNewState) & LVIS_SELECTED)) {
          run(request_.on_selection_changed);
        }
        return true;
      }
      case NM_DBLCLK:
        if (reinterpret_cast<const NMITEMACTIVATE*>(&hdr)->iItem >= 0) run(request_.on_open);
        return true;
      case NM_CUSTOMDRAW: {
        // Failures stand out in the warning colour of the theme.
        auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&hdr));
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
          result = CDRF_NOTIFYITEMDRAW;
          return true;
        }
        if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
          draw.clrText = palette().text;
          draw.clrTextBk = field_bg_;
          result = CDRF_DODEFAULT;
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  static LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                     DWORD_PTR ref) {
    auto* self = reinterpret_cast<Page*>(ref);
    LRESULT result = 0;
    bool handled = false;
    guard(
        [&] {
          switch (msg) {
            case WM_NOTIFY:
              handled = self->on_notify(*reinterpret_cast<const NMHDR*>(lp), result);
              break;
            case WM_COMMAND: {
              const HWND from = reinterpret_cast<HWND>(lp);
              const WORD code = HIWORD(wp);
              if ((from == self->source_ && code == CBN_SELCHANGE) ||
                  (from == self->search_ && code == EN_CHANGE)) {
                self->run(self->request_.on_filter_changed);
                handled = true;
              }
              break;
            }
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX: {
              HDC dc = reinterpret_cast<HDC>(wp);
              SetTextColor(dc, palette().text);
              SetBkColor(dc, self->field_bg_);
              result = reinterpret_cast<LRESULT>(self->field_brush_);
              handled = true;
              break;
            }
          }
        },
        [](const std::exception&) {});
    return handled ? result : DefSubclassProc(hwnd, msg, wp, lp);
  }

  // Enter on a row opens it, as a double-click does; the dialog manager would take it otherwise.
  static LRESULT CALLBACK list_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                    DWORD_PTR ref) {
    auto* self = reinterpret_cast<Page*>(ref);
    if (msg == WM_NOTIFY && dark_theme()) {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->hwndFrom == ListView_GetHeader(hwnd) && hdr->code == NM_CUSTOMDRAW) {
        LRESULT result = CDRF_DODEFAULT;
        guard([&] { result = self->draw_header(*reinterpret_cast<NMCUSTOMDRAW*>(lp)); },
              [](const std::exception&) {});
        return result;
      }
    }
    if (msg == WM_GETDLGCODE && lp) {
      const auto* key = reinterpret_cast<const MSG*>(lp);
      if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) return DLGC_WANTMESSAGE;
    }
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
      if (self->selection()) self->run(self->request_.on_open);
      return 0;
    }
    if (msg == WM_CHAR && wp == L'\r') return 0;
    return DefSubclassProc(hwnd, msg, wp, lp);
  }

  PageContext context_;
  Ui::HistoryTabRequest request_;
  UINT dpi_ = 96;
  HWND frame_ = nullptr, source_ = nullptr, failures_ = nullptr, search_label_ = nullptr,
       search_ = nullptr, status_ = nullptr, list_ = nullptr;
  std::vector<HWND> buttons_;
  std::vector<std::optional<Role>> button_roles_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::vector<std::wstring>> wide_;
  COLORREF field_bg_ = RGB(255, 255, 255);
  int sort_column_ = 0;
  bool sort_ascending_ = false;
  HBRUSH field_brush_ = nullptr;
};

}  // namespace

std::unique_ptr<HistoryPage> make_history_page(const PageContext& context,
                                               const Ui::HistoryTabRequest& request) {
  return std::make_unique<Page>(context, request);
}

}  // namespace gui::win32
