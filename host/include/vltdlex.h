/* The module library libvltdlex.so and its host: exports, class identifiers and every
 * interface that crosses between them, with their methods at their slot positions.
 *
 * Usable from C and C++ (the layout rules are in velt_com.h beside this file): method n of an
 * interface is slot 2 + n. Texts are wide strings (char16_t*, BSTR layout, allocated with
 * VeltStrAlloc); a text result is handed out through a trailing char16_t** that the caller
 * frees with VeltStrFree. Booleans are int32_t 0/1 unless marked as one byte (uint8_t).
 * Dates are double (days since 30.12.1899), window handles intptr_t.
 *
 * Methods named ReservedN keep the place of a host method that the module never calls; a
 * host fills them with anything that returns E_NOTIMPL.
 */
#ifndef VLTDLEX_H
#define VLTDLEX_H

#include "velt_com.h"

/* ---- class identifiers of the library ---- */
VELT_DEFINE_GUID(CLSID_TDlexManager, 0xD50B8C3C, 0x0744, 0x4FFD, 0xBF, 0x59, 0xD9, 0x61, 0x36, 0x6B, 0x97,
                 0x89) /* {D50B8C3C-0744-4FFD-BF59-D961366B9789} */
VELT_DEFINE_GUID(CLSID_TDlexAutoload, 0x16D4F613, 0x1053, 0x4553, 0x8C, 0x29, 0xFA, 0x9D, 0x53, 0xEB, 0x13,
                 0x9C) /* {16D4F613-1053-4553-8C29-FA9D53EB139C} */

/* ---- interface identifiers ---- */
VELT_DEFINE_GUID(IID_IVeltModuleLink, 0xBB590C98, 0xDF26, 0x46EB, 0xBC, 0x8B, 0x2C, 0xAB, 0x7E, 0x73, 0x38,
                 0x20) /* {BB590C98-DF26-46EB-BC8B-2CAB7E733820} */
VELT_DEFINE_GUID(IID_IVeltModule, 0x4D8C33B3, 0x1142, 0x45F6, 0xA9, 0xEA, 0xB2, 0x50, 0xFC, 0x90, 0x39,
                 0x89) /* {4D8C33B3-1142-45F6-A9EA-B250FC903989} */
VELT_DEFINE_GUID(IID_IVeltEventSink, 0x246E7A18, 0x429A, 0x4028, 0x82, 0x80, 0xD2, 0x63, 0xDF, 0x50, 0x87,
                 0x8E) /* {246E7A18-429A-4028-8280-D263DF50878E} */
VELT_DEFINE_GUID(IID_IVeltStrings, 0xC233E591, 0x42BE, 0x4CE9, 0xA6, 0x51, 0xFF, 0x51, 0x21, 0x4E, 0x12,
                 0xDD) /* {C233E591-42BE-4CE9-A651-FF51214E12DD} */
VELT_DEFINE_GUID(IID_IDlexDocumentCheck, 0x7759982A, 0x21EA, 0x4513, 0x87, 0x33, 0x54, 0xB7, 0x0D, 0xFE, 0xC4,
                 0x71) /* {7759982A-21EA-4513-8733-54B70DFEC471} */
VELT_DEFINE_GUID(IID_IDlexDocumentShow, 0x89637FED, 0x18CD, 0x4C2F, 0xB6, 0xEC, 0xC6, 0x42, 0x2D, 0xD1, 0x9E,
                 0xFA) /* {89637FED-18CD-4C2F-B6EC-C6422DD19EFA} */
VELT_DEFINE_GUID(IID_IVeltServer, 0x90F3F42C, 0x0F88, 0x478D, 0xA2, 0x34, 0x10, 0x1D, 0x4F, 0x85, 0xF9,
                 0xCA) /* {90F3F42C-0F88-478D-A234-101D4F85F9CA} */
VELT_DEFINE_GUID(IID_IVeltEventArgs, 0x29D7CFFE, 0xEBD9, 0x4783, 0xAD, 0x36, 0x4B, 0x7F, 0x93, 0x84, 0x90,
                 0x53) /* {29D7CFFE-EBD9-4783-AD36-4B7F93849053} */
