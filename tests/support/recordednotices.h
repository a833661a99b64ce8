// A notice channel that records what the core tells and asks, for tests without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1251.h"
#include "platform/notices.h"

namespace lextest {

class RecordedNotices : public lex::Notices {
 public:
  struct Entry {
    std::string text;  // UTF-8
    lex::MsgIcon kind;
    lex::MsgButtons buttons;  // Ok for what was told
  };

  // Questions get `answer`.
  explicit RecordedNotices(lex::MsgResult answer = lex::MsgResult::Ok) : answer_(answer) {}

  void Tell(std::string_view text, lex::MsgIcon kind) override { add(text, kind, lex::MsgButtons::Ok); }
  lex::MsgResult Ask(std::string_view text, lex::MsgIcon kind, lex::MsgButtons buttons) override {
    add(text, kind, buttons);
    return answer_;
  }
  void Warn(const lex::ColourWarning& warning) override {
    warnings.push_back(lex::cp1251ToUtf8(warning.boldLine));
  }

  std::vector<Entry> entries;         // every notice told or asked, in order
  std::vector<std::string> boxes;     // their texts alone
  std::vector<std::string> warnings;  // the bold lines of the three-line warnings

 private:
  void add(std::string_view text, lex::MsgIcon kind, lex::MsgButtons buttons) {
    entries.push_back({lex::cp1251ToUtf8(text), kind, buttons});
    boxes.push_back(entries.back().text);
  }
  lex::MsgResult answer_;  // the answer to every question
};

}  // namespace lextest
