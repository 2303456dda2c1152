/*
 * Embeds the system web browser control in a container window through OLE and turns its navigation
 * events into the host's callbacks. BrowserHost::Create creates the control and gives it a
 * BrowserSite as client site. It then activates the control in place over the container's client
 * area and connects the site to the DWebBrowserEvents2 connection point. The destructor undoes
 * these steps in reverse. The site is reference counted by COM and points at the control without
 * holding it, so the host detaches it before releasing the control.
 */
#include "uikit/win32/browser_host.h"

#include <exdisp.h>
#include <exdispid.h>
#include <oleauto.h>
#include <ole2.h>

#include <atomic>

namespace uikit {
namespace {

// The control's interfaces, asked for and released within one call.
template <typename Interface>
struct Held {
  Interface* p = nullptr;
  Held(IUnknown* from, REFIID id) {
    // A failed QueryInterface leaves p null, so the bool test covers both a null source and a
    // missing interface. The reference taken is released when the Held leaves scope.
    if (from) from->QueryInterface(id, reinterpret_cast<void**>(&p));
  }
  ~Held() {
    if (p) p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  explicit operator bool() const { return p != nullptr; }
  Interface* operator->() const { return p; }
};

std::u16string FromBstr(BSTR text) {
  // The length comes from SysStringLen, so the text keeps any embedded nulls; a null BSTR becomes
  // an empty string.
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), ::SysStringLen(text)) : std::u16string();
}

// An address argument of an event: a string, or a reference to a variant holding one.
std::u16string UrlArgument(const VARIANTARG& argument) {
  const VARIANT* value = &argument;
  // An argument passed as a reference to a variant is unwrapped first; a direct string is read as
  // is.
  if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal) value = argument.pvarVal;
  if (value->vt == VT_BSTR) return FromBstr(value->bstrVal);
  if (value->vt == (VT_BYREF | VT_BSTR) && value->pbstrVal) return FromBstr(*value->pbstrVal);
  return {};
}

void SetCancel(const VARIANTARG& argument) {
  // Only a by-reference boolean can carry the answer back; with any other type nothing is written
  // and the action goes ahead.
  if (argument.vt == (VT_BYREF | VT_BOOL) && argument.pboolVal) *argument.pboolVal = VARIANT_TRUE;
}

// The same COM object: their identities (IUnknown) are one pointer.
bool SameObject(IUnknown* a, IUnknown* b) {
  Held<IUnknown> ia(a, IID_IUnknown), ib(b, IID_IUnknown);
  // COM identity is compared through IUnknown. If the first query fails, the two never count as
  // the same, even when both are null.
  return ia && ia.p == ib.p;
}

// Navigation to an address with no flags, target frame, post data or headers.
HRESULT NavigateTo(IWebBrowser2* browser, const std::u16string& url) {
  // The length is passed, so the url needs no terminator. The BSTR is freed after the call
  // whatever the result.
  BSTR address = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(url.data()), static_cast<UINT>(url.size()));
  VARIANT none;
  ::VariantInit(&none);
  // One empty variant stands for each optional argument: flags, target frame, post data and
  // headers.
  const HRESULT result = browser->Navigate(address, &none, &none, &none, &none);
  ::SysFreeString(address);
  return result;
}

// In-place activation needs the thread's OLE. OleInitialize counts its calls (S_FALSE once the
// thread has it), and the thread keeps OLE until it ends; no thread-local flag is kept, since
// clang's emulated thread-local storage does not link one here.
bool OleReady() { return SUCCEEDED(::OleInitialize(nullptr)); }

}  // namespace

