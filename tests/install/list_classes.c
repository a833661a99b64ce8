/* A host in C99 built against the installed header set only: it loads the installed module
 * library, lists its classes and takes a class factory of each.
 *
 *   list_classes LIBRARY     prints one line per class, "NAME {GUID}"; exit 0 when all worked
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <vltdlex/vltdlex.h>

static const char* className(const GUID* id) {
  if (memcmp(id, &CLSID_TDlexManager, sizeof *id) == 0) return "TDlexManager";
  if (memcmp(id, &CLSID_TDlexAutoload, sizeof *id) == 0) return "TDlexAutoload";
  return "unknown";
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: list_classes LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "list_classes: %s\n", dlerror());
    return 1;
  }
  GetModuleCLSIDsProc getClasses;
  DllGetClassObjectProc getClassObject;
  DllCanUnloadNowProc canUnloadNow;
  /* POSIX allows the data-to-function pointer conversion dlsym needs; the copy keeps C99 quiet. */
  void* symbol = dlsym(library, "GetModuleCLSIDs");
  memcpy(&getClasses, &symbol, sizeof symbol);
  symbol = dlsym(library, "DllGetClassObject");
  memcpy(&getClassObject, &symbol, sizeof symbol);
  symbol = dlsym(library, "DllCanUnloadNow");
  memcpy(&canUnloadNow, &symbol, sizeof symbol);
  if (!getClasses || !getClassObject || !canUnloadNow) {
    fprintf(stderr, "list_classes: an export is missing\n");
    return 1;
  }

  GUID classes[2];
  int32_t count = 0;
  if (getClasses(classes, &count) != S_OK || count != 2) {
    fprintf(stderr, "list_classes: GetModuleCLSIDs gave %d classes\n", (int)count);
    return 1;
  }
  int failed = 0;
  for (int32_t i = 0; i < count; ++i) {
    const GUID* id = &classes[i];
    IClassFactory* factory = NULL;
    const HRESULT hr = getClassObject(id, &IID_IClassFactory, (void**)&factory);
    printf("%s {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}%s\n", className(id), (unsigned)id->Data1,
           (unsigned)id->Data2, (unsigned)id->Data3, id->Data4[0], id->Data4[1], id->Data4[2], id->Data4[3],
           id->Data4[4], id->Data4[5], id->Data4[6], id->Data4[7], hr == S_OK && factory ? "" : " (no factory)");
    if (hr != S_OK || !factory) {
      failed = 1;
      continue;
    }
    factory->lpVtbl->Release(factory);
  }
  if (canUnloadNow() != S_OK) {
    fprintf(stderr, "list_classes: the library still holds objects\n");
    failed = 1;
  }
  dlclose(library);
  return failed;
}
