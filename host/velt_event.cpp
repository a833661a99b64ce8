/*
 * Implements the event sink. Create registers the event with the host server under its wide name,
 * and Invoke brings the host's argument object, its result value and the handler together for one
 * call. args_ is set only while Invoke runs, so the handler can read Args(), and it is cleared on
 * every way out.
 */
#include "host/velt_event.h"

#include "host/veltcom.h"
#include "platform/com/widestring.h"
#include "platform/messages.h"

namespace lex::host {

TVeltEvent::TVeltEvent(std::string_view name, Handler handler, std::weak_ptr<void> owner, bool tied)
    : name_(name), handler_(std::move(handler)), owner_(std::move(owner)), tied_(tied) {}

com::ComPtr<TVeltEvent> TVeltEvent::Create(std::string_view name, Handler handler, std::weak_ptr<void> owner) {
  // Only an owner that is still alive at creation ties the handler. An owner that has already
  // expired leaves the event untied, and its handler keeps running.
  const bool tied = !owner.expired();
  com::ComPtr<TVeltEvent> event(new TVeltEvent(name, std::move(handler), std::move(owner), tied));
  if (Server) {
    if (com::ComPtr<IVeltServer> server = com::Query<IVeltServer>(Server.get())) {
      const com::WideString wideName = com::WideString::FromCp1251(name);
      server->RegisterEvent(wideName.get(), event.get());
    }
  }
  return event;
}

void* TVeltEvent::GetInterface(const GUID& iid) { return com::FindInterface<IVeltEventSink>(this, iid); }

bool TVeltEvent::hasHandler() const { return handler_ && !(tied_ && owner_.expired()); }

HRESULT TVeltEvent::Invoke(IUnknown* args) {
  if (!hasHandler()) return S_OK;
  // The handler may make the host drop its last reference to this event.
  com::ComPtr<TVeltEvent> self(this);
  // An error of the handler goes to the host's error display; what cannot be shown there
  // becomes the call's HRESULT (SafeCall).
  const HRESULT outcome = com::SafeCall([&]() -> HRESULT {
    try {
      args_ = com::ComPtr<IUnknown>(args);
      const com::ComPtr<IVeltEventArgs> eventArgs = args_.query<IVeltEventArgs>();
      if (eventArgs) {
        int32_t result = 0;
        com::OleCheck(eventArgs->GetResult(&result), "IVeltEventArgs.GetResult");
        Result = result;
      }
      // The handler is copied, so the one being run stays intact whatever happens to the event
      // during the call.
      const Handler handler = handler_;
      handler(*this);
      // The result goes back only after the handler returns normally. A throwing handler leaves
      // the host's value unwritten.
      if (eventArgs) com::OleCheck(eventArgs->SetResult(Result), "IVeltEventArgs.SetResult");
    } catch (const std::exception& error) {
      // Cleared before the error is shown, so the argument object is not held while the error
      // display runs.
      args_.reset();
      const com::ComPtr<IVeltErrorSink> sink = com::Query<IVeltErrorSink>(Server.get());
      if (!sink) return E_UNEXPECTED;
      const com::WideString message = com::WideString::FromCp1251(errorText(error));
      return sink->ShowError(message.get()) < 0 ? E_UNEXPECTED : S_OK;
    }
    return S_OK;
  });
  args_.reset();
  return outcome;
}

}  // namespace lex::host
