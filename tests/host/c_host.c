/* A host written in plain C: it loads the module library with dlopen and calls everything by
 * slot number, so the binary layout is proven from outside C++. Its own host objects are
 * vtables filled slot by slot as well.
 *
 *   c_host LIBRARY           the library as built (no main window yet: requests fail politely)
 *   c_host LIBRARY fake      a test build with a stand-in main window (tests/host/fakemain)
 *
 * Exit status 0 when every check passed. Library messages (stderr lines "vltdlex: ...") are
 * captured and compared. Every host object is counted, so the run also proves that the library
 * let go of all of them once unloaded.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/include/vltdlex.h"

/* ---- the header puts every method at its slot ---- */
#define SLOT_OF(vtbl, member) (offsetof(vtbl, member) / sizeof(void*))
_Static_assert(SLOT_OF(IClassFactoryVtbl, CreateInstance) == 3 && SLOT_OF(IClassFactoryVtbl, LockServer) == 4,
               "factory");
_Static_assert(SLOT_OF(IVeltModuleLinkVtbl, Attach) == 3 && SLOT_OF(IVeltModuleLinkVtbl, GetTag) == 4, "link");
_Static_assert(SLOT_OF(IVeltModuleVtbl, GetName) == 3 && SLOT_OF(IVeltModuleVtbl, GetStatus) == 6, "module");
_Static_assert(SLOT_OF(IVeltEventSinkVtbl, Invoke) == 3, "sink");
_Static_assert(SLOT_OF(IVeltEventArgsVtbl, GetResult) == 3 && SLOT_OF(IVeltEventArgsVtbl, SetResult) == 4, "args");
_Static_assert(SLOT_OF(IVeltServerVtbl, RegisterEvent) == 2 + 12 && sizeof(IVeltServerVtbl) == 16 * sizeof(void*),
               "server");
_Static_assert(SLOT_OF(IVeltWindowManagerVtbl, GetHandle) == 2 + 2 &&
                   sizeof(IVeltWindowManagerVtbl) == 7 * sizeof(void*),
               "wm");
_Static_assert(SLOT_OF(IVeltMainWindowVtbl, GetHandle) == 3, "main window");
_Static_assert(SLOT_OF(IVeltErrorSinkVtbl, ShowError) == 2 + 3, "error sink");
_Static_assert(
    SLOT_OF(IVeltActionItemVtbl, SetEnabled) == 2 + 2 && SLOT_OF(IVeltActionItemVtbl, SetVisible) == 2 + 4 &&
        SLOT_OF(IVeltActionItemVtbl, SetChecked) == 2 + 6 && SLOT_OF(IVeltActionItemVtbl, SetCaption) == 2 + 8 &&
        SLOT_OF(IVeltActionItemVtbl, SetShortCut) == 2 + 10 && SLOT_OF(IVeltActionItemVtbl, SetImages) == 2 + 12 &&
        SLOT_OF(IVeltActionItemVtbl, SetImageIndex) == 2 + 14 &&
        SLOT_OF(IVeltActionItemVtbl, SetOnExecute) == 2 + 16 &&
        SLOT_OF(IVeltActionItemVtbl, SetDisplayMode) == 2 + 18 &&
        SLOT_OF(IVeltActionItemVtbl, SetGroupIndex) == 2 + 20 && SLOT_OF(IVeltActionItemVtbl, SetHint) == 2 + 22 &&
        SLOT_OF(IVeltActionItemVtbl, AddItem) == 2 + 23 &&
        SLOT_OF(IVeltActionItemVtbl, SetDropdownCombo) == 2 + 25 &&
        sizeof(IVeltActionItemVtbl) == 30 * sizeof(void*),
    "action item");
_Static_assert(SLOT_OF(IVeltMenuHostVtbl, AddItem) == 2 + 23, "menu host");
_Static_assert(SLOT_OF(IVeltHelpVtbl, SetHelpFile) == 3 && SLOT_OF(IVeltHelpVtbl, ShowHelp) == 4, "help");
_Static_assert(SLOT_OF(IVeltConfigVtbl, ReadString) == 3 && SLOT_OF(IVeltConfigVtbl, WriteString) == 4 &&
                   sizeof(IVeltConfigVtbl) == 9 * sizeof(void*),
               "config");
_Static_assert(SLOT_OF(IVeltStringsVtbl, Add) == 3 && SLOT_OF(IVeltStringsVtbl, GetCount) == 2 + 11 &&
                   SLOT_OF(IVeltStringsVtbl, Get) == 2 + 15 && SLOT_OF(IVeltStringsVtbl, SetText) == 2 + 20,
               "strings");
_Static_assert(SLOT_OF(IDlexDocumentCheckVtbl, CheckDocument) == 3 &&
                   SLOT_OF(IDlexDocumentShowVtbl, ShowDocument) == 3,
               "dlex");
_Static_assert(SLOT_OF(IVeltModuleTagVtbl, SetTag) == 4 && SLOT_OF(IVeltModuleUpdateVtbl, SetAutoUpdate) == 4 &&
                   SLOT_OF(IVeltModuleSwitchAVtbl, SetSwitchA) == 4 &&
                   SLOT_OF(IVeltModuleSwitchBVtbl, SetSwitchB) == 4,
               "info parts");
_Static_assert(SLOT_OF(IVeltModuleInfoVtbl, GetCode) == 3 && SLOT_OF(IVeltModuleInfoVtbl, IsInstalled) == 2 + 4 &&
                   SLOT_OF(IVeltModuleInfoVtbl, ReportVersion) == 2 + 7,
               "info");
