// What the module tells the host about itself (the module information object) and the
// autoload class through which the host has the module object created.
//
// The information object registers itself with the host's module registry and module list
// when it is made; from then on the host's references keep it alive. The automatic-update
// setting lives in the host's configuration under "Настройки\Обновление\Обновлять", one value
// per module code, "Да" or "Нет".
#pragma once

#include <cstdint>
#include <string>

#include "host/include/vltdlex.h"
#include "host/veltcom.h"
#include "platform/com/com.h"

namespace lex::host {

class TModuleInfo : public com::ComObjectBase,
                    public IVeltModuleTag,
                    public IVeltModuleUpdate,
                    public IVeltModuleSwitchA,
                    public IVeltModuleSwitchB,
                    public IVeltModuleInfo {
  LEX_COM_IUNKNOWN
 public:
  // Makes a T, runs its own registration (Construct) and then the base's (list service, the
  // host configuration), and returns it.
  template <class T>
  static com::ComPtr<T> Create() {
    com::ComPtr<T> info(new T());
    TModuleInfo* base = info.get();
    base->Construct();
    base->AfterConstruction();
    return info;
  }

  // IVeltModuleTag
  uint8_t VELT_STDCALL GetTag() override { return tag_; }
  HRESULT VELT_STDCALL SetTag(uint8_t tag) override;
  // IVeltModuleUpdate: without a configuration service false / nothing.
  uint8_t VELT_STDCALL GetAutoUpdate() override;
  HRESULT VELT_STDCALL SetAutoUpdate(uint8_t on) override;
  // IVeltModuleSwitchA / B: the values of slots 1 / 0; setting has no effect.
  uint8_t VELT_STDCALL GetSwitchA() override;
  HRESULT VELT_STDCALL SetSwitchA(int32_t value) override { return S_OK; }
  uint8_t VELT_STDCALL GetSwitchB() override;
  HRESULT VELT_STDCALL SetSwitchB(int32_t value) override { return S_OK; }
  // IVeltModuleInfo, each forwarding to the virtual operation of its slot.
  HRESULT VELT_STDCALL GetCode(char16_t** code) override;
  HRESULT VELT_STDCALL GetName(char16_t** name) override;
  HRESULT VELT_STDCALL GetVersion(int32_t value, char16_t** version) override;
  uint8_t VELT_STDCALL IsInstalled() override;
  HRESULT VELT_STDCALL GetModuleVersion(char16_t** version) override;
  HRESULT VELT_STDCALL GetCopyright(char16_t** copyright) override;
  int32_t VELT_STDCALL ReportVersion(int32_t value) override;

  // Virtual operations in slot order (Windows-1251 texts).
  virtual bool SwitchBValue() { return true; }                          // 0
  virtual bool SwitchAValue() { return true; }                          // 1
  virtual std::string Code() { return {}; }                             // 2
  virtual std::string Name() { return {}; }                             // 3
  virtual std::string Version(int32_t value) { return {}; }             // 4
  virtual bool Installed() { return true; }                             // 5
  virtual std::string ModuleVersion() { return {}; }                    // 6
  virtual std::string Copyright() { return {}; }                        // 7
  virtual int32_t DoReportVersion(int32_t value) { return E_NOTIMPL; }  // 8

  IVeltConfig* HostConfig() const { return config_.get(); }

 protected:
  TModuleInfo() = default;
  // Registration steps of a derived class, run with a reference held.
  virtual void Construct() {}
  // Offers the information to the host's module list and takes the host configuration.
  void AfterConstruction();
  void* GetInterface(const GUID& iid) override;

 private:
  com::ComPtr<IVeltConfig> config_;  // the host configuration, empty without one
  uint8_t tag_ = 0;                  // the host's byte, not interpreted
};

// The document-reference module's information: code "DLEX", name "Лексория", the version of
// the database named by the registry.
class TDlexInfo : public TModuleInfo {
 public:
  std::string Code() override;
  std::string Name() override;
  std::string Version(int32_t value) override;
  bool Installed() override;
  std::string ModuleVersion() override;
  std::string Copyright() override;
  // Shows "Лексория: <short version>" in the host's status item for the code; always 0.
  int32_t DoReportVersion(int32_t value) override;

 protected:
  // Offers the information to the host's module registry.
  void Construct() override;
};

// The short form of a version text for the status line: its third and fourth dot-separated
// pieces when it has exactly four (empty pieces counted), else the whole text.
std::string ShortVersion(const std::string& version);

// Base of autoload classes: Load asks LoadModule, 0 on true and E_FAIL on false.
class TVeltAutoloader : public TTypedComObject, public IVeltAutoload {
  LEX_COM_IUNKNOWN
 public:
  int32_t VELT_STDCALL Load(IUnknown* host) override;
  virtual bool LoadModule(IUnknown* host) = 0;

 protected:
  void* GetInterface(const GUID& iid) override;
};

// Has the host create (or find) the TDlexManager object through the autoload host's method 6.
class TDlexAutoload : public TVeltAutoloader {
 public:
  bool LoadModule(IUnknown* host) override;
};

}  // namespace lex::host
