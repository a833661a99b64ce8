// lexdb's progress on stderr: plain lines into a pipe, one line redrawn in place on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "tools/lexdb/stderrprogress.h"

namespace {

using lex::cp;
using lex::StderrProgress;
using namespace std::chrono_literals;

// A stream into memory. A base of Captured, so that it closes after the progress has ended
// its line.
struct MemoryFile {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&buffer, &size);
  ~MemoryFile() {
    std::fclose(file);
    std::free(buffer);
  }
};

// A progress writing into memory with a clock the test moves.
struct Captured : MemoryFile {
  StderrProgress::Clock::time_point now{};
  StderrProgress progress;

  explicit Captured(int width) : progress(file, width, [this] { return now; }) {}
  std::string text() {
    std::fflush(file);
    return std::string(buffer, size);
  }
  // The dictionary's way of counting: L3 the archive, L5 the stage's running count.
  void count(int n) { progress.SetLabel(5, std::to_string(n)); }
};

size_t columns(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

TEST(ProgressLine, PipedOutputIsPlainLines) {
  Captured c(0);
  c.progress.SetTotal(5000);
  c.progress.SetStage(cp("Загрузка заголовков"));
  c.progress.SetGauge(25);
  c.progress.SetGauge(28);  // same tenth: not printed
  c.progress.SetGauge(100);
  c.progress.SetStage(cp("Построение словаря"));
  c.progress.SetLabel(3, "-");
  c.progress.SetLabel(3, "DOC001.CDA");
  c.count(100);
  c.now += 100ms;
  c.progress.SetLabel(3, "DOC002.CDA");  // too soon after the first item
  c.now += 200ms;
  c.progress.SetLabel(3, "DOC003.CDA");
  c.progress.EndLine();
  EXPECT_EQ(c.text(),
            "Загрузка заголовков\n  25%\n  100%\n"
            "Построение словаря\n  DOC001.CDA\n  DOC003.CDA\n");
}

TEST(ProgressLine, TerminalLineIsRedrawnInPlaceAndEndedBeforeTheNextStage) {
  Captured c(80);
  c.progress.SetGauge(10);  // before the first stage: drawn over
  c.progress.SetStage(cp("Построение индекса"));
  c.progress.SetLabel(3, "DOC001.CDA");  // within a tenth of a second: drawn later
  c.now += 150ms;
  c.count(10);
  c.now += 20ms;
  c.count(20);  // throttled
  c.progress.SetStage(cp("Построение словаря"));
  c.now += 150ms;
  c.progress.SetLabel(3, "DOC001.CDA");
  EXPECT_EQ(c.text(),
            "\r10%\x1b[K"
            "\rПостроение индекса\x1b[K"
            "\rПостроение индекса  DOC001.CDA  10 док\x1b[K"
            "\rПостроение индекса  DOC001.CDA  20 док\x1b[K\n"
            "\rПостроение словаря\x1b[K"
            "\rПостроение словаря  DOC001.CDA\x1b[K");

  // Another message ends the line first; the next update starts a new one.
  const size_t before = c.text().size();
  StderrProgress::EndActiveLine();  // only the progress on stderr answers this
  EXPECT_EQ(c.text().size(), before);
  c.progress.EndLine();
  c.progress.EndLine();
  c.count(5);
  EXPECT_EQ(c.text().substr(before), "\rПостроение словаря  DOC001.CDA\x1b[K\n"
                                     "\rПостроение словаря  DOC001.CDA  5 док\x1b[K");
}

// Counts arriving at a steady pace per phase: {seconds, documents per second}.
struct Phase {
  double seconds;
  int perSecond;
};

struct LineCase {
  const char* name;
  int width;
  int total;
  std::vector<Phase> phases;
  std::string expected;
};

TEST(ProgressLine, ShowsPercentRateAndTimeLeftFromTheLastSeconds) {
  const std::vector<LineCase> cases = {
      {"steady", 80, 10000, {{4.5, 1000}}, "Построение словаря  DOC003.CDA  45%  1 000 док/с  осталось 0:06"},
      // The rate follows the last five seconds, not the average since the start.
      {"slowed down", 80, 10000, {{5, 1000}, {6, 200}}, "Построение словаря  DOC003.CDA  62%  200 док/с  осталось 0:19"},
      {"hours left", 80, 1000000, {{2, 50}}, "Построение словаря  DOC003.CDA  0%  50 док/с  осталось 5:33:18"},
      // Without a total: the count and the rate only.
      {"unknown total", 80, 0, {{3, 1830}}, "Построение словаря  DOC003.CDA  5 490 док  1 830 док/с"},
      // A count past the total (a total from an earlier step) is no percentage.
      {"count over total", 80, 100, {{1, 300}}, "Построение словаря  DOC003.CDA  300 док  300 док/с"},
      // Too soon for a rate.
      {"just begun", 80, 10000, {{0.3, 1000}}, "Построение словаря  DOC003.CDA  3%"},
      // Narrow terminals cut the item first, then drop it, then cut the whole line.
      {"item cut", 60, 10000, {{4.5, 1000}}, "Построение словаря  DOC00…  45%  1 000 док/с  осталось 0:06"},
      {"item dropped", 52, 10000, {{4.5, 1000}}, "Построение словаря  45%  1 000 док/с  осталось 0:06"},
      {"line cut", 21, 10000, {{4.5, 1000}}, "Построение словаря"},
  };
  for (const LineCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    Captured c(lc.width);
    c.progress.SetTotal(lc.total);
    c.progress.SetStage(cp("Построение словаря"));
    c.progress.SetLabel(3, "DOC003.CDA");
    double count = 0;
    c.count(0);
    for (const Phase& phase : lc.phases) {
      for (int tick = 0, ticks = static_cast<int>(phase.seconds * 20 + 0.5); tick < ticks; ++tick) {
        c.now += 50ms;
        count += phase.perSecond / 20.0;
        c.count(static_cast<int>(count + 0.5));
      }
    }
    const std::string line = c.progress.Line();
    EXPECT_EQ(line, lc.expected);
    EXPECT_LE(columns(line), static_cast<size_t>(lc.width - 1));
    // What is on the terminal is this line, drawn in place.
    const std::string text = c.text();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind('\r') + 1 + line.size() + 3, text.size()) << text.substr(text.rfind('\r'));
  }
}

TEST(ProgressLine, GaugeStagesShowPercentAndTimeLeft) {
  Captured c(80);
  c.progress.SetStage(cp("Загрузка заголовков"));
  c.progress.SetGauge(20);
  c.now += 1s;
  c.progress.SetGauge(40);
  EXPECT_EQ(c.progress.Line(), "Загрузка заголовков  40%  осталось 0:03");
}

TEST(ProgressLine, RateOfAStageResumesAcrossTheOtherStageOfAnArchive) {
  // The dictionary alternates the title and the text pass per archive; each pass's count
  // resumes from its own total, and the time of the other pass counts against its rate.
  Captured c(80);
  c.progress.SetTotal(4000);
  int title = 0, text = 0;
  for (int archive = 0; archive < 2; ++archive) {
    c.progress.SetStage(cp("Построение индекса"));
    for (int i = 0; i < 10; ++i, c.now += 100ms) c.count(title += 100);
    c.progress.SetStage(cp("Построение словаря"));
    for (int i = 0; i < 10; ++i, c.now += 100ms) c.count(text += 100);
  }
  // The text pass went from 100 to 2000 in the last 3 seconds, the title pass in between.
  EXPECT_EQ(c.progress.Line(), "Построение словаря  50%  633 док/с  осталось 0:04");
}

}  // namespace
