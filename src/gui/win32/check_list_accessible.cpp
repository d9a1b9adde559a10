#include "gui/win32/check_list_accessible.h"

#include <oleacc.h>

#include <string>

#include "gui/win32/check_list_view.h"
#include "platform/text.h"

namespace gui::win32 {
namespace {

// What every accessible object of the program shares: COM's reference counting and interface
// query, no IDispatch (readers use the vtable), and the window's standard object for the parent
// and for navigation. It holds the window, not a C++ object: a reader may keep the object after
// the control is gone.
class AccessibleBase : public IAccessible {
 public:
  // The standard object is made once and kept until the destructor. If the system cannot supply
  // it, standard_ stays null, which is why its users test it before forwarding a call.
  explicit AccessibleBase(HWND hwnd) : hwnd_(hwnd) {
    CreateStdAccessibleObject(hwnd, OBJID_CLIENT, IID_IAccessible,
                              reinterpret_cast<void**>(&standard_));
  }
  // Virtual because Release() deletes through this base while the object is really one of the
  // subclasses.
  virtual ~AccessibleBase() {
    if (standard_) standard_->Release();
  }
  AccessibleBase(const AccessibleBase&) = delete;
  AccessibleBase& operator=(const AccessibleBase&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all three
    // queries.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      // COM hands out every interface pointer with a reference that the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is decided on the value returned by the decrement. Once the object is deleted,
    // refs_ may not be read again, so the local copy is also what is returned.
    const LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }

  // IDispatch: not offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    // A count of zero tells automation clients that there is no type information to ask for.
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return standard_ ? standard_->get_accParent(parent) : E_FAIL;
  }

 protected:
  HWND hwnd_;
  IAccessible* standard_ = nullptr;