VELT_DEFINE_GUID(IID_IVeltWindowManager, 0xF3AA9D72, 0x3DDE, 0x45CE, 0xA5, 0xB7, 0x78, 0x22, 0xA5, 0xC2, 0x03,
                 0x2F) /* {F3AA9D72-3DDE-45CE-A5B7-7822A5C2032F} */
VELT_DEFINE_GUID(IID_IVeltMainWindow, 0x9E0F1B94, 0xBD5F, 0x44AC, 0x8E, 0x81, 0xC4, 0xA2, 0xB5, 0xA6, 0x28,
                 0xC8) /* {9E0F1B94-BD5F-44AC-8E81-C4A2B5A628C8} */
VELT_DEFINE_GUID(IID_IVeltErrorSink, 0x175A4DB2, 0xE14E, 0x42A5, 0x92, 0x33, 0x87, 0xD2, 0xED, 0xBD, 0x47,
                 0xA4) /* {175A4DB2-E14E-42A5-9233-87D2EDBD47A4} */
VELT_DEFINE_GUID(IID_IVeltMenuHost, 0xBAA34728, 0xAE65, 0x45C9, 0xBA, 0x43, 0xBC, 0xDA, 0x21, 0xF8, 0x14,
                 0x38) /* {BAA34728-AE65-45C9-BA43-BCDA21F81438} */
VELT_DEFINE_GUID(IID_IVeltActionItem, 0x85A2B6C4, 0x8530, 0x4630, 0xAB, 0x53, 0xC3, 0x80, 0xA3, 0x35, 0x8F,
                 0xF6) /* {85A2B6C4-8530-4630-AB53-C380A3358FF6} */
VELT_DEFINE_GUID(IID_IVeltHelp, 0x859DE25C, 0x10B7, 0x42FC, 0xB9, 0x3C, 0xD1, 0xA1, 0x96, 0xCB, 0x35,
                 0xE7) /* {859DE25C-10B7-42FC-B93C-D1A196CB35E7} */
VELT_DEFINE_GUID(IID_IVeltConfig, 0xAA93DA50, 0x5AC7, 0x424E, 0x9C, 0x16, 0x24, 0xD8, 0xB5, 0xF3, 0x54,
                 0x68) /* {AA93DA50-5AC7-424E-9C16-24D8B5F35468} */
VELT_DEFINE_GUID(IID_IVeltHostService, 0x771650D0, 0xD420, 0x4F27, 0xB3, 0xA3, 0x47, 0x75, 0x97, 0x64, 0x73,
                 0xBC) /* {771650D0-D420-4F27-B3A3-4775976473BC} */
VELT_DEFINE_GUID(IID_IVeltModuleTag, 0xEE23DBC4, 0x3879, 0x4C05, 0x95, 0xF8, 0x08, 0xEA, 0x9C, 0x85, 0xD3,
                 0xC1) /* {EE23DBC4-3879-4C05-95F8-08EA9C85D3C1} */
VELT_DEFINE_GUID(IID_IVeltModuleUpdate, 0xA3017582, 0x01F4, 0x4F29, 0x86, 0x57, 0x84, 0x21, 0x89, 0x16, 0x03,
                 0x0A) /* {A3017582-01F4-4F29-8657-84218916030A} */
VELT_DEFINE_GUID(IID_IVeltModuleSwitchA, 0x24D257D2, 0x3A19, 0x4C00, 0xA6, 0x18, 0x5C, 0xF0, 0x11, 0x2B, 0x39,
                 0xD7) /* {24D257D2-3A19-4C00-A618-5CF0112B39D7} */
VELT_DEFINE_GUID(IID_IVeltModuleSwitchB, 0x87A474DA, 0xD9FD, 0x476C, 0x86, 0xBD, 0xB2, 0x49, 0x1D, 0xBA, 0xFF,
                 0xF1) /* {87A474DA-D9FD-476C-86BD-B2491DBAFFF1} */
VELT_DEFINE_GUID(IID_IVeltModuleInfo, 0x154A0D10, 0x8597, 0x4C2F, 0x8F, 0x36, 0xF9, 0xEF, 0xD6, 0xA0, 0x3F,
                 0x71) /* {154A0D10-8597-4C2F-8F36-F9EFD6A03F71} */
