// The progress of lexdb's long steps on stderr: every stage title, the first item of a stage
// (an archive, a script) and later items at most a few times a second, the gauge in tenths.
#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "database/progress.h"
#include "platform/cp1251.h"

namespace lex {

class StderrProgress : public DbProgress {
 public:
  void SetStage(std::string_view title) override {
    std::fprintf(stderr, "%s\n", cp1251ToUtf8(title).c_str());
    freshStage_ = true;
  }
  void SetLabel(int number, std::string_view text) override {
    if (number != 3 || text == "-") return;
    const auto now = std::chrono::steady_clock::now();
    if (!freshStage_ && now - lastItem_ < std::chrono::milliseconds(250)) return;
    freshStage_ = false;
    lastItem_ = now;
    std::fprintf(stderr, "  %s\n", cp1251ToUtf8(text).c_str());
  }
  void ShowGaugePanel(bool) override {}
  void SetGauge(int percent) override {
    if (percent / 10 == lastGauge_ / 10 && percent != 100) return;
    lastGauge_ = percent;
    std::fprintf(stderr, "  %d%%\n", percent);
  }

 private:
  int lastGauge_ = -100;                              // the gauge printed last
  bool freshStage_ = false;                           // no item printed since the stage began
  std::chrono::steady_clock::time_point lastItem_{};  // when an item was printed last
};

}  // namespace lex