 private:
  // Starts at 1: the creator owns the first reference and has to release it or pass it on.
  LONG refs_ = 1;
};

// A list whose rows are its children.
class Accessible final : public AccessibleBase {
 public:
  explicit Accessible(HWND hwnd) : AccessibleBase(hwnd) {}

  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    auto* v = view();
    if (!v) return E_FAIL;
    *count = static_cast<LONG>(v->model().rows().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** child) override {
    *child = nullptr;
    return S_FALSE;  // the rows are simple elements of this object
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
    auto* v = view();
    if (!v) return E_FAIL;
    const long row = row_of(id);
    if (row == 0) return standard_ ? standard_->get_accName(id, name) : S_FALSE;
    if (row < 0) return E_INVALIDARG;
    // The texts of the row, as a reader would read the line.
    std::string text;
    for (const auto& t : v->model().rows()[row - 1].texts) {
      if (t.empty()) continue;
      if (!text.empty()) text += ", ";
      text += t;
    }
    *name = SysAllocString(platform::widen(text).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* value) override {
    *value = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* d) override {
    *d = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
    const long row = row_of(id);
    if (row < 0) return E_INVALIDARG;
    role->vt = VT_I4;
    role->lVal = row == 0 ? ROLE_SYSTEM_LIST : ROLE_SYSTEM_CHECKBUTTON;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
    auto* v = view();
    if (!v) return E_FAIL;
    const long row = row_of(id);
    if (row < 0) return E_INVALIDARG;
    state->vt = VT_I4;
    const bool has_focus = GetFocus() == hwnd_;
    if (row == 0) {
      state->lVal = STATE_SYSTEM_FOCUSABLE | (has_focus ? STATE_SYSTEM_FOCUSED : 0);
      return S_OK;
    }
    long s = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
    if (v->model().rows()[row - 1].checked) s |= STATE_SYSTEM_CHECKED;
    if (v->model().rows()[row - 1].highlighted) s |= STATE_SYSTEM_SELECTED;
    if (has_focus && v->focus_row() == row - 1) s |= STATE_SYSTEM_FOCUSED;
    state->lVal = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* h) override {
    *h = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR*, VARIANT, LONG*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* k) override {
    *k = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* id) override {
    auto* v = view();
    if (!v) return E_FAIL;
    if (GetFocus() != hwnd_) {
      id->vt = VT_EMPTY;
      return S_FALSE;
    }
    id->vt = VT_I4;
    id->lVal = v->focus_row() >= 0 ? v->focus_row() + 1 : CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* id) override {
    id->vt = VT_EMPTY;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT id, BSTR* action) override {
    if (row_of(id) <= 0) {
      *action = nullptr;
      return S_FALSE;
    }
    *action = SysAllocString(L"Umschalten");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT id) override {
    auto* v = view();
    if (!v) return E_FAIL;
    const long row = row_of(id);
    if (row < 0) return E_INVALIDARG;
    RECT r;
    if (row == 0) {
      GetClientRect(hwnd_, &r);
    } else {
      r = v->row_rect(static_cast<std::size_t>(row - 1));
    }
    POINT tl{r.left, r.top};
    ClientToScreen(hwnd_, &tl);
    *x = tl.x;
    *y = tl.y;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG, VARIANT, VARIANT* end) override {
    end->vt = VT_EMPTY;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* id) override {
    auto* v = view();
    if (!v) return E_FAIL;
    POINT p{x, y};
    ScreenToClient(hwnd_, &p);
    RECT c;
    GetClientRect(hwnd_, &c);
    if (!PtInRect(&c, p)) {
      id->vt = VT_EMPTY;
      return S_FALSE;
    }
    id->vt = VT_I4;
    id->lVal = CHILDID_SELF;
    for (std::size_t i = 0; i < v->model().rows().size(); ++i) {
      const RECT r = v->row_rect(i);
      if (PtInRect(&r, p)) id->lVal = static_cast<LONG>(i + 1);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT id) override {
    auto* v = view();
    if (!v) return E_FAIL;
    const long row = row_of(id);
    if (row <= 0) return DISP_E_MEMBERNOTFOUND;
    v->model().toggle_row(static_cast<std::size_t>(row - 1));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  CheckListView* view() const {
    // The window handle may outlive the control, so it is tested before its user data is read.
    // That data is taken as a CheckListView pointer without further check, so this class may only
    // be given check list windows.
    if (!IsWindow(hwnd_)) return nullptr;
    return reinterpret_cast<CheckListView*>(GetWindowLongPtrW(hwnd_, GWLP_USERDATA));
  }
  // 0 for the list itself, 1.. for a row, -1 for an id that names nothing.
  long row_of(const VARIANT& id) const {
    if (id.vt != VT_I4) return -1;
    // Answered before the view is needed, so the list's own id stays valid even without one.
    if (id.lVal == CHILDID_SELF) return 0;
    auto* v = view();
    // Checked against the current row count on every call, because a reader may still hold an id
    // from a longer list. With five rows, 1 to 5 pass and 6 gives -1.
    if (!v || id.lVal < 1 || static_cast<std::size_t>(id.lVal) > v->model().rows().size()) return -1;
    return id.lVal;
  }
};

// One element: everything about the window itself, with role, state and action our own.
class Simple final : public AccessibleBase {
 public:
  Simple(HWND hwnd, const SimpleAccessibility& what) : AccessibleBase(hwnd), what_(what) {}
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT, IDispatch** c) override {
    *c = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
    if (!self(id)) return E_INVALIDARG;
    std::wstring t;
    if (what_.name) {
      t = what_.name(hwnd_);
    } else {
      const int n = GetWindowTextLengthW(hwnd_);
      // GetWindowTextW also writes a terminating null, so the buffer is one character longer than
      // the text and is cut back afterwards: "OK" needs three characters and ends with two.
      t.assign(static_cast<std::size_t>(n) + 1, L'\0');
      GetWindowTextW(hwnd_, t.data(), n + 1);
      t.resize(static_cast<std::size_t>(n));
    }
    *name = SysAllocString(t.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT id, BSTR* v) override {
    if (!self(id)) return E_INVALIDARG;
    *v = nullptr;
    if (!what_.value) return S_FALSE;
    const std::wstring t = what_.value(hwnd_);
    *v = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
    // A null result counts as out of memory only when there was text to copy; an empty value is
    // still a success.
    return *v || t.empty() ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* d) override {
    *d = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
    if (!self(id)) return E_INVALIDARG;
    role->vt = VT_I4;
    role->lVal = what_.role;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
    if (!self(id)) return E_INVALIDARG;
    long s = STATE_SYSTEM_FOCUSABLE;
    if (GetFocus() == hwnd_) s |= STATE_SYSTEM_FOCUSED;
    if (!IsWindowEnabled(hwnd_)) s |= STATE_SYSTEM_UNAVAILABLE;
    if (!IsWindowVisible(hwnd_)) s |= STATE_SYSTEM_INVISIBLE;
    // The callback's flags are added to those read from the window and cannot clear them.
    if (what_.state) s |= what_.state(hwnd_);
    state->vt = VT_I4;
    state->lVal = s;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* h) override {
    *h = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR*, VARIANT, LONG*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* k) override {
    *k = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* id) override {
    if (GetFocus() != hwnd_) {
      id->vt = VT_EMPTY;
      return S_FALSE;
    }
    id->vt = VT_I4;
    id->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* id) override {
    id->vt = VT_EMPTY;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT id, BSTR* a) override {
    if (!self(id)) return E_INVALIDARG;
    *a = what_.action ? SysAllocString(what_.action) : nullptr;
    return what_.action ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT id) override {
    if (!self(id)) return E_INVALIDARG;
    RECT r;
    // Already in screen coordinates, so nothing is converted; unlike the list's, this rectangle
    // includes the window's border.
    GetWindowRect(hwnd_, &r);
    *x = r.left;
    *y = r.top;
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG d, VARIANT start, VARIANT* end) override {
    return standard_ ? standard_->accNavigate(d, start, end) : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* id) override {
    RECT r;
    GetWindowRect(hwnd_, &r);
    POINT p{x, y};
    if (!PtInRect(&r, p)) {
      id->vt = VT_EMPTY;
      return S_FALSE;
    }
    id->vt = VT_I4;
    id->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT id) override {
    if (!self(id)) return E_INVALIDARG;
    // Tested separately from the action's name, so a control should set both or neither; with a
    // name alone it would announce an action that this call refuses.
    if (!what_.act) return DISP_E_MEMBERNOTFOUND;
    what_.act(hwnd_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // With no children, CHILDID_SELF is the only id that names anything.
  static bool self(const VARIANT& id) { return id.vt == VT_I4 && id.lVal == CHILDID_SELF; }
  // A copy, but the action text and the callbacks are held as plain pointers and must stay valid
  // as long as a reader keeps the object.
  SimpleAccessibility what_;
};

}  // namespace

IAccessible* new_simple_accessible(HWND control, const SimpleAccessibility& what) {
  return new Simple(control, what);
}

LRESULT simple_get_object(HWND control, const SimpleAccessibility& what, WPARAM wp, LPARAM lp) {
  // The cast keeps the low 32 bits, so the comparison with the negative OBJID_CLIENT also holds
  // when a 64-bit lParam arrives without sign extension.
  if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
  auto* acc = new Simple(control, what);
  const LRESULT r = LresultFromObject(IID_IAccessible, wp, acc);
  // LresultFromObject takes the references it needs, so the creator's own is dropped here; without
  // this the object would never be freed.
  acc->Release();
  return r;
}

IAccessible* new_check_list_accessible(HWND list) { return new Accessible(list); }

LRESULT check_list_get_object(CheckListView& view, WPARAM wp, LPARAM lp) {
  if (static_cast<LONG>(lp) != OBJID_CLIENT) return 0;
  auto* acc = new Accessible(view.hwnd());
  const LRESULT r = LresultFromObject(IID_IAccessible, wp, acc);
  acc->Release();
  return r;
}

}  // namespace gui::win32
