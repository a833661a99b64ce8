/*
 * Builds the list of installed updates from HT and FIT, stores it in the update table and reads it
 * back. ListInstalledUpdates keeps, for each numeric update number, the first HT row's update date
 * and document id. It also maps each document code to its first FIT date. It then walks the
 * numeric range from lowest to highest, so the entries come out in ascending order. A zero date
 * goes into the table as a null field and comes back out as 0.
 */
#include "search/core/installedupdates.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <utility>

#include "database/documentdb.h"
#include "database/tablefields.h"
#include "platform/memtable.h"

namespace lex {

void ListInstalledUpdates(const DocumentDatabase& db, std::vector<InstalledUpdate>& out) {
  // emplace keeps the first row seen for each number text, so a later row with the same number
  // changes neither its date nor its document.
  std::map<std::string, std::pair<TDateTime, int32_t>> byNumber;
  int lowest = 0, highest = -1;
  db.HT.forEachInView([&](const std::vector<Value>& row) {
    const auto* num = std::get_if<std::string>(&row[HTUpNum]);
    if (!num || num->empty()) return;
    int value = 0;
    const auto [end, ec] = std::from_chars(num->data(), num->data() + num->size(), value);
    if (ec != std::errc() || end != num->data() + num->size()) return;
    // lowest starts above highest (0 and -1) so that the first number sets both bounds; numbers 12
    // then 9 leave lowest 9 and highest 12.
    if (highest < lowest) lowest = highest = value;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    const auto* date = std::get_if<TDateTime>(&row[HTUpDate]);
    const auto* id = std::get_if<int32_t>(&row[HTDocId]);
    byNumber.emplace(*num, std::pair{date ? *date : 0.0, id ? *id : 0});
  });
  // Only the first FIT row of a document code in view order gives its entry date.
  std::map<int32_t, TDateTime> entered;
  if (db.FIT.active())
    db.FIT.forEachInView([&](const std::vector<Value>& row) {
      const auto* id = std::get_if<int32_t>(&row[FITDocCode]);
      const auto* date = std::get_if<TDateTime>(&row[FITDocDate]);
      if (id && date) entered.emplace(*id, *date);
    });
  for (int n = lowest; n <= highest; ++n) {
    char key[16];
    // The key is the six-digit zero-padded form, e.g. 42 becomes "000042", so only numbers stored
    // in that form are found.
    std::snprintf(key, sizeof key, "%06d", n);
    auto it = byNumber.find(key);
    if (it == byNumber.end()) continue;
    auto e = entered.find(it->second.second);
    out.push_back({key, it->second.first, e != entered.end() ? e->second : 0.0});
  }
}

void KeepInstalledUpdates(MemTable& upl, const std::vector<InstalledUpdate>& updates) {
  upl.open();
  upl.emptyTable();
  // Each zero date is appended as a null field, which KeptInstalledUpdates reads back as 0.
  for (const InstalledUpdate& u : updates)
    upl.appendRecord({Value{u.number}, u.updated ? Value{u.updated} : Value{}, u.received ? Value{u.received} : Value{}});
}

std::vector<InstalledUpdate> KeptInstalledUpdates(const MemTable& upl) {
  std::vector<InstalledUpdate> updates;
  upl.forEachInView([&](const std::vector<Value>& row) {
    const auto* num = std::get_if<std::string>(&row[0]);
    const auto* updated = std::get_if<TDateTime>(&row[1]);
    const auto* received = std::get_if<TDateTime>(&row[2]);
    updates.push_back({num ? *num : std::string(), updated ? *updated : 0.0, received ? *received : 0.0});
  });
  return updates;
}

}  // namespace lex