_Static_assert(SLOT_OF(IVeltAutoloadVtbl, Load) == 3 && SLOT_OF(IVeltAutoloadHostVtbl, CreateObject) == 2 + 6,
               "autoload");
_Static_assert(SLOT_OF(IVeltModuleRegistryVtbl, RegisterModule) == 3 &&
                   SLOT_OF(IVeltModuleListVtbl, AddModule) == 3 &&
                   SLOT_OF(IVeltVersionStatusVtbl, GetStatusItem) == 3 &&
                   SLOT_OF(IVeltVersionStatusItemVtbl, ShowText) == 3,
               "services");
_Static_assert(sizeof(GUID) == 16, "GUID");

/* ---- checks ---- */
static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stdout, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* ---- calls by slot number ---- */
#define VTBL(obj) (*(void***)(obj))
typedef HRESULT (*Fn_QI)(void*, const GUID*, void**);
typedef uint32_t (*Fn_Ref)(void*);
typedef HRESULT (*Fn_H)(void*);
typedef HRESULT (*Fn_H_ptr)(void*, void*);
typedef HRESULT (*Fn_H_i)(void*, int32_t);
typedef HRESULT (*Fn_H_i_ptr)(void*, int32_t, void*);
typedef HRESULT (*Fn_H_ptr_i)(void*, void*, int32_t);
typedef HRESULT (*Fn_H_ptr_ptr)(void*, const void*, void*);
typedef int32_t (*Fn_I)(void*);
typedef int32_t (*Fn_I_ptr)(void*, void*);
typedef int32_t (*Fn_I_i)(void*, int32_t);
typedef uint8_t (*Fn_B)(void*);
typedef HRESULT (*Fn_Check)(void*, const char16_t*, double, void**);
typedef HRESULT (*Fn_Show)(void*, const char16_t*, double, const char16_t*);
typedef HRESULT (*Fn_Create)(void*, void*, const GUID*, void**);

static HRESULT query(void* obj, const GUID* iid, void** out) { return ((Fn_QI)VTBL(obj)[0])(obj, iid, out); }
static uint32_t addref(void* obj) { return ((Fn_Ref)VTBL(obj)[1])(obj); }
static uint32_t release(void* obj) { return ((Fn_Ref)VTBL(obj)[2])(obj); }

/* ---- the library's exports ---- */
static GetModuleCLSIDsProc pGetModuleCLSIDs;
static INIT_DATABASEProc pINIT_DATABASE;
static DllGetClassObjectProc pDllGetClassObject;
static DllCanUnloadNowProc pDllCanUnloadNow;
static DllRegisterServerProc pDllRegisterServer;
static DllUnregisterServerProc pDllUnregisterServer;
static VeltStrAllocProc pVeltStrAlloc;
static VeltStrFreeProc pVeltStrFree;
static VeltStrLenProc pVeltStrLen;

/* ---- wide strings ---- */
static size_t wlen(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}
static int weq(const char16_t* a, const char16_t* b) {
  const size_t n = wlen(a);
  return n == wlen(b) && (n == 0 || memcmp(a, b, n * sizeof(char16_t)) == 0);
}
static char16_t* wnew(const char16_t* s) { return pVeltStrAlloc(s, (uint32_t)wlen(s)); }
/* Compares a text handed out by the library with `expected` and frees it. */
static int wtake(char16_t* s, const char16_t* expected) {
  const int same = weq(s, expected);
  pVeltStrFree(s);
  return same;
}

