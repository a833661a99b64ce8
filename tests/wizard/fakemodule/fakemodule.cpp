// A stand-in for the module library in the wizard's folder: INIT_DATABASE appends one line to
// $LEX_FAKE_MODULE_LOG naming its arguments, whether the wizard's window is listed as the
// module would look for it, and how many times this loaded copy has been called (1 every time
// when the wizard unloads the library after each call). Built without the export as well
// (LEX_FAKE_NO_EXPORT) for a library the wizard must skip.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/session.h"

#ifndef LEX_FAKE_NO_EXPORT
extern "C" __attribute__((visibility("default"))) void INIT_DATABASE(intptr_t window, const char* databasePath) {
  static int calls = 0;
  ++calls;
  const char* log = std::getenv("LEX_FAKE_MODULE_LOG");
  if (!log || !*log) return;
  const bool listed = lex::FindTopLevelWindow("TfmMain", lex::cp("Мастер обновлений"));
  // snprintf rather than std::to_string: the latter's digit table is a unique symbol, which
  // would keep this library loaded after dlclose and hide whether the wizard unloads it.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%" PRIdPTR " call=%d", window, calls);
  const std::string text(numbers);
  const size_t space = text.find(' ');
  lex::appendToFile(log, "INIT_DATABASE window=" + text.substr(0, space) + " path=[" +
                             std::string(databasePath ? databasePath : "(null)") + "] wizard=" +
                             (listed ? "listed" : "absent") + text.substr(space) + "\n");
}
#else
extern "C" __attribute__((visibility("default"))) int LEX_FAKE_OTHER_EXPORT() { return 0; }
#endif
