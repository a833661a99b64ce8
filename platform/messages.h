// The program's message function: a message box with an icon and buttons.
//
// Windows and other edges that own a person show their boxes through it; the core steps tell
// and ask through the notice channel their caller gives them (platform/notices.h), which a
// window implements with this function. The program installs a handler: the Qt layer shows a
// real message box, the command line prints to stderr, tests record the calls. Without a
// handler a message is written to stderr and answered with the first button.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace lex {

enum class MsgIcon { Error, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

// text is Windows-1251, as all core texts.
using MessageHandler = std::function<MsgResult(std::string_view text, MsgIcon, MsgButtons)>;

// Installs a handler and returns the previous one.
MessageHandler setMessageHandler(MessageHandler handler);
MsgResult showMessage(std::string_view text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok);

// The three-line warning window (a header, a bold line, a main text under a caption), used
// where a plain box would not say enough. The settings layer shows it as a window; without a
// handler the texts go to stderr. All texts Windows-1251.
struct ColourWarning {
  std::string caption, header, boldLine, mainText;
};
using ColourWarningHandler = std::function<void(const ColourWarning&)>;
ColourWarningHandler setColourWarningHandler(ColourWarningHandler handler);
void showColourWarning(const ColourWarning& warning);

// The message of an exception as a core text. Our own messages are Windows-1251; those that
// carry UTF-8 (file paths from the file system, library messages) are converted.
std::string errorText(const std::exception& error);

}  // namespace lex
