// The progress surface of the long database steps: the start-up check window implements it
// on screen, the command line on stderr. Its parts carry the names of that window's
// components: the stage title NG1, the captions L1, L2, L6, the values L3, L4, L5, the gauge
// panel P2 with the gauge G1 (0-100) and the running counter of processed records.
//
// The steps receive their surface from the caller; a caller without one passes a
// NullDbProgress, so the steps run the same on the command line, in tests and under the
// check window. The surface also carries the notice channel (platform/notices.h) of the
// person watching it: the few steps that must tell or ask something use that channel.
#pragma once

#include <string_view>

#include "platform/notices.h"

namespace lex {

class DbProgress {
 public:
  virtual ~DbProgress() = default;
  virtual void SetStage(std::string_view title) = 0;             // NG1 (Windows-1251)
  virtual void SetLabel(int number, std::string_view text) = 0;  // L<number> (Windows-1251)
  virtual void ShowGaugePanel(bool visible) = 0;                 // P2
  virtual void SetGauge(int percent) = 0;                        // G1
  // Lets the message queue run so that the window repaints between items.
  virtual void ProcessMessages() {}
  // The count shown in L5 runs up to this in every stage of the dictionary (0: unknown).
  virtual void SetTotal(int records) {}
  // The person watching these steps. A surface without one has nobody to ask: its notices go
  // to stderr and its questions get their cautious answer.
  virtual Notices& notices() { return NoPersonNotices::Default(); }

  // The running count shared by the scan and the dictionary build (ProcessedRecords).
  int Processed() const { return processed_; }
  void AddProcessed(int n) { processed_ += n; }
  // Starts the count of a dictionary stage at that stage's total so far.
  void SetProcessed(int n) { processed_ = n; }

 private:
  int processed_ = 0;  // records processed so far, shown in L5
};

// The surface of a caller that shows no progress: it keeps the count and shows nothing. Its
// notices go to the channel it is given, or nobody's.
class NullDbProgress final : public DbProgress {
 public:
  NullDbProgress() = default;
  explicit NullDbProgress(Notices& notices) : notices_(&notices) {}
  Notices& notices() override { return notices_ ? *notices_ : DbProgress::notices(); }
  void SetStage(std::string_view) override {}
  void SetLabel(int, std::string_view) override {}
  void ShowGaugePanel(bool) override {}
  void SetGauge(int) override {}

 private:
  Notices* notices_ = nullptr;  // the caller's channel (not owned); null for nobody's
};

}  // namespace lex