VELT_DEFINE_GUID(IID_IVeltAutoload, 0x767A2BB9, 0x42BD, 0x48EE, 0xA8, 0x57, 0xA6, 0xDC, 0xE7, 0xF5, 0x9B,
                 0xE4) /* {767A2BB9-42BD-48EE-A857-A6DCE7F59BE4} */
VELT_DEFINE_GUID(IID_IVeltModuleRegistry, 0x68A7125A, 0x8B1E, 0x4253, 0x88, 0x65, 0x1E, 0x1A, 0x36, 0x75, 0xBE,
                 0xCF) /* {68A7125A-8B1E-4253-8865-1E1A3675BECF} */
VELT_DEFINE_GUID(IID_IVeltModuleList, 0xC5478AF3, 0xB0ED, 0x404B, 0xBD, 0xD0, 0xFF, 0x0D, 0x67, 0x02, 0x69,
                 0xC1) /* {C5478AF3-B0ED-404B-BDD0-FF0D670269C1} */
VELT_DEFINE_GUID(IID_IVeltVersionStatus, 0xB3D13298, 0x8073, 0x4D2E, 0xA4, 0xE5, 0x1D, 0x90, 0x50, 0x42, 0xC8,
                 0xED) /* {B3D13298-8073-4D2E-A4E5-1D905042C8ED} */

/* ================================ events ================================ */

/* Implemented by the module: the host calls Invoke when the event occurs (or its menu item
 * is chosen), passing an argument object (may be null). */
#undef VELT_SELF
#define VELT_SELF IVeltEventSink
VELT_INTERFACE(IVeltEventSink, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Invoke)(VELT_THIS_ IUnknown * args) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltEventSink, IID_IVeltEventSink)

/* Offered by the host's argument object. */
#undef VELT_SELF
#define VELT_SELF IVeltEventArgs
VELT_INTERFACE(IVeltEventArgs, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, GetResult)(VELT_THIS_ int32_t * result) VELT_PURE; /* 1 */
  VELT_METHOD(HRESULT, SetResult)(VELT_THIS_ int32_t result) VELT_PURE;   /* 2 */
};
VELT_IID_OF(IVeltEventArgs, IID_IVeltEventArgs)

/* ============================= host services ============================= */

/* The host object given to Connect / Attach (13 methods). */
#undef VELT_SELF
#define VELT_SELF IVeltServer
VELT_INTERFACE(IVeltServer, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Reserved1)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved2)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved3)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved4)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved5)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved6)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved7)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved8)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved9)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved10)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved11)(VELT_THIS) VELT_PURE;
  /* 12: the host calls the sink's Invoke whenever the named event occurs. */
  VELT_METHOD(HRESULT, RegisterEvent)(VELT_THIS_ const char16_t* name, IVeltEventSink* sink) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved13)(VELT_THIS) VELT_PURE;
};
VELT_IID_OF(IVeltServer, IID_IVeltServer)

/* Queried at connection and kept; the module calls none of its methods. */
#undef VELT_SELF
#define VELT_SELF IVeltHostService
VELT_INTERFACE(IVeltHostService, IUnknown){VELT_IUNKNOWN_METHODS};
VELT_IID_OF(IVeltHostService, IID_IVeltHostService)

/* 4 methods; 2 gives the host's application window, the module's application window. */
#undef VELT_SELF
#define VELT_SELF IVeltWindowManager
VELT_INTERFACE(IVeltWindowManager, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Reserved1)(VELT_THIS) VELT_PURE;
  VELT_METHOD(intptr_t, GetHandle)(VELT_THIS) VELT_PURE; /* 2 */
  VELT_METHOD(HRESULT, Reserved3)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved4)(VELT_THIS) VELT_PURE;
};
VELT_IID_OF(IVeltWindowManager, IID_IVeltWindowManager)

/* Queried from the window manager: the host's current main window, owner of module forms. */
#undef VELT_SELF
#define VELT_SELF IVeltMainWindow
VELT_INTERFACE(IVeltMainWindow, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(intptr_t, GetHandle)(VELT_THIS) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltMainWindow, IID_IVeltMainWindow)

