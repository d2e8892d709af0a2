// The small COM objects the WebView2 window hands to the runtime. The SDK's own helpers for them
// (WRL's Callback and RuntimeClass, used by WebView2EnvironmentOptions.h) are not part of MinGW-w64,
// so these are written out here: a reference-counted object for each completion or event handler
// interface (IUnknown plus one Invoke), the environment options, and a custom scheme registration.
#pragma once

#include <WebView2.h>
#include <objbase.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// COM objects are released through IUnknown::Release, which deletes the object as its own class;
// the interfaces' missing virtual destructors are never used.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace velmora::platform::webview2 {

using Microsoft::WRL::ComPtr;

// The reference count and QueryInterface of an object that implements the one interface
// `Interface` (besides IUnknown).
template <class Interface, const IID& InterfaceId>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, InterfaceId)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A handler whose Invoke calls a function: completion handlers (an HRESULT and the result) and
// event handlers (the sender and the event's arguments) alike.
template <class Interface, const IID& InterfaceId, class... Args>
class Handler final : public ComObject<Interface, InterfaceId> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // A new handler, owned by the returned pointer.
  static ComPtr<Interface> make(Function function) {
    ComPtr<Interface> handler;
    handler.Attach(new Handler(std::move(function)));
    return handler;
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}
  Function function_;
};

using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerCreated =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
// Event handlers get the web view and the event's arguments.
template <class Interface, const IID& InterfaceId, class EventArgs>
using EventHandler = Handler<Interface, InterfaceId, ICoreWebView2*, EventArgs*>;
using ResourceRequested = EventHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                       IID_ICoreWebView2WebResourceRequestedEventHandler,
                                       ICoreWebView2WebResourceRequestedEventArgs>;
using MessageReceived =
    EventHandler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                 ICoreWebView2WebMessageReceivedEventArgs>;
using NavigationStarting =
    EventHandler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                 ICoreWebView2NavigationStartingEventArgs>;
using NavigationCompleted =
    EventHandler<ICoreWebView2NavigationCompletedEventHandler,
                 IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2NavigationCompletedEventArgs>;
using ContentLoading =
    EventHandler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                 ICoreWebView2ContentLoadingEventArgs>;
using NewWindowRequested =
    EventHandler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
                 ICoreWebView2NewWindowRequestedEventArgs>;
using ProcessFailed =
    EventHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                 ICoreWebView2ProcessFailedEventArgs>;
// The environment's own event: its sender is the environment.
using BrowserProcessExited =
    Handler<ICoreWebView2BrowserProcessExitedEventHandler, IID_ICoreWebView2BrowserProcessExitedEventHandler,
            ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*>;

// A copy of a text in memory from CoTaskMemAlloc, as the runtime expects for every returned text;
// nullptr when memory runs out.
inline LPWSTR co_task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// Property getters: a copy of the text, or of the flag, into the caller's place.
inline HRESULT text_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}
// Property setters of a text: none is the empty text.
inline HRESULT text_in(std::wstring& field, LPCWSTR value) {
  field = value == nullptr ? L"" : value;
  return S_OK;
}
inline HRESULT flag_out(BOOL value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// One custom scheme: its name, whether its pages are secure contexts, whether its addresses have an
// authority ("<scheme>://<host>/..."), and the origins allowed to request it besides its own.
class SchemeRegistration final
    : public ComObject<ICoreWebView2CustomSchemeRegistration, IID_ICoreWebView2CustomSchemeRegistration> {
 public:
  static ComPtr<ICoreWebView2CustomSchemeRegistration> make(std::wstring scheme) {
    ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
    registration.Attach(new SchemeRegistration(std::move(scheme)));
    return registration;
  }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return text_out(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    return flag_out(treat_as_secure_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
      list[i] = co_task_copy(allowed_origins_[i]);
      if (list[i] == nullptr) {
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_POINTER;
    allowed_origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    return flag_out(has_authority_, value);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  std::wstring scheme_;
  BOOL treat_as_secure_ = FALSE;
  BOOL has_authority_ = FALSE;
  std::vector<std::wstring> allowed_origins_;
};

// The environment options: the runtime's defaults (no extra browser arguments, the system's
// language, single sign-on off) with a minimum runtime version and the custom schemes. The runtime
// asks for the later option interfaces it knows; the fourth (custom schemes) is the only one beyond
// the first that is answered.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  static ComPtr<ICoreWebView2EnvironmentOptions> make(
      std::wstring minimum_runtime_version,
      std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes) {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    options.Attach(new EnvironmentOptions(std::move(minimum_runtime_version), std::move(schemes)));
    return options;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return text_out(additional_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return text_in(additional_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return text_out(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return text_in(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return text_out(minimum_runtime_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return text_in(minimum_runtime_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    return flag_out(single_sign_on_, allow);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemes) override {
    if (count == nullptr || schemes == nullptr) return E_POINTER;
    *count = 0;
    *schemes = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].Get();
      list[i]->AddRef();  // the caller releases each
    }
    *count = static_cast<UINT32>(schemes_.size());
    *schemes = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** schemes) override {
    if (count > 0 && schemes == nullptr) return E_POINTER;
    schemes_.assign(schemes, schemes + count);
    return S_OK;
  }

 private:
  EnvironmentOptions(std::wstring minimum_runtime_version,
                     std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes)
      : minimum_runtime_version_(std::move(minimum_runtime_version)), schemes_(std::move(schemes)) {}
  virtual ~EnvironmentOptions() = default;

  std::atomic<ULONG> references_{1};
  std::wstring additional_arguments_;
  std::wstring language_;
  std::wstring minimum_runtime_version_;
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace velmora::platform::webview2

#pragma GCC diagnostic pop
