// The progress surface of the long database steps: the start-up check window implements it
// on screen, the command line on stderr. Its parts carry the names of that window's
// components: the stage title NG1, the captions L1, L2, L6, the values L3, L4, L5, the gauge
// panel P2 with the gauge G1 (0-100) and the running counter ProcessedRecords.
#pragma once

#include <string_view>

namespace lex {

class DbProgress {
 public:
  virtual ~DbProgress() = default;
  virtual void SetStage(std::string_view title) = 0;           // NG1 (Windows-1251)
  virtual void SetLabel(int number, std::string_view text) = 0; // L<number> (Windows-1251)
  virtual void ShowGaugePanel(bool visible) = 0;                // P2
  virtual void SetGauge(int percent) = 0;                       // G1
  // Lets the message queue run so that the window repaints between items.
  virtual void ProcessMessages() {}

  int ProcessedRecords = 0;  // running count shared by the scan and the dictionary build
};

// The progress surface that exists while the start-up check runs; null otherwise.
// Steps report only while it is set.
extern DbProgress* CurrentDBProgress;

// Reporting from the steps: each call does nothing while no progress surface exists, so the
// steps run the same on the command line, in tests and under the check window.
namespace progress {
inline void Stage(std::string_view title) {
  if (CurrentDBProgress) CurrentDBProgress->SetStage(title);
}
inline void Label(int number, std::string_view text) {
  if (CurrentDBProgress) CurrentDBProgress->SetLabel(number, text);
}
inline void GaugePanel(bool visible) {
  if (CurrentDBProgress) CurrentDBProgress->ShowGaugePanel(visible);
}
inline void Gauge(int percent) {
  if (CurrentDBProgress) CurrentDBProgress->SetGauge(percent);
}
inline void Pump() {
  if (CurrentDBProgress) CurrentDBProgress->ProcessMessages();
}
}  // namespace progress

}  // namespace lex
