#include "platform/messages.h"

#include <cstdio>

#include "platform/cp1251.h"

namespace lex {

namespace {
MessageHandler& handlerSlot() {
  static MessageHandler handler;
  return handler;
}
}  // namespace

MessageHandler setMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(handlerSlot());
  handlerSlot() = std::move(handler);
  return previous;
}

MsgResult showMessage(std::string_view text, MsgIcon icon, MsgButtons buttons) {
  if (const MessageHandler& handler = handlerSlot()) return handler(text, icon, buttons);
  std::fprintf(stderr, "%s\n", cp1251ToUtf8(text).c_str());
  return buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel ? MsgResult::Ok : MsgResult::Yes;
}

namespace {
ColourWarningHandler& colourSlot() {
  static ColourWarningHandler handler;
  return handler;
}
}  // namespace

ColourWarningHandler setColourWarningHandler(ColourWarningHandler handler) {
  ColourWarningHandler previous = std::move(colourSlot());
  colourSlot() = std::move(handler);
  return previous;
}

void showColourWarning(const ColourWarning& warning) {
  if (const ColourWarningHandler& handler = colourSlot()) return handler(warning);
  std::fprintf(stderr, "%s\n%s\n%s\n", cp1251ToUtf8(warning.header).c_str(),
               cp1251ToUtf8(warning.boldLine).c_str(), cp1251ToUtf8(warning.mainText).c_str());
}

namespace {
// True when the bytes form valid UTF-8 with at least one multi-byte sequence. Cyrillic
// Windows-1251 text practically never does: its letters are not followed by 0x80-0xBF bytes.
bool looksLikeUtf8(std::string_view s) {
  bool multi = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    multi = multi || extra > 0;
    i += static_cast<size_t>(extra) + 1;
  }
  return multi;
}
}  // namespace

std::string errorText(const std::exception& error) {
  std::string_view text = error.what();
  return looksLikeUtf8(text) ? utf8ToCp1251(text) : std::string(text);
}

}  // namespace lex