// The container's side of the control: where it lives (the container window), the frame it
// asks for while active (nothing to merge: no menus, no toolbars, no status line), and the
// receiver of its navigation events.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
 public:
  BrowserSite(HWND container, BrowserHost::Events events) : container_(container), events_(std::move(events)) {}

  void Attach(IUnknown* control) { control_ = control; }
  void Detach() {
    control_ = nullptr;
    // With the callbacks cleared, events that still arrive during teardown reach none of the
    // owner's code.
    events_ = {};
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Every interface is this one object. The IUnknown identity is the IOleClientSite base and
    // must stay the same for identity checks. DWebBrowserEvents2 maps to IDispatch so that Advise
    // can accept the site as the event sink.
    if (id == IID_IUnknown || id == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
    else if (id == IID_IOleWindow || id == IID_IOleInPlaceSite) *out = static_cast<IOleInPlaceSite*>(this);
    else if (id == IID_IOleInPlaceUIWindow || id == IID_IOleInPlaceFrame) *out = static_cast<IOleInPlaceFrame*>(this);
    else if (id == IID_IDispatch || id == DIID_DWebBrowserEvents2) *out = static_cast<IDispatch*>(this);
    else return E_NOINTERFACE;
    // On success the caller owns the added reference, as COM requires.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is atomic, and the object deletes itself at zero; the private destructor keeps it
    // from being deleted any other way.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (of the in-place site and of the frame alike)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = container_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                             RECT* clip, OLEINPLACEFRAMEINFO* info) override {
    // All five outputs must be present, otherwise nothing is filled in.
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *frame = this;
    // The frame is this object, handed out with a reference the caller releases.
    AddRef();
    *document = nullptr;
    ::GetClientRect(container_, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    // The frame window is the container's top-level window.
    info->hwndFrame = ::GetAncestor(container_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(const RECT* position) override {
    Held<IOleInPlaceObject> inPlace(control_, IID_IOleInPlaceObject);
    // A position the control asks for is granted as is, with the clip equal to it.
    if (inPlace && position) inPlace->SetObjectRects(position, position);
    return S_OK;
  }

  // IOleInPlaceUIWindow, IOleInPlaceFrame: the control keeps its own borders, menus and keys.
  HRESULT STDMETHODCALLTYPE GetBorder(RECT*) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  // The frame translates no keys, so every key goes on to the control.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: the events of DWebBrowserEvents2, by number; arguments come last to first.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // An event without an argument block is ignored.
    if (!params) return S_OK;
    const VARIANTARG* args = params->rgvarg;
    const UINT count = params->cArgs;
    switch (event) {
      case DISPID_BEFORENAVIGATE2:  // frame, url, flags, target, post data, headers, cancel
        // rgvarg runs last to first, so with 7 arguments the frame is args[6], the url args[5] and
        // cancel args[0]. beforeNavigate receives the address and whether the top frame navigates;
        // returning true cancels the navigation.
        if (count == 7 && events_.beforeNavigate && events_.beforeNavigate(UrlArgument(args[5]), IsTopFrame(args[6])))
          SetCancel(args[0]);
        break;
      case DISPID_NEWWINDOW3:  // new window, cancel, flags, context, url: the page opens here instead
        // With 5 arguments cancel is args[3] and the url args[0]. The new window is always
        // refused, and the address is loaded in this control.
        if (count == 5) OpenHere(args[3], UrlArgument(args[0]));
        break;
      case DISPID_NAVIGATECOMPLETE2:  // frame, url
        // Only the top frame's completion is reported; frames inside a page do not fire
        // navigateComplete.
        if (count == 2 && IsTopFrame(args[1]) && events_.navigateComplete) events_.navigateComplete(UrlArgument(args[0]));
        break;
    }
    // Events not handled above are accepted and ignored.
    return S_OK;
  }

 private:
  ~BrowserSite() = default;

  bool IsTopFrame(const VARIANTARG& frame) const {
    // A frame argument that is not a dispatch pointer, or an event after Detach, counts as not the
    // top frame.
    return frame.vt == VT_DISPATCH && control_ && SameObject(frame.pdispVal, control_);
  }

  void OpenHere(const VARIANTARG& cancel, const std::u16string& url) {
    // It cancels even when the address is empty; in that case nothing opens at all.
    SetCancel(cancel);
    Held<IWebBrowser2> browser(control_, IID_IWebBrowser2);
    if (browser && !url.empty()) NavigateTo(browser.p, url);
  }

  // The count starts at 1 for the reference Create stores in the host's site_, which the
  // destructor gives up last.
  std::atomic<ULONG> references_{1};
  HWND container_;
  BrowserHost::Events events_;
  IUnknown* control_ = nullptr;  // not held: the host holds it and detaches us first
};

std::unique_ptr<BrowserHost> BrowserHost::Create(HWND container, Events events) {
  // OLE must be ready on this thread before in-place activation. A null container or an OLE
  // failure gives null.
  if (!container || !OleReady()) return nullptr;
  IUnknown* control = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&control))))
    return nullptr;
  // From here on, an early return destroys host, whose destructor releases what has been set up so
  // far.
  std::unique_ptr<BrowserHost> host(new BrowserHost());
  host->control_ = control;
  host->container_ = container;
  host->site_ = new BrowserSite(container, std::move(events));
  host->site_->Attach(control);
  Held<IOleObject> object(control, IID_IOleObject);
  Held<IWebBrowser2> browser(control, IID_IWebBrowser2);
  // The site must be accepted as client site before activation, since the control asks it for its
  // window.
  if (!object || !browser || FAILED(object->SetClientSite(host->site_))) return nullptr;
  ::OleSetContainedObject(object.p, TRUE);
  RECT area{};
  ::GetClientRect(container, &area);
  // The control is activated in place over the container's client area and creates its window
  // there.
  if (FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, host->site_, 0, container, &area))) return nullptr;
  // A page's script errors and security questions never stop the player with a box.
  browser->put_Silent(VARIANT_TRUE);
  Held<IConnectionPointContainer> points(control, IID_IConnectionPointContainer);
  IConnectionPoint* point = nullptr;
  if (!points || FAILED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) return nullptr;
  // The site's IDispatch receives the events; the cookie is kept for Unadvise in the destructor.
  const HRESULT advised = point->Advise(static_cast<IDispatch*>(host->site_), &host->eventsCookie_);
  // The connection point is not kept; the destructor looks it up again.
  point->Release();
  if (FAILED(advised)) return nullptr;
  // The control is sized to the container's current client area once now.
  host->FitContainer();
  return host;
}

