#include "platform/notices.h"

#include <cstdio>
#include <string>

#include "platform/cp1251.h"

namespace lex {

void Notices::Warn(const ColourWarning& warning) {
  Tell(warning.header + "\r\n" + warning.boldLine + "\r\n" + warning.mainText, MsgIcon::Warning);
}

void NoPersonNotices::Tell(std::string_view text, MsgIcon) { writeLine(text); }

MsgResult NoPersonNotices::Ask(std::string_view text, MsgIcon, MsgButtons buttons) {
  writeLine(text);
  switch (buttons) {
    case MsgButtons::Ok:
      return MsgResult::Ok;
    case MsgButtons::YesNo:
      return MsgResult::No;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
      break;
  }
  return MsgResult::Cancel;
}

void NoPersonNotices::Warn(const ColourWarning& warning) {
  // The bold line says what happened; the rest explains it to someone at a window.
  writeLine(warning.boldLine);
}

NoPersonNotices& NoPersonNotices::Default() {
  static NoPersonNotices notices;
  return notices;
}

void NoPersonNotices::writeLine(std::string_view cp1251) {
  std::string line = prefix_ + cp1251ToUtf8(cp1251);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace lex
