#include "database/linkindex.h"

#include "database/tablefields.h"
#include "platform/fsutil.h"
#include "platform/tablefile.h"

namespace lex {

namespace {

// Reads the integers in place: a record boxed into values costs more than the look-up.
LinkRecord recordAt(const MemTable& table, uint32_t slot) {
  const MemTable::Record r = table.recordValues(slot);
  return {r.integer(ldx::HostDocId),  r.integer(ldx::LinkLine),    r.integer(ldx::LinkStartPos),
          r.integer(ldx::LinkEndPos), r.integer(ldx::TargetDocId), r.integer(ldx::TargetLine)};
}

}  // namespace

void LinkIndex::prepare() {
  ldx_.open();
  ldx_.deleteAllIndexes();
  ldx_.addIndex("IDX_0", "HostDocId");
  ldx_.addIndex("IDX_1", "TargetDocId");
  ldx_.emptyTable();
}

void LinkIndex::Open(const std::filesystem::path& databasePath) {
  if (ldx_.active()) return;
  try {
    prepare();
    LoadTableFile(ldx_, resolvePath(databasePath, kFileName));
    ldx_.setIndex("IDX_0");
  } catch (...) {
    // Whatever failed, the index is not left half-read; the error goes on to the caller.
    ldx_.close();
    throw;
  }
}

void LinkIndex::Save(const std::filesystem::path& databasePath) {
  SaveTableFile(ldx_, resolvePath(databasePath, kFileName));
}

void LinkIndex::MergeUpdate(const std::filesystem::path& databasePath, std::string_view stream,
                            std::string_view streamName) {
  if (!ldx_.active()) {
    prepare();
    try {
      LoadTableFile(ldx_, resolvePath(databasePath, kFileName));
    } catch (const std::exception&) {
      // Dropped on purpose: the update rows are what the file is rebuilt from, and the
      // viewer reports an unreadable file itself when it opens the index.
      ldx_.emptyTable();
    }
    ldx_.setIndex("IDX_0");
  }
  struct CloseGuard {
    MemTable& table;
    ~CloseGuard() { table.close(); }
  } guard{updates_};
  updates_.open();
  updates_.emptyTable();
  LoadTableStream(updates_, stream, streamName);
  // A row the index holds already is not added again: the archive's rows are merged before
  // the dictionary registers the archive, so a start that dies in between merges them twice.
  std::vector<std::vector<Value>> rows;
  updates_.forEachInView([&](const std::vector<Value>& values) {
    for (uint32_t slot : ldx_.lookupSlots("IDX_0", {values[0]}))
      if (ldx_.recordValues(slot) == values) return;
    rows.push_back(values);
  });
  ldx_.appendRecords(std::move(rows));
  Save(databasePath);
}

std::vector<LinkRecord> LinkIndex::LinksFrom(int32_t hostDocId) const {
  std::vector<LinkRecord> links;
  if (!ldx_.active()) return links;
  for (uint32_t slot : ldx_.lookupSlots("IDX_0", {Value{hostDocId}})) links.push_back(recordAt(ldx_, slot));
  return links;
}

std::vector<int32_t> LinkIndex::HostsLinkingTo(int32_t docId) const {
  std::vector<int32_t> hosts;
  if (!ldx_.active()) return hosts;
  for (uint32_t slot : ldx_.lookupSlots("IDX_1", {Value{docId}}))
    hosts.push_back(ldx_.recordValues(slot).integer(ldx::HostDocId));
  return hosts;
}

}  // namespace lex