/* 3 shows an error text to the user. */
#undef VELT_SELF
#define VELT_SELF IVeltErrorSink
VELT_INTERFACE(IVeltErrorSink, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Reserved1)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved2)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, ShowError)(VELT_THIS_ const char16_t* message) VELT_PURE; /* 3 */
};
VELT_IID_OF(IVeltErrorSink, IID_IVeltErrorSink)

/* One host menu item (27 methods); odd numbers below 23 read what the even ones set. The
 * display mode is 0 default, 1 text only, 2 text only in menus, 3 image and text; the
 * shortcut is a 16-bit key code (virtual key | 0x2000 Shift | 0x4000 Ctrl | 0x8000 Alt). */
#define VELT_ACTION_ITEM_METHODS                                                                              \
  VELT_METHOD(HRESULT, GetEnabled)(VELT_THIS_ int32_t * value) VELT_PURE;           /* 1 */                   \
  VELT_METHOD(HRESULT, SetEnabled)(VELT_THIS_ int32_t value) VELT_PURE;             /* 2 */                   \
  VELT_METHOD(HRESULT, GetVisible)(VELT_THIS_ int32_t * value) VELT_PURE;           /* 3 */                   \
  VELT_METHOD(HRESULT, SetVisible)(VELT_THIS_ int32_t value) VELT_PURE;             /* 4 */                   \
  VELT_METHOD(HRESULT, GetChecked)(VELT_THIS_ int32_t * value) VELT_PURE;           /* 5 */                   \
  VELT_METHOD(HRESULT, SetChecked)(VELT_THIS_ int32_t value) VELT_PURE;             /* 6 */                   \
  VELT_METHOD(HRESULT, GetCaption)(VELT_THIS_ char16_t** value) VELT_PURE;          /* 7 */                   \
  VELT_METHOD(HRESULT, SetCaption)(VELT_THIS_ const char16_t* value) VELT_PURE;     /* 8 */                   \
  VELT_METHOD(HRESULT, GetShortCut)(VELT_THIS_ int32_t * value) VELT_PURE;          /* 9 */                   \
  VELT_METHOD(HRESULT, SetShortCut)(VELT_THIS_ int32_t value) VELT_PURE;            /* 10 */                  \
  VELT_METHOD(HRESULT, GetImages)(VELT_THIS_ intptr_t * value) VELT_PURE;           /* 11 */                  \
  VELT_METHOD(HRESULT, SetImages)(VELT_THIS_ intptr_t value) VELT_PURE;             /* 12 */                  \
  VELT_METHOD(HRESULT, GetImageIndex)(VELT_THIS_ int32_t * value) VELT_PURE;        /* 13 */                  \
  VELT_METHOD(HRESULT, SetImageIndex)(VELT_THIS_ int32_t value) VELT_PURE;          /* 14 */                  \
  VELT_METHOD(HRESULT, GetOnExecute)(VELT_THIS_ IVeltEventSink * *value) VELT_PURE; /* 15 */                  \
  VELT_METHOD(HRESULT, SetOnExecute)(VELT_THIS_ IVeltEventSink * value) VELT_PURE;  /* 16 */                  \
  VELT_METHOD(HRESULT, GetDisplayMode)(VELT_THIS_ int32_t * value) VELT_PURE;       /* 17 */                  \
  VELT_METHOD(HRESULT, SetDisplayMode)(VELT_THIS_ int32_t value) VELT_PURE;         /* 18 */                  \
  VELT_METHOD(HRESULT, GetGroupIndex)(VELT_THIS_ int32_t * value) VELT_PURE;        /* 19 */                  \
  VELT_METHOD(HRESULT, SetGroupIndex)(VELT_THIS_ int32_t value) VELT_PURE;          /* 20 */                  \
  VELT_METHOD(HRESULT, GetHint)(VELT_THIS_ char16_t** value) VELT_PURE;             /* 21 */                  \
  VELT_METHOD(HRESULT, SetHint)(VELT_THIS_ const char16_t* value) VELT_PURE;        /* 22 */                  \
  /* 23: appends a subitem; a null item means the host refused it. */                                         \
  VELT_METHOD(HRESULT, AddItem)(VELT_THIS_ const char16_t* caption, struct IVeltActionItem** item) VELT_PURE; \
  VELT_METHOD(HRESULT, GetDropdownCombo)(VELT_THIS_ int32_t * value) VELT_PURE;                      /* 24 */ \
  VELT_METHOD(HRESULT, SetDropdownCombo)(VELT_THIS_ int32_t value) VELT_PURE;                        /* 25 */ \
  VELT_METHOD(HRESULT, GetCount)(VELT_THIS_ int32_t * count) VELT_PURE;                              /* 26 */ \
  VELT_METHOD(HRESULT, GetItem)(VELT_THIS_ int32_t index, struct IVeltActionItem * *item) VELT_PURE; /* 27 */

