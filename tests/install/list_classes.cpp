// The same host in C++, against the installed header set only: the interfaces are abstract
// structs here, and the library's classes come by name through their factories.
#include <dlfcn.h>

#include <cstdio>

#include <vltdlex/vltdlex.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_classes_cxx LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "list_classes_cxx: %s\n", dlerror());
    return 1;
  }
  const auto getClassObject = reinterpret_cast<DllGetClassObjectProc>(dlsym(library, "DllGetClassObject"));
  const auto canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(dlsym(library, "DllCanUnloadNow"));
  if (!getClassObject || !canUnloadNow) {
    std::fprintf(stderr, "list_classes_cxx: an export is missing\n");
    return 1;
  }
  int failed = 0;
  const struct {
    const char* name;
    const GUID* id;
  } classes[] = {{"TDlexManager", &CLSID_TDlexManager}, {"TDlexAutoload", &CLSID_TDlexAutoload}};
  for (const auto& c : classes) {
    IClassFactory* factory = nullptr;
    if (getClassObject(c.id, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK || !factory) {
      std::printf("%s (no factory)\n", c.name);
      failed = 1;
      continue;
    }
    std::printf("%s\n", c.name);
    factory->Release();
  }
  if (canUnloadNow() != S_OK) {
    std::fprintf(stderr, "list_classes_cxx: the library still holds objects\n");
    failed = 1;
  }
  dlclose(library);
  return failed;
}
