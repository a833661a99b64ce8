// The channel through which the few core steps that must involve a person do so: tell them
// something, ask them something, or show them the three-line warning.
//
// The core never picks the person itself. Whoever calls such a step hands it a channel: a
// window of the program shows each notice as its message box, the command line writes it to
// stderr, a test records it. A step reached by no caller with a person gets NoPersonNotices.
// All texts are Windows-1251, as the core's texts are.
#pragma once

#include <string>
#include <string_view>

#include "platform/messages.h"

namespace lex {

class Notices {
 public:
  virtual ~Notices() = default;
  // Shows `text` with the icon of `kind` and an OK button; returns when it has been seen.
  virtual void Tell(std::string_view text, MsgIcon kind) = 0;
  // Shows `text` with these buttons and returns the one chosen.
  virtual MsgResult Ask(std::string_view text, MsgIcon kind, MsgButtons buttons) = 0;
  // The three-line warning; a channel without a window of its own tells its lines.
  virtual void Warn(const ColourWarning& warning);
};

// A channel without a person: each notice is a line on stderr (line breaks become blanks)
// and each question gets its cautious answer, Cancel or No, so that nothing is deleted or
// overwritten on nobody's word. `prefix` ("lexdb: ") starts every line.
class NoPersonNotices : public Notices {
 public:
  explicit NoPersonNotices(std::string_view prefix = {}) : prefix_(prefix) {}
  void Tell(std::string_view text, MsgIcon kind) override;
  MsgResult Ask(std::string_view text, MsgIcon kind, MsgButtons buttons) override;
  void Warn(const ColourWarning& warning) override;

  // The channel of a step whose caller gave none.
  static NoPersonNotices& Default();

 protected:
  // Writes one notice line; a program that keeps a progress line on stderr ends it first.
  virtual void writeLine(std::string_view cp1251);

 private:
  std::string prefix_;  // put before every line
};

}  // namespace lex