#undef VELT_SELF
#define VELT_SELF IVeltActionItem
VELT_INTERFACE(IVeltActionItem, IUnknown){VELT_IUNKNOWN_METHODS VELT_ACTION_ITEM_METHODS};
VELT_IID_OF(IVeltActionItem, IID_IVeltActionItem)

/* The host's menu root: the same methods at the same places as an action item. */
#ifdef __cplusplus
struct IVeltMenuHost : public IVeltActionItem {};
#else
#undef VELT_SELF
#define VELT_SELF IVeltMenuHost
VELT_INTERFACE(IVeltMenuHost, IUnknown){VELT_IUNKNOWN_METHODS VELT_ACTION_ITEM_METHODS};
#endif
VELT_IID_OF(IVeltMenuHost, IID_IVeltMenuHost)

/* Help: 1 sets the help file name, 2 shows help (0 on success). */
#undef VELT_SELF
#define VELT_SELF IVeltHelp
VELT_INTERFACE(IVeltHelp, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, SetHelpFile)(VELT_THIS_ const char16_t* fileName) VELT_PURE; /* 1 */
  VELT_METHOD(int32_t, ShowHelp)
  (VELT_THIS_ int32_t command, int32_t data, const char16_t* extra) VELT_PURE; /* 2 */
};
VELT_IID_OF(IVeltHelp, IID_IVeltHelp)

/* The host's configuration (6 methods). Keys are backslash paths, values texts or integers. */
#undef VELT_SELF
#define VELT_SELF IVeltConfig
VELT_INTERFACE(IVeltConfig, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, ReadString)
  (VELT_THIS_ const char16_t* key, const char16_t* name, const char16_t* defaultValue, char16_t** value)
      VELT_PURE; /* 1 */
  VELT_METHOD(HRESULT, WriteString)
  (VELT_THIS_ const char16_t* key, const char16_t* name, const char16_t* value) VELT_PURE; /* 2 */
  VELT_METHOD(HRESULT, ReadInteger)
  (VELT_THIS_ const char16_t* key, const char16_t* name, int32_t defaultValue, int32_t* value) VELT_PURE; /* 3 */
  VELT_METHOD(HRESULT, WriteInteger)
  (VELT_THIS_ const char16_t* key, const char16_t* name, int32_t value) VELT_PURE;                   /* 4 */
  VELT_METHOD(HRESULT, DeleteValue)(VELT_THIS_ const char16_t* key, const char16_t* name) VELT_PURE; /* 5 */
  VELT_METHOD(HRESULT, ValueExists)
  (VELT_THIS_ const char16_t* key, const char16_t* name, int32_t* exists) VELT_PURE; /* 6 */
};
VELT_IID_OF(IVeltConfig, IID_IVeltConfig)

/* ============================ module objects ============================ */

/* Implemented by TVeltModule. */
#undef VELT_SELF
#define VELT_SELF IVeltModuleLink
VELT_INTERFACE(IVeltModuleLink, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Attach)(VELT_THIS_ IUnknown * host, int32_t tag) VELT_PURE; /* 1 */
  VELT_METHOD(int32_t, GetTag)(VELT_THIS) VELT_PURE;                               /* 2 */
};
VELT_IID_OF(IVeltModuleLink, IID_IVeltModuleLink)

/* The text getters copy a zero-terminated Windows-1251 text into the caller's buffer, which
 * must hold the text (the module name has 12 characters). */
