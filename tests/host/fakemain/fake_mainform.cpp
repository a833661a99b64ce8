// A stand-in main window compiled into a test build of the module library, so that a host
// written in C can drive the request functions end to end before the real window exists.
//
// It answers from the environment and reports to a file, both read when a request runs:
//   VLTDLEX_FAKE_DOCS  "NUMBER=FOUND[:ENTRY|ENTRY...];..." (UTF-8): how many documents a
//                      number finds and the entries of those not in force
//   VLTDLEX_FAKE_LOG   file that receives one line per event (UTF-8):
//                      "created", "destroyed", "open",
//                      "execute kind=K created=C toolbar=T owner=O type=T number=N date=D
//                       words=W find=F label=L result=R" (R: the host's value as it came in)
// The collect mode answers as the real window does: 0 when nothing was found, -1 when
// everything found is in force, else the number of entries.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/mainform_link.h"
#include "platform/cp1251.h"

namespace {

using lex::host::TDBCallObject;

void logLine(const std::string& line) {
  const char* path = std::getenv("VLTDLEX_FAKE_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

class FakeMainForm : public lex::host::MainFormLink {
 public:
  FakeMainForm() { logLine("created"); }
  ~FakeMainForm() override { logLine("destroyed"); }
  TDBCallObject& Request() override { return request_; }
  const std::vector<std::string>& HostResults() const override { return results_; }
  int32_t FoundCount() const override { return found_; }
  void OpenDatabase() override { logLine("open"); }

  void ExecuteRequest() override {
    const TDBCallObject& r = request_;
    const auto u = [](const std::string& s) { return lex::cp1251ToUtf8(s); };
    logLine("execute kind=" + std::to_string(static_cast<int32_t>(r.Kind)) + " created=" + std::to_string(r.CreatedByRequest) +
            " toolbar=" + std::to_string(r.ShowToolbar) + " owner=" + u(r.OwnerName) + " type=" + u(r.TypeName) +
            " number=" + u(r.OrderNum) + " date=" + r.DocDate + " words=" + u(r.NameWords) +
            " find=" + u(r.FindText) + " label=" + u(r.LabelName) + " result=" + std::to_string(r.Outcome));
    if (r.Kind != lex::host::RequestKind::ShowByAttributes) return;
    results_.clear();
    found_ = 0;
    std::vector<std::string> entries;
    const char* docs = std::getenv("VLTDLEX_FAKE_DOCS");
    for (const std::string& doc : split(docs ? docs : "", ';')) {
      const size_t eq = doc.find('=');
      if (eq == std::string::npos || lex::utf8ToCp1251(doc.substr(0, eq)) != r.OrderNum) continue;
      const std::vector<std::string> parts = split(doc.substr(eq + 1), ':');
      found_ = std::atoi(parts[0].c_str());
      if (parts.size() > 1)
        for (const std::string& e : split(parts[1], '|')) entries.push_back(lex::utf8ToCp1251(e));
    }
    if (request_.Mode == lex::host::ResultMode::Collect) {
      results_ = entries;
      request_.Outcome = found_ < 1 ? 0 : results_.empty() ? -1 : static_cast<int32_t>(results_.size());
    } else if (request_.Mode == lex::host::ResultMode::FirstDocument) {
      request_.Outcome = found_ != 0 ? 1 : 0;
    }
  }

 private:
  TDBCallObject request_;             // the request record
  std::vector<std::string> results_;  // entries of the last collect request
  int32_t found_ = 0;                 // documents found by the last request of kind 4
};

[[maybe_unused]] const bool registered = [] {
  lex::host::SetMainFormFactory([] { return std::make_unique<FakeMainForm>(); });
  return true;
}();

}  // namespace