BrowserHost::~BrowserHost() {
  // Events are stopped first, so no callback arrives while the control is torn down.
  if (eventsCookie_) {
    Held<IConnectionPointContainer> points(control_, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    if (points && SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
      point->Unadvise(eventsCookie_);
      point->Release();
    }
  }
  // The site is detached before the control goes, since it points at the control without a
  // reference.
  if (site_) site_->Detach();
  if (Held<IOleInPlaceObject> inPlace(control_, IID_IOleInPlaceObject); inPlace) inPlace->InPlaceDeactivate();
  if (Held<IOleObject> object(control_, IID_IOleObject); object) {
    object->Close(OLECLOSE_NOSAVE);
    // Removing the client site lets the control drop the references it took on the site.
    object->SetClientSite(nullptr);
  }
  // The control goes before the host's own site reference; after that, the site lives on only as
  // long as something else still holds it.
  if (control_) control_->Release();
  if (site_) site_->Release();
}

bool BrowserHost::Navigate(const std::u16string& url) {
  Held<IWebBrowser2> browser(control_, IID_IWebBrowser2);
  // Gives false when the control lacks IWebBrowser2 or the navigation call fails.
  return browser && SUCCEEDED(NavigateTo(browser.p, url));
}

bool BrowserHost::IsBusy() const {
  Held<IWebBrowser2> browser(control_, IID_IWebBrowser2);
  VARIANT_BOOL busy = VARIANT_FALSE;
  // Any failure in the query or in get_Busy counts as not busy.
  return browser && SUCCEEDED(browser->get_Busy(&busy)) && busy == VARIANT_TRUE;
}

void BrowserHost::FitContainer() {
  RECT area{};
  ::GetClientRect(container_, &area);
  Held<IOleInPlaceObject> inPlace(control_, IID_IOleInPlaceObject);
  // The container's current client area becomes both the control's position and its clip.
  if (inPlace) inPlace->SetObjectRects(&area, &area);
}

}  // namespace uikit