#undef VELT_SELF
#define VELT_SELF IVeltModule
VELT_INTERFACE(IVeltModule, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, GetName)(VELT_THIS_ char* buffer) VELT_PURE;        /* 1 */
  VELT_METHOD(HRESULT, GetDescription)(VELT_THIS_ char* buffer) VELT_PURE; /* 2 */
  VELT_METHOD(HRESULT, Connect)(VELT_THIS_ IUnknown * host) VELT_PURE;     /* 3 */
  VELT_METHOD(int32_t, GetStatus)(VELT_THIS) VELT_PURE;                    /* 4 */
};
VELT_IID_OF(IVeltModule, IID_IVeltModule)

/* A list of texts (a string list): every method reports its outcome as HRESULT and hands
 * results out through its last parameter. Lines of the form name=value serve the name and
 * value methods. A bad index gives E_UNEXPECTED. */
#undef VELT_SELF
#define VELT_SELF IVeltStrings
VELT_INTERFACE(IVeltStrings, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Add)(VELT_THIS_ const char16_t* s, int32_t* index) VELT_PURE;                  /* 1 */
  VELT_METHOD(HRESULT, Append)(VELT_THIS_ const char16_t* s) VELT_PURE;                               /* 2 */
  VELT_METHOD(HRESULT, Clear)(VELT_THIS) VELT_PURE;                                                   /* 3 */
  VELT_METHOD(HRESULT, Delete)(VELT_THIS_ int32_t index) VELT_PURE;                                   /* 4 */
  VELT_METHOD(HRESULT, IndexOf)(VELT_THIS_ const char16_t* s, int32_t* index) VELT_PURE;              /* 5 */
  VELT_METHOD(HRESULT, IndexOfName)(VELT_THIS_ const char16_t* name, int32_t* index) VELT_PURE;       /* 6 */
  VELT_METHOD(HRESULT, Insert)(VELT_THIS_ int32_t index, const char16_t* s) VELT_PURE;                /* 7 */
  VELT_METHOD(HRESULT, LoadFromFile)(VELT_THIS_ const char16_t* fileName) VELT_PURE;                  /* 8 */
  VELT_METHOD(HRESULT, Move)(VELT_THIS_ int32_t curIndex, int32_t newIndex) VELT_PURE;                /* 9 */
  VELT_METHOD(HRESULT, SaveToFile)(VELT_THIS_ const char16_t* fileName) VELT_PURE;                    /* 10 */
  VELT_METHOD(HRESULT, GetCount)(VELT_THIS_ int32_t * count) VELT_PURE;                               /* 11 */
  VELT_METHOD(HRESULT, GetName)(VELT_THIS_ int32_t index, char16_t** name) VELT_PURE;                 /* 12 */
  VELT_METHOD(HRESULT, GetValue)(VELT_THIS_ const char16_t* name, char16_t** value) VELT_PURE;        /* 13 */
  VELT_METHOD(HRESULT, GetValueFromIndex)(VELT_THIS_ int32_t index, char16_t** value) VELT_PURE;      /* 14 */
  VELT_METHOD(HRESULT, Get)(VELT_THIS_ int32_t index, char16_t** s) VELT_PURE;                        /* 15 */
  VELT_METHOD(HRESULT, GetText)(VELT_THIS_ char16_t** text) VELT_PURE;                                /* 16 */
  VELT_METHOD(HRESULT, SetValue)(VELT_THIS_ const char16_t* name, const char16_t* value) VELT_PURE;   /* 17 */
  VELT_METHOD(HRESULT, SetValueFromIndex)(VELT_THIS_ int32_t index, const char16_t* value) VELT_PURE; /* 18 */
  VELT_METHOD(HRESULT, Put)(VELT_THIS_ int32_t index, const char16_t* s) VELT_PURE;                   /* 19 */
  VELT_METHOD(HRESULT, SetText)(VELT_THIS_ const char16_t* text) VELT_PURE;                           /* 20 */
};
VELT_IID_OF(IVeltStrings, IID_IVeltStrings)

/* Implemented by TDlexManager. CheckDocument returns S_OK (found, all in force), S_FALSE (the
 * list names the found documents not in force) or E_FAIL (nothing found). */
