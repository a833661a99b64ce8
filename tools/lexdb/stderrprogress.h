// The progress of lexdb's long steps on stderr.
//
// Piped or redirected, stderr gets plain lines a script can read: every stage title, the first
// item of a stage (an archive, a script) and later items at most a few times a second, the
// gauge in tenths. On a terminal it gets one line that is redrawn in place ("\r", the line,
// "\x1b[K") at most ten times a second: the stage title, the current item, the percentage, the
// documents per second and the time left, cut to the terminal's width. The rate and the time
// left come from the last few seconds of each stage title, so an archive's title pass between
// two text passes slows the estimate as much as it slows the build. The line is ended with a
// newline when its stage ends and before any other text goes to stderr (EndLine).
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "database/progress.h"
#include "platform/notices.h"

namespace lex {

// lexdb's notices: lines on stderr starting "lexdb: ", after the progress line has been ended.
// Questions get the cautious answer: without a person to ask, no header file is deleted.
class LexdbNotices : public NoPersonNotices {
 public:
  LexdbNotices() : NoPersonNotices("lexdb: ") {}
  // The channel of every step lexdb runs, unless a command gives its own.
  static LexdbNotices& Instance();

 protected:
  void writeLine(std::string_view cp1251) override;
};

class StderrProgress : public DbProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to stderr: the in-place line when stderr is a terminal, else plain lines.
  StderrProgress();
  // REQUIRES: out outlives this object. width: the terminal's columns, 0 when out is not a
  // terminal (plain lines). now: the clock the throttling and the rate read.
  StderrProgress(std::FILE* out, int width, std::function<Clock::time_point()> now);
  ~StderrProgress() override;
  StderrProgress(const StderrProgress&) = delete;
  StderrProgress& operator=(const StderrProgress&) = delete;

  void SetStage(std::string_view title) override;
  void SetLabel(int number, std::string_view text) override;
  void ShowGaugePanel(bool) override {}
  void SetGauge(int percent) override;
  void SetTotal(int records) override { total_ = records; }
  Notices& notices() override { return notices_ ? *notices_ : LexdbNotices::Instance(); }
  // The channel of the steps reporting here (not owned); null for LexdbNotices::Instance().
  void SetNotices(Notices* notices) { notices_ = notices; }

  // Finishes an open in-place line with its latest state and a newline, so that the next text
  // on the stream starts on a line of its own. Does nothing on plain lines.
  void EndLine();
  // EndLine of the progress that lives now on stderr, if any: for the message boxes and the
  // warnings lexdb prints to stderr while a step runs.
  static void EndActiveLine();

  // The in-place line as it stands now, without "\r" and "\x1b[K", at most width-1 columns.
  std::string Line() const;

 private:
  // Progress values of one stage title over the last few seconds.
  class Window {
   public:
    void add(Clock::time_point at, double value);
    // Units per second between the oldest value kept and (at, value); nullopt while the
    // values kept span too short a time.
    std::optional<double> rate(Clock::time_point at, double value) const;
    void clear() { samples_.clear(); }

   private:
    std::deque<std::pair<Clock::time_point, double>> samples_;  // oldest first, one per tick
  };
  struct Rates {
    Window count;  // L5 of the stage
    Window gauge;  // G1 of the stage
  };

  void plainLabel(std::string_view text);
  void plainGauge(int percent);
  // Draws the in-place line when force is set or a tenth of a second has passed.
  void draw(bool force);

  std::FILE* out_;                          // the stream written
  int width_;                               // the terminal's columns; 0: plain lines
  std::function<Clock::time_point()> now_;  // the clock
  StderrProgress* previous_ = nullptr;      // the progress on stderr before this one
  Notices* notices_ = nullptr;              // the steps' notices; null for lexdb's own

  // Plain lines.
  int lastGauge_ = -100;            // the gauge printed last
  bool freshStage_ = false;         // no item printed since the stage began
  Clock::time_point lastItem_{};    // when an item was printed last

  // The in-place line.
  bool lineOpen_ = false;                // something drawn since the last newline
  Clock::time_point lastDraw_{};         // when the line was drawn last
  std::string title_;                    // the stage title (UTF-8)
  std::string item_;                     // the current item (UTF-8), "" for none
  int count_ = -1;                       // L5, -1 while the stage has set none
  int gauge_ = -1;                       // G1, -1 while the stage has set none
  int total_ = 0;                        // what L5 runs up to, 0 when unknown
  std::map<std::string, Rates> rates_;   // by stage title
};

}  // namespace lex
