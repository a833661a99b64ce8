#include "tools/lexdb/stderrprogress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/cp1251.h"

namespace lex {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRedraw{100};    // the in-place line is drawn at most this often
constexpr milliseconds kPlainItem{250};  // plain lines name an item at most this often
constexpr milliseconds kTick{100};      // one rate sample per tick
constexpr std::chrono::seconds kWindow{5};  // the rate looks back this far
constexpr milliseconds kShortest{500};  // no rate from a shorter span

StderrProgress* active = nullptr;  // the progress on stderr that lives now

int terminalWidth(int fd) {
  if (!isatty(fd)) return 0;
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// Columns of a UTF-8 string: one per character (the text is Cyrillic and Latin).
size_t columns(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first n characters of a UTF-8 string.
std::string firstColumns(std::string_view s, size_t n) {
  size_t seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((s[i] & 0xC0) != 0x80 && seen++ == n) break;
  }
  return std::string(s.substr(0, i));
}

// 1234567 -> "1 234 567".
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Seconds as m:ss, or h:mm:ss from an hour on.
std::string clockTime(double seconds) {
  const long long s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

void join(std::string& line, std::string_view part) {
  if (part.empty()) return;
  if (!line.empty()) line += "  ";
  line += part;
}

}  // namespace

void StderrProgress::Window::add(Clock::time_point at, double value) {
  // A pause longer than the window (the same title in a later step) starts afresh, and so does
  // a count that went back.
  if (!samples_.empty() && (at - samples_.back().first > kWindow || value < samples_.back().second))
    samples_.clear();
  if (!samples_.empty() && at - samples_.back().first < kTick) return;
  samples_.emplace_back(at, value);
  // The oldest sample kept is the last one at or before the window's start.
  while (samples_.size() > 1 && samples_[1].first <= at - kWindow) samples_.pop_front();
}

std::optional<double> StderrProgress::Window::rate(Clock::time_point at, double value) const {
  if (samples_.empty()) return std::nullopt;
  const auto span = at - samples_.front().first;
  if (span < kShortest) return std::nullopt;
  return (value - samples_.front().second) / std::chrono::duration<double>(span).count();
}

StderrProgress::StderrProgress() : StderrProgress(stderr, terminalWidth(STDERR_FILENO), Clock::now) {}

StderrProgress::StderrProgress(std::FILE* out, int width, std::function<Clock::time_point()> now)
    : out_(out), width_(std::max(0, width)), now_(std::move(now)) {
  if (out_ == stderr) {
    previous_ = active;
    active = this;
  }
}

StderrProgress::~StderrProgress() {
  EndLine();
  if (active == this) active = previous_;
}

void StderrProgress::EndActiveLine() {
  if (active) active->EndLine();
}

void StderrProgress::SetStage(std::string_view title) {
  if (!width_) {
    std::fprintf(out_, "%s\n", cp1251ToUtf8(title).c_str());
    freshStage_ = true;
    return;
  }
  // The gauge the load sets before its first stage belongs to no stage: it is drawn over.
  if (!title_.empty()) EndLine();
  title_ = cp1251ToUtf8(title);
  item_.clear();
  count_ = -1;
  gauge_ = -1;
  draw(true);
}

void StderrProgress::SetLabel(int number, std::string_view text) {
  if (!width_) {
    if (number == 3) plainLabel(text);
    return;
  }
  if (number == 3) {
    item_ = text == "-" ? std::string() : cp1251ToUtf8(text);
    draw(false);
  } else if (number == 5) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return;
    count_ = value;
    rates_[title_].count.add(now_(), value);
    draw(false);
  }
}

void StderrProgress::SetGauge(int percent) {
  if (!width_) {
    plainGauge(percent);
    return;
  }
  gauge_ = std::clamp(percent, 0, 100);
  rates_[title_].gauge.add(now_(), gauge_);
  draw(gauge_ == 100);
}

void StderrProgress::plainLabel(std::string_view text) {
  if (text == "-") return;
  const auto now = now_();
  if (!freshStage_ && now - lastItem_ < kPlainItem) return;
  freshStage_ = false;
  lastItem_ = now;
  std::fprintf(out_, "  %s\n", cp1251ToUtf8(text).c_str());
}

void StderrProgress::plainGauge(int percent) {
  if (percent / 10 == lastGauge_ / 10 && percent != 100) return;
  lastGauge_ = percent;
  std::fprintf(out_, "  %d%%\n", percent);
}

std::string StderrProgress::Line() const {
  const auto now = now_();
  const auto found = rates_.find(title_);
  std::string tail;
  std::optional<double> left;
  if (count_ >= 0) {
    const bool known = total_ > 0 && count_ <= total_;
    if (known) join(tail, std::to_string(static_cast<long long>(count_) * 100 / total_) + "%");
    else if (gauge_ >= 0) join(tail, std::to_string(gauge_) + "%");
    else join(tail, grouped(count_) + " док");
    const std::optional<double> rate = found == rates_.end() ? std::nullopt : found->second.count.rate(now, count_);
    if (rate && *rate >= 0.5) {
      join(tail, grouped(std::llround(*rate)) + " док/с");
      if (known) left = (total_ - count_) / *rate;
    }
  } else if (gauge_ >= 0) {
    join(tail, std::to_string(gauge_) + "%");
    const std::optional<double> rate = found == rates_.end() ? std::nullopt : found->second.gauge.rate(now, gauge_);
    if (rate && *rate > 0) left = (100 - gauge_) / *rate;
  }
  if (left) join(tail, "осталось " + clockTime(*left));

  // Cut to the terminal, the item first: a line as wide as the terminal would wrap and the
  // next "\r" would return to the wrong row.
  const size_t room = static_cast<size_t>(std::max(1, width_ - 1));
  std::string line = title_;
  join(line, item_);
  join(line, tail);
  if (columns(line) <= room) return line;
  const size_t fixed = columns(title_) + 2 + (tail.empty() ? 0 : columns(tail) + 2);
  line = title_;
  if (!item_.empty() && fixed + 4 <= room) join(line, firstColumns(item_, room - fixed - 1) + "…");
  join(line, tail);
  if (columns(line) <= room) return line;
  line = firstColumns(line, room);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void StderrProgress::draw(bool force) {
  const auto now = now_();
  if (!force && lineOpen_ && now - lastDraw_ < kRedraw) return;
  lastDraw_ = now;
  lineOpen_ = true;
  std::fprintf(out_, "\r%s\x1b[K", Line().c_str());
  std::fflush(out_);
}

void StderrProgress::EndLine() {
  if (!width_ || !lineOpen_) return;
  std::fprintf(out_, "\r%s\x1b[K\n", Line().c_str());
  std::fflush(out_);
  lineOpen_ = false;
}

LexdbNotices& LexdbNotices::Instance() {
  static LexdbNotices notices;
  return notices;
}

void LexdbNotices::writeLine(std::string_view cp1251) {
  StderrProgress::EndActiveLine();
  NoPersonNotices::writeLine(cp1251);
}

}  // namespace lex