#undef VELT_SELF
#define VELT_SELF IDlexDocumentCheck
VELT_INTERFACE(IDlexDocumentCheck, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, CheckDocument)
  (VELT_THIS_ const char16_t* number, double date, IVeltStrings** list) VELT_PURE; /* 1 */
};
VELT_IID_OF(IDlexDocumentCheck, IID_IDlexDocumentCheck)

#undef VELT_SELF
#define VELT_SELF IDlexDocumentShow
VELT_INTERFACE(IDlexDocumentShow, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, ShowDocument)
  (VELT_THIS_ const char16_t* number, double date, const char16_t* findText) VELT_PURE; /* 1 */
};
VELT_IID_OF(IDlexDocumentShow, IID_IDlexDocumentShow)

/* ====================== module information and autoload ====================== */

#undef VELT_SELF
#define VELT_SELF IVeltModuleTag
VELT_INTERFACE(IVeltModuleTag, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(uint8_t, GetTag)(VELT_THIS) VELT_PURE;              /* 1 */
  VELT_METHOD(HRESULT, SetTag)(VELT_THIS_ uint8_t tag) VELT_PURE; /* 2 */
};
VELT_IID_OF(IVeltModuleTag, IID_IVeltModuleTag)

#undef VELT_SELF
#define VELT_SELF IVeltModuleUpdate
VELT_INTERFACE(IVeltModuleUpdate, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(uint8_t, GetAutoUpdate)(VELT_THIS) VELT_PURE;             /* 1 */
  VELT_METHOD(HRESULT, SetAutoUpdate)(VELT_THIS_ uint8_t on) VELT_PURE; /* 2 */
};
VELT_IID_OF(IVeltModuleUpdate, IID_IVeltModuleUpdate)

#undef VELT_SELF
#define VELT_SELF IVeltModuleSwitchA
VELT_INTERFACE(IVeltModuleSwitchA, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(uint8_t, GetSwitchA)(VELT_THIS) VELT_PURE;                /* 1 */
  VELT_METHOD(HRESULT, SetSwitchA)(VELT_THIS_ int32_t value) VELT_PURE; /* 2 */
};
VELT_IID_OF(IVeltModuleSwitchA, IID_IVeltModuleSwitchA)

#undef VELT_SELF
#define VELT_SELF IVeltModuleSwitchB
VELT_INTERFACE(IVeltModuleSwitchB, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(uint8_t, GetSwitchB)(VELT_THIS) VELT_PURE;                /* 1 */
  VELT_METHOD(HRESULT, SetSwitchB)(VELT_THIS_ int32_t value) VELT_PURE; /* 2 */
};
VELT_IID_OF(IVeltModuleSwitchB, IID_IVeltModuleSwitchB)

/* 5 and 6 answer the module library's file version and copyright. */
#undef VELT_SELF
#define VELT_SELF IVeltModuleInfo
VELT_INTERFACE(IVeltModuleInfo, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, GetCode)(VELT_THIS_ char16_t** code) VELT_PURE;                      /* 1 */
  VELT_METHOD(HRESULT, GetName)(VELT_THIS_ char16_t** name) VELT_PURE;                      /* 2 */
  VELT_METHOD(HRESULT, GetVersion)(VELT_THIS_ int32_t value, char16_t** version) VELT_PURE; /* 3 */
  VELT_METHOD(uint8_t, IsInstalled)(VELT_THIS) VELT_PURE;                                   /* 4 */
  VELT_METHOD(HRESULT, GetModuleVersion)(VELT_THIS_ char16_t** version) VELT_PURE;          /* 5 */
  VELT_METHOD(HRESULT, GetCopyright)(VELT_THIS_ char16_t** copyright) VELT_PURE;            /* 6 */
  VELT_METHOD(int32_t, ReportVersion)(VELT_THIS_ int32_t value) VELT_PURE;                  /* 7 */
};
VELT_IID_OF(IVeltModuleInfo, IID_IVeltModuleInfo)

