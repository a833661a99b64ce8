// A host event subscription of a module (unit velt_event): the sink the host calls when the
// event occurs. The module keeps no reference to its events; the host holds them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/include/vltdlex.h"
#include "platform/com/com.h"

namespace lex::host {

class TVeltEvent : public com::ComObjectBase, public IVeltEventSink {
  LEX_COM_IUNKNOWN
 public:
  using Handler = std::function<void(TVeltEvent& event)>;

  // Makes an event for `name` and registers it with the host's RegisterEvent when Server is
  // set (a host that refuses it simply never fires it). With `owner`, the handler belongs to
  // that object: once the owner is gone the event behaves as one without a handler.
  static com::ComPtr<TVeltEvent> Create(std::string_view name, Handler handler, std::weak_ptr<void> owner = {});

  // Without a handler: 0. Otherwise Result := the argument object's GetResult, the handler
  // runs, SetResult(Result) goes back; 0. A std::exception in these steps is shown through
  // the host's error sink (queried from Server now) and gives 0; any other exception, or a
  // host without the sink, gives E_UNEXPECTED.
  HRESULT VELT_STDCALL Invoke(IUnknown* args) override;

  const std::string& Name() const { return name_; }
  // The argument object of the running invocation; null outside Invoke.
  IUnknown* Args() const { return args_.get(); }

  int32_t Result = 0;  // the handler's answer to the host

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  TVeltEvent(std::string_view name, Handler handler, std::weak_ptr<void> owner, bool tied);
  bool hasHandler() const;

  std::string name_;            // host event name (Windows-1251)
  Handler handler_;             // method of an object or plain procedure
  std::weak_ptr<void> owner_;   // the handler's object, when tied
  bool tied_;                   // the handler depends on owner_
  com::ComPtr<IUnknown> args_;  // current argument object, empty outside Invoke
};

}  // namespace lex::host