/* ---- library messages on stderr ---- */
static char capturePath[256];
static int savedStderr = -1;
static char captured[8192];
static void captureBegin(void) {
  fflush(stderr);
  savedStderr = dup(2);
  const int fd = open(capturePath, O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
}
static const char* captureEnd(void) {
  fflush(stderr);
  dup2(savedStderr, 2);
  close(savedStderr);
  captured[0] = 0;
  FILE* f = fopen(capturePath, "r");
  if (f) {
    const size_t n = fread(captured, 1, sizeof captured - 1, f);
    captured[n] = 0;
    fclose(f);
  }
  return captured;
}

/* ================================ host objects ================================ */

static int liveObjects = 0; /* host objects not yet freed */

static HRESULT notImpl(void* self) {
  (void)self;
  return E_NOTIMPL;
}

/* The event argument object. */
typedef struct Args {
  void** vtbl;
  int refs, gets, sets;
  int32_t result;
} Args;
static HRESULT args_QI(void* self, const GUID* iid, void** out) {
  if (memcmp(iid, &IID_IUnknown, 16) == 0 || memcmp(iid, &IID_IVeltEventArgs, 16) == 0) {
    *out = self;
    addref(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static uint32_t args_AddRef(void* self) { return (uint32_t)++((Args*)self)->refs; }
static uint32_t args_Release(void* self) {
  Args* a = self;
  if (--a->refs == 0) {
    free(a);
    --liveObjects;
    return 0;
  }
  return (uint32_t)a->refs;
}
static HRESULT args_GetResult(void* self, int32_t* r) {
  ++((Args*)self)->gets;
  *r = ((Args*)self)->result;
  return S_OK;
}
static HRESULT args_SetResult(void* self, int32_t r) {
  ++((Args*)self)->sets;
  ((Args*)self)->result = r;
  return S_OK;
}
static void* argsVtbl[5] = {(void*)args_QI, (void*)args_AddRef, (void*)args_Release, (void*)args_GetResult,
                            (void*)args_SetResult};
static Args* newArgs(int32_t result) {
  Args* a = calloc(1, sizeof(Args));
  a->vtbl = argsVtbl;
  a->refs = 1;
  a->result = result;
  ++liveObjects;
  return a;
}

/* A host menu item; the root also answers for the menu host. */
#define MAX_CHILDREN 4
typedef struct Item {
  void** vtbl;
  int refs;
  char16_t label[32];   /* caption given to AddItem */
  char16_t caption[32]; /* last SetCaption */
  int32_t enabled, visible, shortCut, setterCalls;
  void* onExecute; /* IVeltEventSink */
  struct Item* children[MAX_CHILDREN];
  int count;
} Item;
static void* itemVtbl[30];
static Item* newItem(const char16_t* label) {
  Item* it = calloc(1, sizeof(Item));
  it->vtbl = itemVtbl;
  it->refs = 1;
  memcpy(it->label, label, (wlen(label) < 31 ? wlen(label) : 31) * sizeof(char16_t));
  ++liveObjects;
  return it;
}
static HRESULT item_QI(void* self, const GUID* iid, void** out) {
  if (memcmp(iid, &IID_IUnknown, 16) == 0 || memcmp(iid, &IID_IVeltActionItem, 16) == 0 ||
      memcmp(iid, &IID_IVeltMenuHost, 16) == 0) {
    *out = self;
    addref(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static uint32_t item_AddRef(void* self) { return (uint32_t)++((Item*)self)->refs; }
static uint32_t item_Release(void* self) {
  Item* it = self;
  if (--it->refs > 0) return (uint32_t)it->refs;
  for (int i = 0; i < it->count; ++i) release(it->children[i]);
  if (it->onExecute) release(it->onExecute);
  free(it);
  --liveObjects;
  return 0;
}
static HRESULT item_SetInt(void* self, int32_t v) {
  (void)v;
  ++((Item*)self)->setterCalls;
  return S_OK;
}
static HRESULT item_SetEnabled(void* self, int32_t v) {
  ((Item*)self)->enabled = v;
  return item_SetInt(self, v);
}
static HRESULT item_SetVisible(void* self, int32_t v) {
  ((Item*)self)->visible = v;
  return item_SetInt(self, v);
}
static HRESULT item_SetShortCut(void* self, int32_t v) {
  ((Item*)self)->shortCut = v;
  return item_SetInt(self, v);
}
static HRESULT item_SetImages(void* self, intptr_t v) {
  (void)v;
  ++((Item*)self)->setterCalls;
  return S_OK;
}
static HRESULT item_SetText(void* self, const char16_t* v) {
  (void)v;
  ++((Item*)self)->setterCalls;
  return S_OK;
}
static HRESULT item_SetCaption(void* self, const char16_t* v) {
  Item* it = self;
  memset(it->caption, 0, sizeof it->caption);
  memcpy(it->caption, v, (wlen(v) < 31 ? wlen(v) : 31) * sizeof(char16_t));
  return item_SetText(self, v);
}
static HRESULT item_SetOnExecute(void* self, void* sink) {
  Item* it = self;
  if (sink) addref(sink);
  if (it->onExecute) release(it->onExecute);
  it->onExecute = sink;
  return S_OK;
}
static HRESULT item_AddItem(void* self, const char16_t* caption, void** out) {
  Item* it = self;
  *out = NULL;
  if (it->count == MAX_CHILDREN) return S_OK; /* refused */
  Item* child = newItem(caption);
  it->children[it->count++] = child;
  addref(child);
  *out = child;
  return S_OK;
}
static void initItemVtbl(void) {
  for (int i = 3; i < 30; ++i) itemVtbl[i] = (void*)notImpl;
  itemVtbl[0] = (void*)item_QI;
  itemVtbl[1] = (void*)item_AddRef;
  itemVtbl[2] = (void*)item_Release;
  itemVtbl[2 + 2] = (void*)item_SetEnabled;
  itemVtbl[2 + 4] = (void*)item_SetVisible;
  itemVtbl[2 + 6] = (void*)item_SetInt; /* check mark */
  itemVtbl[2 + 8] = (void*)item_SetCaption;
  itemVtbl[2 + 10] = (void*)item_SetShortCut;
  itemVtbl[2 + 12] = (void*)item_SetImages;
  itemVtbl[2 + 14] = (void*)item_SetInt; /* image index */
  itemVtbl[2 + 16] = (void*)item_SetOnExecute;
  itemVtbl[2 + 18] = (void*)item_SetInt;  /* display mode */
  itemVtbl[2 + 20] = (void*)item_SetInt;  /* group index */
  itemVtbl[2 + 22] = (void*)item_SetText; /* hint */
  itemVtbl[2 + 23] = (void*)item_AddItem;
  itemVtbl[2 + 25] = (void*)item_SetInt; /* drop-down combo */
}
static HRESULT executeItem(Item* it) {
  return it->onExecute ? ((Fn_H_ptr)VTBL(it->onExecute)[3])(it->onExecute, NULL) : S_OK;
}
/* Lets go of the module's actions in the tree (the host dropping its menu). */
static void forgetActions(Item* it) {
  item_SetOnExecute(it, NULL);
  for (int i = 0; i < it->count; ++i) forgetActions(it->children[i]);
}

/* The status item of the version status service. */
typedef struct StatusItem {
  void** vtbl;
  int refs, shown;
  char16_t text[64];
  int32_t value;
} StatusItem;
static HRESULT status_QI(void* self, const GUID* iid, void** out) {
  if (memcmp(iid, &IID_IUnknown, 16) == 0) {
    *out = self;
    addref(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static uint32_t status_AddRef(void* self) { return (uint32_t)++((StatusItem*)self)->refs; }
static uint32_t status_Release(void* self) {
  StatusItem* s = self;
  if (--s->refs == 0) {
    free(s);
    --liveObjects;
    return 0;
  }
  return (uint32_t)s->refs;
}
static HRESULT status_ShowText(void* self, const char16_t* text, int32_t value) {
  StatusItem* s = self;
  ++s->shown;
  memset(s->text, 0, sizeof s->text);
  memcpy(s->text, text, (wlen(text) < 63 ? wlen(text) : 63) * sizeof(char16_t));
  s->value = value;
  return S_OK;
}
static void* statusItemVtbl[4] = {(void*)status_QI, (void*)status_AddRef, (void*)status_Release,
                                  (void*)status_ShowText};

/* The host object and its services. Each service is a part whose IUnknown is the server's. */
typedef struct Server Server;
typedef struct PartObj {
  void** vtbl;
  Server* server;
} PartObj;
struct Server {
  void** vtbl;
  int refs;
  PartObj errorSink, windowManager, mainWindow, config, registry, list, status, hostService;
  Item* menu;
  StatusItem* statusItem;
  void* events[8]; /* IVeltEventSink registered, with their names */
  char16_t eventNames[8][32];
  int eventCount;
  void* registered; /* IVeltModuleInfo from the module registry */
  void* listed;     /* IVeltModuleInfo from the module list */
  int handleCalls, mainHandleCalls, errors, configReads;
  char16_t lastDefault[16];
};
static HRESULT server_QI(void* self, const GUID* iid, void** out);
static uint32_t server_AddRef(void* self) { return (uint32_t)++((Server*)self)->refs; }
static uint32_t server_Release(void* self) {
  Server* s = self;
  if (--s->refs > 0) return (uint32_t)s->refs;
  release(s->menu);
  release(s->statusItem);
  free(s);
  --liveObjects;
  return 0;
}
static HRESULT part_QI(void* self, const GUID* iid, void** out) {
  return server_QI(((PartObj*)self)->server, iid, out);
}
static uint32_t part_AddRef(void* self) { return server_AddRef(((PartObj*)self)->server); }
static uint32_t part_Release(void* self) { return server_Release(((PartObj*)self)->server); }

static HRESULT server_RegisterEvent(void* self, const char16_t* name, void* sink) {
  Server* s = self;
  if (s->eventCount == 8) return E_FAIL;
  addref(sink);
  s->events[s->eventCount] = sink;
  memcpy(s->eventNames[s->eventCount], name, (wlen(name) < 31 ? wlen(name) : 31) * sizeof(char16_t));
  ++s->eventCount;
  return S_OK;
}
static void* serverVtbl[16];
static intptr_t wm_GetHandle(void* self) {
  ++((PartObj*)self)->server->handleCalls;
  return 0x1111;
}
static void* wmVtbl[7];
static intptr_t mw_GetHandle(void* self) {
  ++((PartObj*)self)->server->mainHandleCalls;
  return 0x2222;
}
static void* mwVtbl[4] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release, (void*)mw_GetHandle};
static HRESULT es_ShowError(void* self, const char16_t* message) {
  (void)message;
  ++((PartObj*)self)->server->errors;
  return S_OK;
}
static void* esVtbl[6] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release,
                          (void*)notImpl, (void*)notImpl,     (void*)es_ShowError};
static HRESULT cfg_ReadString(void* self, const char16_t* key, const char16_t* name, const char16_t* def,
                              char16_t** value) {
  Server* s = ((PartObj*)self)->server;
  (void)key;
  (void)name;
  ++s->configReads;
  memset(s->lastDefault, 0, sizeof s->lastDefault);
  memcpy(s->lastDefault, def, (wlen(def) < 15 ? wlen(def) : 15) * sizeof(char16_t));
  *value = wnew(def);
  return S_OK;
}
static void* cfgVtbl[9];
static HRESULT reg_RegisterModule(void* self, void* info) {
  Server* s = ((PartObj*)self)->server;
  addref(info);
  s->registered = info;
  return S_OK;
}
static void* regVtbl[4] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release, (void*)reg_RegisterModule};
static HRESULT list_AddModule(void* self, void* info) {
  Server* s = ((PartObj*)self)->server;
  addref(info);
  s->listed = info;
  return S_OK;
}
static void* listVtbl[4] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release, (void*)list_AddModule};
static HRESULT st_GetStatusItem(void* self, const char16_t* code, void** item) {
  Server* s = ((PartObj*)self)->server;
  *item = NULL;
  if (!weq(code, u"DLEX")) return E_FAIL;
  addref(s->statusItem);
  *item = s->statusItem;
  return S_OK;
}
static void* stVtbl[4] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release, (void*)st_GetStatusItem};
static void* hsVtbl[3] = {(void*)part_QI, (void*)part_AddRef, (void*)part_Release};

static HRESULT server_QI(void* self, const GUID* iid, void** out) {
  Server* s = self;
  *out = NULL;
  if (memcmp(iid, &IID_IUnknown, 16) == 0 || memcmp(iid, &IID_IVeltServer, 16) == 0) *out = s;
  else if (memcmp(iid, &IID_IVeltErrorSink, 16) == 0) *out = &s->errorSink;
  else if (memcmp(iid, &IID_IVeltWindowManager, 16) == 0) *out = &s->windowManager;
  else if (memcmp(iid, &IID_IVeltMainWindow, 16) == 0) *out = &s->mainWindow;
  else if (memcmp(iid, &IID_IVeltConfig, 16) == 0) *out = &s->config;
  else if (memcmp(iid, &IID_IVeltModuleRegistry, 16) == 0) *out = &s->registry;
  else if (memcmp(iid, &IID_IVeltModuleList, 16) == 0) *out = &s->list;
  else if (memcmp(iid, &IID_IVeltVersionStatus, 16) == 0) *out = &s->status;
  else if (memcmp(iid, &IID_IVeltHostService, 16) == 0) *out = &s->hostService;
  else if (memcmp(iid, &IID_IVeltMenuHost, 16) == 0) {
    addref(s->menu);
    *out = s->menu;
    return S_OK;
  }
  if (!*out) return E_NOINTERFACE;
  server_AddRef(s);
  return S_OK;
}

static Server* newServer(void) {
  for (int i = 3; i < 16; ++i) serverVtbl[i] = (void*)notImpl;
  serverVtbl[0] = (void*)server_QI;
  serverVtbl[1] = (void*)server_AddRef;
  serverVtbl[2] = (void*)server_Release;
  serverVtbl[2 + 12] = (void*)server_RegisterEvent;
  for (int i = 3; i < 7; ++i) wmVtbl[i] = (void*)notImpl;
  wmVtbl[0] = (void*)part_QI;
  wmVtbl[1] = (void*)part_AddRef;
  wmVtbl[2] = (void*)part_Release;
  wmVtbl[2 + 2] = (void*)wm_GetHandle;
  for (int i = 3; i < 9; ++i) cfgVtbl[i] = (void*)notImpl;
  cfgVtbl[0] = (void*)part_QI;
  cfgVtbl[1] = (void*)part_AddRef;
  cfgVtbl[2] = (void*)part_Release;
  cfgVtbl[3] = (void*)cfg_ReadString;
  initItemVtbl();

  Server* s = calloc(1, sizeof(Server));
  s->vtbl = serverVtbl;
  s->refs = 1;
  PartObj* parts[] = {&s->errorSink, &s->windowManager, &s->mainWindow, &s->config,
                      &s->registry,  &s->list,          &s->status,     &s->hostService};
  void** vtbls[] = {esVtbl, wmVtbl, mwVtbl, cfgVtbl, regVtbl, listVtbl, stVtbl, hsVtbl};
  for (int i = 0; i < 8; ++i) {
    parts[i]->vtbl = vtbls[i];
    parts[i]->server = s;
  }
  s->menu = newItem(u"root");
  s->statusItem = calloc(1, sizeof(StatusItem));
  s->statusItem->vtbl = statusItemVtbl;
  s->statusItem->refs = 1;
  ++liveObjects;
  ++liveObjects; /* the server itself */
  return s;
}
/* Invokes the sinks registered under `name`. */
static HRESULT fire(Server* s, const char16_t* name, void* args) {
  HRESULT hr = S_OK;
  for (int i = 0; i < s->eventCount; ++i)
    if (weq(s->eventNames[i], name)) hr = ((Fn_H_ptr)VTBL(s->events[i])[3])(s->events[i], args);
  return hr;
}
/* The host lets go of everything it holds of the module. */
static void forgetModule(Server* s) {
  for (int i = 0; i < s->eventCount; ++i) release(s->events[i]);
  s->eventCount = 0;
  if (s->registered) release(s->registered);
  if (s->listed) release(s->listed);
  s->registered = s->listed = NULL;
  forgetActions(s->menu);
}

/* The autoload host: method 6 gives the module object, or nothing. */
typedef struct AutoloadHost {
  void** vtbl;
  int refs, calls;
  GUID asked;
  void* give;
} AutoloadHost;
static uint32_t ah_AddRef(void* self) { return (uint32_t)++((AutoloadHost*)self)->refs; }
static uint32_t ah_Release(void* self) { return (uint32_t)--((AutoloadHost*)self)->refs; }
static HRESULT ah_QI(void* self, const GUID* iid, void** out) {
  (void)iid;
  *out = self;
  ah_AddRef(self);
  return S_OK;
}
static HRESULT ah_CreateObject(void* self, GUID clsid, void** out) {
  AutoloadHost* h = self;
  ++h->calls;
  h->asked = clsid;
  *out = h->give;
  if (h->give) addref(h->give);
  return h->give ? S_OK : E_FAIL;
}
static void* ahVtbl[9] = {(void*)ah_QI,   (void*)ah_AddRef, (void*)ah_Release,
                          (void*)notImpl, (void*)notImpl,   (void*)notImpl,
                          (void*)notImpl, (void*)notImpl,   (void*)ah_CreateObject};

/* ================================ the run ================================ */

static void* createObject(const GUID* clsid, const GUID* iid) {
  void* factory = NULL;
  CHECK(pDllGetClassObject(clsid, &IID_IClassFactory, &factory) == S_OK);
  if (!factory) return NULL;
  void* object = NULL;
  CHECK(((Fn_Create)VTBL(factory)[3])(factory, NULL, iid, &object) == S_OK);
  release(factory);
  return object;
}

/* CheckDocument by slot; returns the result and the list's texts joined by '|' (UTF-16). */
static HRESULT checkDocument(void* check, const char16_t* number, double date, char16_t* joined, size_t room) {
  void* list = NULL;
  char16_t* wnum = wnew(number);
  const HRESULT hr = ((Fn_Check)VTBL(check)[3])(check, wnum, date, &list);
  pVeltStrFree(wnum);
  joined[0] = 0;
  CHECK(list != NULL); /* a list in every case */
  if (!list) return hr;
  int32_t count = -1;
  CHECK(((Fn_H_ptr)VTBL(list)[2 + 11])(list, &count) == S_OK);
  size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    char16_t* s = NULL;
    CHECK(((Fn_H_i_ptr)VTBL(list)[2 + 15])(list, i, &s) == S_OK);
    const size_t n = wlen(s);
    if (i && used + 1 < room) joined[used++] = u'|';
    for (size_t k = 0; k < n && used + 1 < room; ++k) joined[used++] = s[k];
    pVeltStrFree(s);
  }
  joined[used] = 0;
  release(list);
  return hr;
}

static int fileContains(const char* path, const char* text) {
  static char buf[16384];
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  buf[n] = 0;
  fclose(f);
  return strstr(buf, text) != NULL;
}
static int countInFile(const char* path, const char* text) {
  static char buf[16384];
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  buf[n] = 0;
  fclose(f);
  int count = 0;
  for (const char* p = strstr(buf, text); p; p = strstr(p + 1, text)) ++count;
  return count;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: c_host LIBRARY [fake]\n");
    return 2;
  }
  const int fake = argc > 2 && strcmp(argv[2], "fake") == 0;
  char registryPath[256], logPath[256];
  snprintf(capturePath, sizeof capturePath, "/tmp/c_host_%d.err", (int)getpid());
  snprintf(registryPath, sizeof registryPath, "/tmp/c_host_%d.registry", (int)getpid());
  snprintf(logPath, sizeof logPath, "/tmp/c_host_%d.log", (int)getpid());
  unlink(registryPath);
  unlink(logPath);
  setenv("VLTDLEX_REGISTRY", registryPath, 1);
  setenv("VLTDLEX_FAKE_LOG", logPath, 1);
  setenv("VLTDLEX_FAKE_DOCS",
         "12-FZ=2;7-FZ=1:7-FZ от  01.02.2003 Старая редакция|7-FZ от  01.02.2003 Утратил силу;0-FZ=0", 1);

  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stdout, "dlopen failed: %s\n", dlerror());
    return 1;
  }
  pGetModuleCLSIDs = (GetModuleCLSIDsProc)dlsym(lib, "GetModuleCLSIDs");
  pINIT_DATABASE = (INIT_DATABASEProc)dlsym(lib, "INIT_DATABASE");
  pDllGetClassObject = (DllGetClassObjectProc)dlsym(lib, "DllGetClassObject");
  pDllCanUnloadNow = (DllCanUnloadNowProc)dlsym(lib, "DllCanUnloadNow");
  pDllRegisterServer = (DllRegisterServerProc)dlsym(lib, "DllRegisterServer");
  pDllUnregisterServer = (DllUnregisterServerProc)dlsym(lib, "DllUnregisterServer");
  pVeltStrAlloc = (VeltStrAllocProc)dlsym(lib, "VeltStrAlloc");
  pVeltStrFree = (VeltStrFreeProc)dlsym(lib, "VeltStrFree");
  pVeltStrLen = (VeltStrLenProc)dlsym(lib, "VeltStrLen");
  if (!pGetModuleCLSIDs || !pINIT_DATABASE || !pDllGetClassObject || !pDllCanUnloadNow || !pDllRegisterServer ||
      !pDllUnregisterServer || !pVeltStrAlloc || !pVeltStrFree || !pVeltStrLen) {
    fprintf(stdout, "an export is missing\n");
    return 1;
  }
  CHECK(dlsym(lib, "InitModuleHook") == NULL); /* nothing else is visible */
  CHECK(
      dlsym(lib, "_ZN3lex10showMessageESt17basic_string_viewIcSt11char_traitsIcEENS_7MsgIconENS_10MsgButtonsE") ==
      NULL);

  /* ---- wide strings ---- */
  char16_t* ws = pVeltStrAlloc(u"Лексория", 8);
  uint32_t bytes;
  memcpy(&bytes, (char*)ws - 4, 4);
  CHECK(bytes == 16 && pVeltStrLen(ws) == 8 && ws[8] == 0 && weq(ws, u"Лексория"));
  pVeltStrFree(ws);
  CHECK(pVeltStrLen(NULL) == 0);
  pVeltStrFree(NULL);

  /* ---- exports ---- */
  GUID ids[2];
  int32_t count = 77;
  CHECK(pGetModuleCLSIDs(NULL, &count) == 0 && count == 0);
  CHECK(pGetModuleCLSIDs(ids, &count) == 0 && count == 2);
  CHECK(memcmp(&ids[0], &CLSID_TDlexManager, 16) == 0);
  CHECK(memcmp(&ids[1], &CLSID_TDlexAutoload, 16) == 0);
  CHECK(pDllRegisterServer() == 0 && pDllUnregisterServer() == 0);
  CHECK(access(registryPath, F_OK) != 0); /* nothing was written */
  void* out = (void*)1;
  CHECK(pDllGetClassObject(&IID_IVeltModule, &IID_IClassFactory, &out) == CLASS_E_CLASSNOTAVAILABLE &&
        out == NULL);
  CHECK(pDllGetClassObject(&CLSID_TDlexManager, &IID_IVeltModule, &out) == E_NOINTERFACE);
  void* factory = NULL;
  CHECK(pDllGetClassObject(&CLSID_TDlexManager, &IID_IClassFactory, &factory) == S_OK);
  CHECK(pDllCanUnloadNow() == S_OK);
  CHECK(((Fn_Create)VTBL(factory)[3])(factory, factory, &IID_IUnknown, &out) == CLASS_E_NOAGGREGATION);
  CHECK(((Fn_H_i)VTBL(factory)[4])(factory, 1) == S_OK);
  CHECK(pDllCanUnloadNow() == S_FALSE);
  CHECK(((Fn_H_i)VTBL(factory)[4])(factory, 0) == S_OK);
  CHECK(pDllCanUnloadNow() == S_OK);
  release(factory);

  if (fake) {
    /* The database opens once, whatever asks. */
    pINIT_DATABASE(0, "");
    pINIT_DATABASE(0, "");
    CHECK(countInFile(logPath, "created") == 1 && countInFile(logPath, "open") == 1);
  }

  /* ---- the module object ---- */
  void* module = createObject(&CLSID_TDlexManager, &IID_IVeltModule);
  CHECK(module != NULL);
  if (!module) return 1;
  CHECK(pDllCanUnloadNow() == S_FALSE);
  char name[64];
  memset(name, 'x', sizeof name);
  CHECK(((Fn_H_ptr)VTBL(module)[3])(module, name) == S_OK && strcmp(name, "TDlexManager") == 0);
  CHECK(((Fn_H_ptr)VTBL(module)[4])(module, name) == S_OK && strcmp(name, "") == 0);
  void* link = NULL;
  CHECK(query(module, &IID_IVeltModuleLink, &link) == S_OK);
  CHECK(((Fn_I)VTBL(link)[4])(link) == 0); /* GetTag before Attach */

  Server* server = newServer();
  CHECK(((Fn_H_ptr_i)VTBL(link)[3])(link, server, 31) == S_OK); /* Attach */
  CHECK(((Fn_I)VTBL(link)[4])(link) == 31);
  CHECK(((Fn_I)VTBL(module)[6])(module) == 0); /* GetStatus */

  /* Connecting mirrored the menu command and registered the module information. */
  Item* service = server->menu->count == 1 ? server->menu->children[0] : NULL;
  CHECK(service && weq(service->label, u"Сервис") && weq(service->caption, u"Сервис") && service->count == 1);
  Item* command = service && service->count ? service->children[0] : NULL;
  CHECK(command && weq(command->label, u"Лексория") && command->onExecute != NULL && command->enabled == 1 &&
        command->visible == 1 && command->shortCut == 0);
  CHECK(server->eventCount == 1 && weq(server->eventNames[0], u"SERVERSTARTED"));
  CHECK(server->registered != NULL && server->registered == server->listed);

  /* ---- events with an argument object ---- */
  Args* args = newArgs(5);
  const int handleCallsBefore = server->handleCalls;
  CHECK(fire(server, u"SERVERSTARTED", args) == S_OK);
  CHECK(args->gets == 1 && args->sets == 1 && args->result == 5 && args->refs == 1);
  CHECK(server->handleCalls == handleCallsBefore + 1); /* the module took the host's window */
  release(args);

  /* ---- module information ---- */
  void* info = server->registered;
  char16_t* text = NULL;
  CHECK(((Fn_H_ptr)VTBL(info)[3])(info, &text) == S_OK && wtake(text, u"DLEX"));
  CHECK(((Fn_H_ptr)VTBL(info)[4])(info, &text) == S_OK && wtake(text, u"Лексория"));
  CHECK(((Fn_H_i_ptr)VTBL(info)[5])(info, 0, &text) == S_OK && wtake(text, u"")); /* no database known */
  CHECK(((Fn_B)VTBL(info)[6])(info) == 0);                                        /* so not installed */
  /* The library reads its own version block (methods 5 and 6). */
  CHECK(((Fn_H_ptr)VTBL(info)[7])(info, &text) == S_OK && wtake(text, LEX_FILE_VERSION_U));
  CHECK(((Fn_H_ptr)VTBL(info)[8])(info, &text) == S_OK && wtake(text, u"© Veltsoft"));
  void* update = NULL;
  CHECK(query(info, &IID_IVeltModuleUpdate, &update) == S_OK);
  CHECK(((Fn_B)VTBL(update)[3])(update) == 0 && server->configReads == 1 && weq(server->lastDefault, u"Нет"));
  release(update);
  void* tag = NULL;
  CHECK(query(info, &IID_IVeltModuleTag, &tag) == S_OK);
  CHECK(((Fn_H_i)VTBL(tag)[4])(tag, 9) == S_OK && ((Fn_B)VTBL(tag)[3])(tag) == 9);
  release(tag);
  CHECK(((Fn_I_i)VTBL(info)[9])(info, 4) == 0); /* ReportVersion */
  CHECK(server->statusItem->shown == 1 && weq(server->statusItem->text, u"Лексория: ") &&
        server->statusItem->value == 4);

  /* ---- showing and checking documents ---- */
  void* show = NULL;
  void* check = NULL;
  CHECK(query(module, &IID_IDlexDocumentShow, &show) == S_OK);
  CHECK(query(module, &IID_IDlexDocumentCheck, &check) == S_OK);
  const double date = 37653.0; /* 01.02.2003 */
  char16_t* blank = wnew(u"   ");
  captureBegin();
  const HRESULT shown = ((Fn_Show)VTBL(show)[3])(show, blank, date, NULL);
  const char* messages = captureEnd();
  pVeltStrFree(blank);
  CHECK(shown == S_OK);
  CHECK(strcmp(messages, "vltdlex: Значение по умолчанию (документ отсутствует)\n") == 0);

  char16_t joined[512];
  if (!fake) {
    /* Without a main window every request reports its failure and the host is answered. */
    captureBegin();
    const HRESULT checked = checkDocument(check, u"12-FZ", date, joined, 512);
    messages = captureEnd();
    CHECK(checked == S_FALSE && joined[0] == 0);
    CHECK(strcmp(messages,
                 "vltdlex: Ошибка вызова функции VLTDLEX.DLL::HT_SHOW (HT_SHOW_EX). Главное окно модуля "
                 "недоступно.\n") == 0);
    captureBegin();
    CHECK(executeItem(command) == S_OK);
    messages = captureEnd();
    CHECK(strcmp(messages,
                 "vltdlex: Ошибка вызова функции VLTDLEX.DLL::START_SEARCH. Главное окно модуля недоступно.\n") ==
          0);
    captureBegin();
    pINIT_DATABASE(0, "");
    messages = captureEnd();
    CHECK(strcmp(messages,
                 "vltdlex: Ошибка вызова функции VLTDLEX.DLL::INIT_DATABASE. Главное окно модуля недоступно.\n") ==
          0);
  } else {
    CHECK(checkDocument(check, u"12-FZ", date, joined, 512) == S_OK && joined[0] == 0);
    CHECK(checkDocument(check, u"7-FZ", date, joined, 512) == S_FALSE &&
          weq(joined, u"7-FZ от  01.02.2003 Старая редакция|7-FZ от  01.02.2003 Утратил силу"));
    CHECK(checkDocument(check, u"0-FZ", date, joined, 512) == E_FAIL && joined[0] == 0);
    CHECK(fileContains(logPath,
                       "execute kind=4 created=0 toolbar=0 owner= type= number=7-FZ date=01.02.2003 "
                       "words= find= label= result=2\n"));
    char16_t* number = wnew(u"12-FZ");
    char16_t* find = wnew(u"пошлина");
    CHECK(((Fn_Show)VTBL(show)[3])(show, number, date, find) == S_OK);
    pVeltStrFree(number);
    pVeltStrFree(find);
    CHECK(fileContains(logPath,
                       "execute kind=4 created=0 toolbar=0 owner= type= number=12-FZ date=01.02.2003 "
                       "words= find=пошлина label= result=0\n"));
    CHECK(executeItem(command) == S_OK); /* the host menu command opens the search */
    CHECK(fileContains(logPath, "execute kind=3 created=0 toolbar=1"));
  }

  /* ---- the list handed to the host ---- */
  void* list = NULL;
  char16_t* number = wnew(u"0-FZ");
  captureBegin(); /* the request's failure message without a main window */
  ((Fn_Check)VTBL(check)[3])(check, number, date, &list);
  captureEnd();
  pVeltStrFree(number);
  CHECK(list != NULL);
  if (list) {
    int32_t index = -1;
    char16_t* line = wnew(u"Код=DLEX");
    CHECK(((Fn_H_ptr_ptr)VTBL(list)[3])(list, line, &index) == S_OK && index == 0); /* Add */
    pVeltStrFree(line);
    line = wnew(u"вторая");
    CHECK(((Fn_H_ptr)VTBL(list)[4])(list, line) == S_OK); /* Append */
    pVeltStrFree(line);
    CHECK(((Fn_H_ptr)VTBL(list)[2 + 11])(list, &count) == S_OK && count == 2);
    CHECK(((Fn_H_i_ptr)VTBL(list)[2 + 15])(list, 1, &text) == S_OK && wtake(text, u"вторая"));
    char16_t* key = wnew(u"код");
    CHECK(((Fn_H_ptr_ptr)VTBL(list)[2 + 13])(list, key, &text) == S_OK && wtake(text, u"DLEX")); /* GetValue */
    pVeltStrFree(key);
    CHECK(((Fn_H_ptr)VTBL(list)[2 + 16])(list, &text) == S_OK && wtake(text, u"Код=DLEX\r\nвторая\r\n"));
    CHECK(((Fn_H_i_ptr)VTBL(list)[2 + 15])(list, 5, &text) == E_UNEXPECTED); /* a bad index */
    release(list);
  }

  /* ---- autoload ---- */
  void* autoload = createObject(&CLSID_TDlexAutoload, &IID_IVeltAutoload);
  CHECK(autoload != NULL);
  if (autoload) {
    AutoloadHost ah = {ahVtbl, 1, 0, {0}, module};
    CHECK(((Fn_I_ptr)VTBL(autoload)[3])(autoload, &ah) == 0);
    CHECK(ah.calls == 1 && memcmp(&ah.asked, &CLSID_TDlexManager, 16) == 0 && ah.refs == 1);
    ah.give = NULL;
    CHECK(((Fn_I_ptr)VTBL(autoload)[3])(autoload, &ah) == E_FAIL);
    release(autoload);
  }

  /* ---- release: the host lets go of the module, then unloads the library ---- */
  release(show);
  release(check);
  release(link);
  CHECK(pDllCanUnloadNow() == S_FALSE); /* the host still holds events, actions, information */
  forgetModule(server);
  CHECK(release(module) == 0);
  CHECK(pDllCanUnloadNow() == S_OK);
  if (fake) CHECK(countInFile(logPath, "destroyed") == 1); /* the module took its window along */
  CHECK(dlclose(lib) == 0);
  CHECK(release(server) == 0);
  CHECK(liveObjects == 0); /* the library let go of every host object */

  unlink(capturePath);
  unlink(registryPath);
  unlink(logPath);
  if (failures) fprintf(stdout, "%d check(s) failed\n", failures);
  else fprintf(stdout, "all checks passed\n");
  return failures ? 1 : 0;
}