/* Implemented by TDlexAutoload: 0 when the host made or found the module object, E_FAIL not. */
#undef VELT_SELF
#define VELT_SELF IVeltAutoload
VELT_INTERFACE(IVeltAutoload, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(int32_t, Load)(VELT_THIS_ IUnknown * host) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltAutoload, IID_IVeltAutoload)

/* The argument of IVeltAutoload.Load, called directly (it has no identifier of its own):
 * 6 creates or finds the object of a class. */
#undef VELT_SELF
#define VELT_SELF IVeltAutoloadHost
VELT_INTERFACE(IVeltAutoloadHost, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, Reserved1)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved2)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved3)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved4)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, Reserved5)(VELT_THIS) VELT_PURE;
  VELT_METHOD(HRESULT, CreateObject)(VELT_THIS_ GUID clsid, IUnknown * *object) VELT_PURE; /* 6 */
};

/* Host services of the module information. */
#undef VELT_SELF
#define VELT_SELF IVeltModuleRegistry
VELT_INTERFACE(IVeltModuleRegistry, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, RegisterModule)(VELT_THIS_ IVeltModuleInfo * info) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltModuleRegistry, IID_IVeltModuleRegistry)

/* 1 adds the information, replacing an entry with the same code. */
#undef VELT_SELF
#define VELT_SELF IVeltModuleList
VELT_INTERFACE(IVeltModuleList, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, AddModule)(VELT_THIS_ IVeltModuleInfo * info) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltModuleList, IID_IVeltModuleList)

/* A status line item of the host (no identifier: reached only through the service below). */
#undef VELT_SELF
#define VELT_SELF IVeltVersionStatusItem
VELT_INTERFACE(IVeltVersionStatusItem, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, ShowText)(VELT_THIS_ const char16_t* text, int32_t value) VELT_PURE; /* 1 */
};

/* 1 gives the status item of a module code (status 0) when the host has one. */
#undef VELT_SELF
#define VELT_SELF IVeltVersionStatus
VELT_INTERFACE(IVeltVersionStatus, IUnknown) {
  VELT_IUNKNOWN_METHODS
  VELT_METHOD(HRESULT, GetStatusItem)
  (VELT_THIS_ const char16_t* code, IVeltVersionStatusItem** item) VELT_PURE; /* 1 */
};
VELT_IID_OF(IVeltVersionStatus, IID_IVeltVersionStatus)

#undef VELT_SELF

/* ================================ exports ================================ */

#ifdef __cplusplus
extern "C" {
#endif

/* Fills `buffer` (room for two identifiers, or null) with the class identifiers of the
 * library, TDlexManager first, and sets *count; always 0. */
typedef HRESULT(VELT_STDCALL* GetModuleCLSIDsProc)(GUID* buffer, int32_t* count);
/* Opens the database once (the owner window, the database folder in Windows-1251). */
typedef void(VELT_STDCALL* INIT_DATABASEProc)(intptr_t window, const char* databasePath);
typedef HRESULT(VELT_STDCALL* DllGetClassObjectProc)(const GUID* clsid, const GUID* iid, void** object);
/* S_OK when no object of the library is alive and no factory is locked, else S_FALSE. */
typedef HRESULT(VELT_STDCALL* DllCanUnloadNowProc)(void);
typedef HRESULT(VELT_STDCALL* DllRegisterServerProc)(void);
typedef HRESULT(VELT_STDCALL* DllUnregisterServerProc)(void);

HRESULT VELT_STDCALL GetModuleCLSIDs(GUID* buffer, int32_t* count);
void VELT_STDCALL INIT_DATABASE(intptr_t window, const char* databasePath);
HRESULT VELT_STDCALL DllGetClassObject(const GUID* clsid, const GUID* iid, void** object);
HRESULT VELT_STDCALL DllCanUnloadNow(void);
HRESULT VELT_STDCALL DllRegisterServer(void);
HRESULT VELT_STDCALL DllUnregisterServer(void);
char16_t* VELT_STDCALL VeltStrAlloc(const char16_t* text, uint32_t length);
void VELT_STDCALL VeltStrFree(char16_t* text);
uint32_t VELT_STDCALL VeltStrLen(const char16_t* text);

#ifdef __cplusplus
}
#endif

#endif /* VLTDLEX_H */
