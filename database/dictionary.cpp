#include "database/dictionary.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "database/datamodule.h"
#include "database/dictshare.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/tablefields.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"
#include "platform/tablefile.h"

namespace lex {

namespace {

constexpr size_t kWordLength = 32;  // WTWORD: longer words are stored by their first 32 bytes
constexpr int32_t kMaxDocumentId = 99999;  // WTDOCCODE has five digits
constexpr size_t kSkippedShown = 5;         // ids the warning about left-out documents names

// Opens a dictionary table for writing unless it is open, attaching its index file.
void openTable(DbfTable& table, const std::filesystem::path& path) {
  if (!table.isOpen()) table.open(path);
}

CdxIndex& attach(DbfTable& table, const std::filesystem::path& cdx) {
  for (size_t i = 0; i < table.indexCount(); ++i)
    if (table.index(i).path() == cdx) return table.index(i);
  return table.attachIndex(cdx);
}

}  // namespace

WordDictionary::WordDictionary(DocumentDatabase& db, DataModule& data) : db_(db), data_(data) {}
WordDictionary::~WordDictionary() = default;

std::filesystem::path WordDictionary::file(const char* name) const { return db_.DatabaseFile(name); }

WordDictionary::Tables WordDictionary::tables(int stage) {
  return stage == Title ? Tables{TitleWords, TitleLinks} : Tables{TextWords, TextLinks};
}

// ---------------------------------------------------------------------------------------------
// Opening

void WordDictionary::openDictionary(Stage stage, DbProgress& progress) {
  const bool title = stage == Title;
  DbfTable& words = title ? TitleWords : TextWords;
  DbfTable& links = title ? TitleLinks : TextLinks;
  const auto wordsPath = file(title ? "vltdlex.hdb" : "vltdlex.wdb");
  const auto linksPath = file(title ? "vltdlex.hdl" : "vltdlex.wdl");
  const auto wordsCdx = file(title ? "vltdhdb.cdx" : "vltdwdb.cdx");
  const auto linksCdx = file(title ? "vltdhdl.cdx" : "vltdwdl.cdx");
  const std::vector<std::string> wordFields = {"WTCODE;N;6;0", "WTWORD;C;32;0"};
  const std::vector<std::string> linkFields = {"WTDOCCODE;N;5;0", "WTWORDCODE;N;6;0"};

  // Creating the tags may fail on its own (a locked or damaged file); the box says so and the
  // opening goes on, so that the attach below reports what is really wrong.
  const auto createTags = [&progress](DbfTable& table, const std::filesystem::path& tablePath,
                                      const std::filesystem::path& cdx, bool wordTable) {
    if (std::filesystem::exists(cdx)) {
      // An index file without its tags is a creation cut short (the process died between
      // creating the file and adding the tags): the tags are added now, or the dictionary
      // could never be opened again.
      try {
        openTable(table, tablePath);
        const CdxIndex& index = attach(table, cdx);
        if (wordTable ? index.hasTag("IDX_WCODE") && index.hasTag("IDX_WNAME") : index.hasTag("IDX_LWC")) return;
      } catch (const std::exception&) {
        return;  // a damaged file: the attach below reports it
      }
    }
    try {
      openTable(table, tablePath);
      CdxIndex& index = attach(table, cdx);
      if (wordTable) {
        if (!index.hasTag("IDX_WCODE")) index.addTag("IDX_WCODE", "STR(WTCODE)", true);
        if (!index.hasTag("IDX_WNAME")) index.addTag("IDX_WNAME", "WTWORD", true);
      } else {
        if (!index.hasTag("IDX_LWC")) index.addTag("IDX_LWC", "STR(WTWORDCODE)", false);
      }
      table.flush();
    } catch (const std::exception& error) {
      progress.notices().Tell(errorText(error), MsgIcon::Error);
    }
  };

  if (title) {
    if (!std::filesystem::exists(linksPath)) DbfTable::create(linksPath, linkFields);
    if (!std::filesystem::exists(wordsPath)) DbfTable::create(wordsPath, wordFields);
    createTags(words, wordsPath, wordsCdx, true);
    createTags(links, linksPath, linksCdx, false);
  } else {
    if (!std::filesystem::exists(wordsPath)) DbfTable::create(wordsPath, wordFields);
    createTags(words, wordsPath, wordsCdx, true);
    if (!std::filesystem::exists(linksPath)) DbfTable::create(linksPath, linkFields);
    const auto registerPath = file("vltdlex.wdc");
    if (!std::filesystem::exists(registerPath))
      DbfTable::create(registerPath, {"WTFILECODE;N;4;0", "WTFILENAME;C;12;0"});
    createTags(links, linksPath, linksCdx, false);
    openTable(Register, registerPath);
  }
  openTable(words, wordsPath);
  attach(words, wordsCdx);
  openTable(links, linksPath);
  attach(links, linksCdx);

  // An earlier format kept a second tag on the link table; it is dropped once.
  if (links.tagNames().size() > 1) {
    if (title) {
      progress.notices().Tell(cp("Вами была установлена новая версия модуля ИС \"[Вельт] Лексория\", которая "
                                 "содержит механизм быстрого обновления словаря.\r\n\r\nПодождите 3-4 минуты пока "
                                 "система переконвертирует словарь в новый формат.\r\n\r\nБУДЬТЕ ВНИМАТЕЛЬНЫ! В "
                                 "случае использования сетевой базы данных таможенных документов необходимо "
                                 "обновить программный модуль на всех рабочих местах."),
                              MsgIcon::Warning);
      progress.ProcessMessages();
    }
    for (size_t i = 0; i < links.indexCount(); ++i) {
      CdxIndex& index = links.index(i);
      if (index.hasTag("IDX_LDC")) index.deleteTag("IDX_LDC");
      index.reindex();
    }
    links.flush();
  }
}

void WordDictionary::OpenTitleDictionary(DbProgress& progress) { openDictionary(Title, progress); }
void WordDictionary::OpenTextDictionary(DbProgress& progress) { openDictionary(Text, progress); }

// ---------------------------------------------------------------------------------------------
// The register

void WordDictionary::ListUnindexedArchives(std::vector<std::string>& list) {
  db_.ListArchives(list);
  std::vector<std::string> indexed;
  Register.setOrder("");
  for (bool more = Register.first(); more; more = Register.next())
    indexed.push_back(Register.getString("WTFILENAME"));
  for (size_t i = list.size(); i-- > 0;) {
    const bool found = std::any_of(indexed.begin(), indexed.end(),
                                   [&](const std::string& name) { return equalsNoCase(name, list[i]); });
    if (found) list.erase(list.begin() + static_cast<long>(i));
  }
}

void WordDictionary::RegisterIndexedArchive(const std::string& archiveName) {
  Register.setOrder("");
  for (bool more = Register.first(); more; more = Register.next())
    if (Register.getString("WTFILENAME") == archiveName) return;
  const int64_t last = Register.last() ? Register.getInt("WTFILECODE") : 0;
  Register.append();
  Register.setInt("WTFILECODE", last + 1);
  Register.setString("WTFILENAME", archiveName);
  Register.post();
  Register.flush();
}

// ---------------------------------------------------------------------------------------------
// The words in memory

std::string_view WordCodes::entryText(uint32_t entry) const {
  const size_t at = entry - 1;
  return {arena_.data() + at + 1, static_cast<unsigned char>(arena_[at])};
}

namespace {
// FNV-1a: words are short, and the table only needs a fair spread.
uint32_t hashWord(std::string_view word) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : word) h = (h ^ c) * 1099511628211ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}
}  // namespace

size_t WordCodes::slotOf(std::string_view word, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return i;
    if (slot.hash == hash && static_cast<unsigned char>(arena_[slot.entry - 1]) == word.size() &&
        std::memcmp(arena_.data() + slot.entry, word.data(), word.size()) == 0)
      return i;
  }
}

void WordCodes::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void WordCodes::clear() {
  arena_.clear();
  arena_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  byCode_.clear();
  byCode_.shrink_to_fit();
  size_ = 0;
  highest_ = 0;
}

bool WordCodes::find(std::string_view word, int32_t& code) const {
  if (slots_.empty()) return false;
  const Slot& slot = slots_[slotOf(word, hashWord(word))];
  if (slot.entry == 0) return false;
  code = slot.code;
  return true;
}

bool WordCodes::word(int32_t code, std::string_view& word) const {
  if (code < 0 || static_cast<size_t>(code) >= byCode_.size() || byCode_[size_t(code)] == 0) return false;
  word = entryText(byCode_[size_t(code)]);
  return true;
}

void WordCodes::add(std::string_view word, int32_t code) {
  if (word.size() > kWordLength) word = word.substr(0, kWordLength);
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();
  highest_ = std::max(highest_, code);
  const uint32_t hash = hashWord(word);
  Slot& slot = slots_[slotOf(word, hash)];
  const bool newCode = code >= 0 && code <= 999999 &&
                       (static_cast<size_t>(code) >= byCode_.size() || byCode_[size_t(code)] == 0);
  if (slot.entry != 0 && !newCode) return;
  uint32_t entry = slot.entry;
  if (entry == 0) {
    entry = static_cast<uint32_t>(arena_.size()) + 1;
    arena_ += static_cast<char>(word.size());
    arena_ += word;
    slot = Slot{entry, code, hash};
    ++size_;
  }
  if (newCode) {
    if (static_cast<size_t>(code) >= byCode_.size())
      byCode_.resize(std::max<size_t>(size_t(code) + 1, byCode_.size() + byCode_.size() / 2), 0);
    byCode_[size_t(code)] = entry;
  }
}

void WordCodes::load(const DbfTable& words) {
  clear();
  const int codeField = words.fieldIndex("WTCODE"), wordField = words.fieldIndex("WTWORD");
  if (codeField < 0 || wordField < 0) throw DictionaryError(words.path().string() + ": not a word table");
  const DbfField& cf = words.field(codeField);
  const DbfField& wf = words.field(wordField);
  words.scanRecords([&](uint32_t recno, const char* record) {
    std::string_view digits(record + cf.offset, size_t(cf.width));
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    int64_t code = 0;
    if (!digits.empty()) {
      const char* first = digits.data() + (digits.front() == '+' ? 1 : 0);
      const auto [ptr, ec] = std::from_chars(first, digits.data() + digits.size(), code);
      if (ec != std::errc() || (ptr != digits.data() + digits.size() && *ptr != '.'))
        throw DictionaryError(words.path().string() + ": record " + std::to_string(recno) + ": WTCODE '" +
                              std::string(digits) + "' is not a number");
    }
    std::string_view word(record + wf.offset, size_t(wf.width));
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (words.translates()) add(words.fromStored(word), static_cast<int32_t>(code));
    else add(word, static_cast<int32_t>(code));
  });
}

WordCodes& WordDictionary::codes(int stage) {
  bool& loaded = stage == Title ? titleLoaded_ : textLoaded_;
  WordCodes& codes = stage == Title ? titleCodes_ : textCodes_;
  if (!loaded) {
    codes.load(tables(stage).words);
    loaded = true;
  }
  return codes;
}

// ---------------------------------------------------------------------------------------------
// The build path

namespace {

// Where a numeric field lies in a record, for writing it as setInt would.
struct NumberField {
  int offset = 0, width = 0, decimals = 0;
  const DbfField* field = nullptr;

  NumberField(const DbfTable& table, const char* name) {
    const int i = table.fieldIndex(name);
    if (i < 0) throw DictionaryError(table.path().string() + ": no field " + name);
    field = &table.field(i);
    offset = field->offset;
    width = field->width;
    decimals = field->type == 'C' ? 0 : field->decimals;
  }
  // Right-aligned digits (and ".00…" when the field has decimals), padded with spaces.
  void put(std::string& record, const DbfTable& table, int64_t value) const {
    char digits[32];
    auto [end, ec] = std::to_chars(digits, digits + 20, value);
    size_t len = size_t(end - digits);
    if (decimals > 0) {
      digits[len++] = '.';
      for (int i = 0; i < decimals && len < sizeof digits; ++i) digits[len++] = '0';
    }
    if (len > size_t(width))
      throw DbfError(table.path().string() + ": " + std::to_string(value) + " does not fit field " + field->name +
                     " (" + std::to_string(width) + " characters)");
    char* out = record.data() + offset;
    std::memset(out, ' ', size_t(width) - len);
    std::memcpy(out + (size_t(width) - len), digits, len);
  }
};

// The archive of the stage's own texts, opened at the first of them: texts kept in other
// archives (linked documents) are read ahead, each of those archives opened once.
class OwnArchive {
 public:
  explicit OwnArchive(DocumentDatabase& db) : db_(db) {}
  std::string text(const DocumentRow& row) {
    if (!zip_ || name_ != row.fileName) {
      auto zip = std::make_unique<ZipReader>();
      zip->open(db_.DatabaseFile(row.fileName));
      zip_ = std::move(zip);
      name_ = row.fileName;
    }
    return ExtractTextEntry(*zip_, row);
  }

 private:
  DocumentDatabase& db_;            // resolves archive names (not owned)
  std::string name_;                // HTFileName of the open archive
  std::unique_ptr<ZipReader> zip_;  // open on it, null before the first text
};

}  // namespace

// One stage of the build: cuts texts into words and appends the word and link records,
// with the codes from memory and the per-document check through lastLinked_.
struct WordDictionary::Builder {
  WordDictionary& dict;
  DbfTable& words;
  DbfTable& links;
  WordCodes& codes;
  NumberField wordCode{words, "WTCODE"}, linkDoc{links, "WTDOCCODE"}, linkCode{links, "WTWORDCODE"};
  int wordOffset = 0, wordWidth = 0;
  std::string wordRecord, linkRecord;  // records in the making
  int32_t docId = 0;
  uint32_t ordinal = 0;
  char word[kWordLength];  // the word in progress, upper-cased, cut to its first 32 bytes
  size_t length = 0;       // its bytes so far (it may run on beyond those kept)

  Builder(WordDictionary& d, int stage)
      : dict(d), words(d.tables(stage).words), links(d.tables(stage).links), codes(d.codes(stage)) {
    const int i = words.fieldIndex("WTWORD");
    if (i < 0) throw DictionaryError(words.path().string() + ": no field WTWORD");
    wordOffset = words.field(i).offset;
    wordWidth = words.field(i).width;
    wordRecord.assign(size_t(words.recordLength()), ' ');
    linkRecord.assign(size_t(links.recordLength()), ' ');
    // Appending in natural order keeps the tables from reading their tags.
    words.setOrder("");
    links.setOrder("");
  }

  void beginDocument(int32_t id) {
    docId = id;
    ordinal = ++dict.documentOrdinal_;
    length = 0;
    linkDoc.put(linkRecord, links, docId);
  }

  void cut(std::string_view text) {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (isWordByte(c)) {
        if (length < kWordLength) word[length] = static_cast<char>(upperByte(c));
        ++length;
      } else if (length) {
        store();
      }
    }
    if (length) store();  // a line break ends a word as any separator does
  }

  void store() {
    const std::string_view key(word, std::min(length, kWordLength));
    length = 0;
    int32_t code;
    if (!codes.find(key, code)) {
      code = codes.highest() + 1;
      wordCode.put(wordRecord, words, code);
      std::string stored = words.translates() ? words.toStored(key) : std::string(key);
      char* out = wordRecord.data() + wordOffset;
      std::memset(out, ' ', size_t(wordWidth));
      std::memcpy(out, stored.data(), std::min(stored.size(), size_t(wordWidth)));
      words.appendRecord(wordRecord);
      codes.add(key, code);
    }
    // One link row per document and word.
    std::vector<uint32_t>& last = dict.lastLinked_;
    if (code < 0) throw DbfError(words.path().string() + ": word code " + std::to_string(code));
    if (static_cast<size_t>(code) >= last.size()) last.resize(std::max<size_t>(size_t(code) + 1, last.size() * 2), 0);
    if (last[size_t(code)] == ordinal) return;
    last[size_t(code)] = ordinal;
    linkCode.put(linkRecord, links, code);
    links.appendRecord(linkRecord);
  }
};

// What one update indexes, worked out once: the documents of each archive in HT's order, and
// the texts each archive's documents take from other archives (linked documents). Walking HT
// under a filter for every stage, and opening for every stage each archive that holds linked
// texts, would make the cost of a build grow with the square of the archives.
struct WordDictionary::BuildPlan {
  struct Linked {
    int32_t docId = 0;  // the document that shows the text
    DocumentRow row;    // the row whose archive holds the text
    size_t stage = 0;   // the archive (in `archives`) whose text stage needs it
  };
  struct Ahead {
    std::string text;
    size_t stage = 0;
  };
  std::vector<std::string> archives;                        // in the order they are indexed
  std::vector<std::vector<uint32_t>> slots;                 // HT slots of each one's documents
  std::map<std::string, std::deque<Linked>> linked;         // texts still to read, by archive, stage order
  std::unordered_map<int32_t, Ahead> ahead;                 // texts read, by the document that shows them
  size_t aheadBytes = 0;                                    // bytes of those texts
};

namespace {
// Texts of later stages read beside the ones a stage needs, while an archive is open anyway.
constexpr size_t kReadAheadBytes = size_t(16) << 20;
}  // namespace

std::unique_ptr<WordDictionary::BuildPlan> WordDictionary::makePlan(const std::vector<std::string>& archives) {
  auto plan = std::make_unique<BuildPlan>();
  plan->archives = archives;
  plan->slots.resize(archives.size());
  // HT's filter on the archive name compares without regard to case.
  std::unordered_map<std::string, size_t> stageOf;
  for (size_t i = 0; i < archives.size(); ++i) stageOf.emplace(upperCase(archives[i]), i);
  MemTable& ht = db_.HT;
  // Every document counts, whatever filter HT is under.
  const bool filtered = ht.filtered();
  ht.setFiltered(false);
  const std::vector<uint32_t> all = ht.viewSlots();
  ht.setFiltered(filtered);
  for (const uint32_t slot : all) {
    const Value& name = ht.recordValues(slot)[HTFileName];
    if (isNull(name)) continue;
    if (auto it = stageOf.find(upperCase(std::get<std::string>(name))); it != stageOf.end())
      plan->slots[it->second].push_back(slot);
  }
  for (size_t stage = 0; stage < archives.size(); ++stage) {
    for (const uint32_t slot : plan->slots[stage]) {
      const Value& id = ht.recordValues(slot)[HTDocId];
      const int32_t docId = isNull(id) ? 0 : std::get<int32_t>(id);
      if (docId > kMaxDocumentId) continue;
      std::optional<DocumentRow> row = db_.FindDocumentRow(docId);
      if (row && !equalsNoCase(row->fileName, archives[stage]))
        plan->linked[upperCase(row->fileName)].push_back({docId, std::move(*row), stage});
    }
  }
  return plan;
}

void WordDictionary::readLinkedTexts(BuildPlan& plan, size_t stage) {
  // Texts of earlier stages that were not taken (update archives read no texts) go.
  for (auto it = plan.ahead.begin(); it != plan.ahead.end();) {
    if (it->second.stage >= stage) {
      ++it;
      continue;
    }
    plan.aheadBytes -= it->second.text.size();
    it = plan.ahead.erase(it);
  }
  for (auto& [archive, queue] : plan.linked) {
    while (!queue.empty() && queue.front().stage < stage) queue.pop_front();
    if (queue.empty() || queue.front().stage != stage) continue;
    ZipReader zip;
    zip.open(db_.DatabaseFile(queue.front().row.fileName));
    while (!queue.empty() && (queue.front().stage == stage || plan.aheadBytes < kReadAheadBytes)) {
      BuildPlan::Linked& next = queue.front();
      std::string text = ExtractTextEntry(zip, next.row);
      const size_t bytes = text.size();
      if (plan.ahead.emplace(next.docId, BuildPlan::Ahead{std::move(text), next.stage}).second) plan.aheadBytes += bytes;
      queue.pop_front();
    }
  }
}

void WordDictionary::IndexArchiveTexts(int stage, const std::string& archiveName, DbProgress& progress) {
  progress.SetLabel(3, archiveName);
  std::unique_ptr<BuildPlan> own;  // a plan of this archive alone, outside UpdateDictionary
  if (!plan_) own = makePlan({archiveName});
  BuildPlan& plan = plan_ ? *plan_ : *own;
  const auto at = std::find(plan.archives.begin(), plan.archives.end(), archiveName);
  if (at == plan.archives.end()) throw DictionaryError(archiveName + ": not in the plan of this update");
  const size_t index = size_t(at - plan.archives.begin());
  if (stage == Text) readLinkedTexts(plan, index);

  MemTable& ht = db_.HT;
  Builder build(*this, stage);
  OwnArchive texts(db_);
  std::string text;
  int n = 0;
  for (const uint32_t slot : plan.slots[index]) {
    ++n;
    const std::vector<Value>& values = ht.recordValues(slot);
    const int32_t docId = isNull(values[HTDocId]) ? 0 : std::get<int32_t>(values[HTDocId]);
    if (docId > kMaxDocumentId) {
      // WTDOCCODE has five digits: such a document stays out of both dictionaries, and the
      // user is told once the build is over.
      if (stage == Text) skippedIds_.push_back(docId);
    } else {
      build.beginDocument(docId);
      if (stage == Title) {
        if (!isNull(values[HTDocName])) build.cut(std::get<std::string>(values[HTDocName]));
      } else if (auto ahead = plan.ahead.find(docId); ahead != plan.ahead.end() && ahead->second.stage == index) {
        ForEachBodyLine(ahead->second.text, [&](std::string_view line) { build.cut(line); });
        plan.aheadBytes -= ahead->second.text.size();
        plan.ahead.erase(ahead);
      } else if (const std::optional<DocumentRow> row = db_.FindDocumentRow(docId)) {
        text = texts.text(*row);
        ForEachBodyLine(text, [&](std::string_view line) { build.cut(line); });
      }
    }
    progress.SetLabel(4, std::to_string(n));
    progress.SetLabel(5, std::to_string(progress.Processed() + n));
    progress.ProcessMessages();
  }
  progress.AddProcessed(n);
  if (stage == Text) commitArchive(archiveName);
}

void WordDictionary::commitArchive(const std::string& archiveName) {
  // The rows of both stages reach the files before the register names the archive; the
  // index pages follow at the end of the whole update. A run stopped in between leaves rows
  // of an unregistered archive, which the next run drops (dropUnregisteredLinks).
  for (DbfTable* table : {&TitleWords, &TitleLinks, &TextWords, &TextLinks}) table->flushRecords();
  RegisterIndexedArchive(archiveName);
}

void WordDictionary::flushTables(bool quiet) {
  for (DbfTable* table : {&TitleWords, &TitleLinks, &TextWords, &TextLinks}) {
    if (!table->isOpen()) continue;
    if (!quiet) {
      table->flush();
      continue;
    }
    try {
      table->flush();
    } catch (const std::exception&) {
      // Dropped: this runs on the way out through an earlier error, which is the one to report;
      // an index that could not be written is marked for a rebuild at the next attach.
    }
  }
}

void WordDictionary::dropUnregisteredLinks() {
  if (TitleLinks.isOpen() && TextLinks.isOpen()) return;  // written by this process: nothing left behind
  const auto registerPath = file("vltdlex.wdc");
  std::vector<std::string> registered;
  if (std::filesystem::exists(registerPath)) {
    DbfTable reg;
    reg.open(registerPath, DbfOpenOptions{.readOnly = true});
    for (bool more = reg.first(); more; more = reg.next()) registered.push_back(reg.getString("WTFILENAME"));
  }
  // The documents of the archives the register does not list.
  std::unordered_set<int32_t> unregistered;
  MemTable& ht = db_.HT;
  for (ht.first(); !ht.eof(); ht.next()) {
    const std::string archive = ht.asString(HTFileName);
    if (std::none_of(registered.begin(), registered.end(),
                     [&](const std::string& name) { return equalsNoCase(name, archive); }))
      unregistered.insert(ht.asInteger(HTDocId));
  }
  if (unregistered.empty()) return;

  for (DbfTable* open : {&TitleLinks, &TextLinks}) {
    // A table this process holds open was written by this process, never left behind.
    const auto path = file(open == &TitleLinks ? "vltdlex.hdl" : "vltdlex.wdl");
    if (open->isOpen() || !std::filesystem::exists(path)) continue;
    DbfTable links;
    links.open(path);
    const int docField = links.fieldIndex("WTDOCCODE");
    if (docField < 0) throw DictionaryError(path.string() + ": no field WTDOCCODE");
    // Walks back from the end in blocks (the file is read forwards within a block).
    uint32_t keep = links.recordCount();
    std::vector<uint32_t> recnos;
    std::string docs;
    const size_t width = size_t(links.field(docField).width);
    bool done = false;
    while (keep > 0 && !done) {
      const uint32_t from = keep > 4096 ? keep - 4096 + 1 : 1;
      recnos.clear();
      for (uint32_t r = from; r <= keep; ++r) recnos.push_back(r);
      docs.clear();
      links.readField(recnos, docField, docs);
      for (size_t i = recnos.size(); i-- > 0;) {
        const std::string_view field(docs.data() + i * width, width);
        int32_t doc = 0;
        std::string_view digits = field;
        while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), doc);
        if (digits.empty() || ec != std::errc() || !unregistered.contains(doc)) {
          done = true;
          break;
        }
        --keep;
      }
    }
    links.truncateRecords(keep);
    links.close();
  }
}

// ---------------------------------------------------------------------------------------------
// The update path

int WordDictionary::ApplyDictionaryUpdate(int stage, const std::string& archiveName, DbProgress& progress) {
  auto [words, links] = tables(stage);
  try {
    progress.SetLabel(2, cp("Обработано записей:"));
    progress.SetLabel(6, cp("Всего записей:"));
    progress.SetLabel(3, archiveName);

    MemTable& wordRows = data_.WORDS;
    MemTable& linkRows = data_.LINKS;
    for (MemTable* t : {&wordRows, &linkRows}) {
      t->open();
      t->emptyTable();
      t->setIndex("");
    }
    ZipReader& zip = db_.Unzip();
    const auto load = [&](MemTable& table, const char* entry) {
      const int index = zip.find(entry);
      if (index >= 0) LoadTableStream(table, zip.extract(index), entry);
    };
    load(wordRows, stage == Title ? "update.hdb" : "update.wdb");
    load(linkRows, stage == Title ? "update.hdl" : "update.wdl");

    // Codes are checked against the words in memory: a look-up on IDX_WCODE would make the
    // index take every key appended so far.
    WordCodes& known = codes(stage);
    for (wordRows.first(); !wordRows.eof(); wordRows.next()) {
      const int32_t code = wordRows.asInteger(WTCODE);
      const std::string word = wordRows.asString(WTWORD);
      std::string_view storedWord;
      bool found = known.word(code, storedWord);
      if (!found && (code < 0 || code > 999999)) {
        // Codes the memory does not hold by number (never a code of ours): the tag decides.
        words.setOrder("IDX_WCODE");
        found = words.seekNumber(code);
        if (found) storedWord = words.rawField(words.fieldIndex("WTWORD"));
      }
      std::string stored(storedWord);
      if (found && words.translates()) stored = words.fromStored(stored);
      while (!stored.empty() && stored.back() == ' ') stored.pop_back();
      if (found) {
        if (stored != word) {
          words.flushRecords();
          progress.notices().Warn(
              {cp("Поиск документов"),
               "C" + cp("истеме не удается установить словарь для данного обновления. "
                        "Рекомендуется действовать согласно рекомендациям, указанным ниже, или "
                        "проконсультироваться со службой поддержки."),
               cp("Не удается установить обновление словаря!"),
               cp("Системе не удается обновить словарь из-за отсутсвия или некорректной "
                  "установки некоторых обновлений. Вы можете продолжить работу с ИС "
                  "\"[Вельт] Лексория\", однако контекстный поиск для документов данного "
                  "обновления будет невозможен. Настоятельно рекомендуется установить полную "
                  "последнюю версию базы данных с CD-ROM или переустановить имеющуюся базу с "
                  "CD-ROM, а затем установить все выпущенные обновления.")});
          return 0;
        }
      } else {
        words.setOrder("");
        words.append();
        words.setInt(WTCODE, code);
        words.setString(WTWORD, word);
        words.post();
        std::string added = words.getString(WTWORD);  // as stored: cut to the width
        known.add(added, code);
      }
    }

    progress.SetLabel(5, std::to_string(linkRows.totalRecordCount()));
    progress.ProcessMessages();
    int appended = 0;
    links.setOrder("");
    for (linkRows.first(); !linkRows.eof(); linkRows.next()) {
      links.append();
      links.setInt(WTDOCCODE, linkRows.asInteger(WTDOCCODE));
      links.setInt(WTWORDCODE, linkRows.asInteger(WTWORDCODE));
      links.post();
      if (++appended % 47 == 0) {
        progress.SetLabel(4, std::to_string(appended));
        progress.ProcessMessages();
      }
    }
    if (stage == Text) commitArchive(archiveName);
  } catch (const std::exception& error) {
    progress.notices().Tell(cp("Ошибка при обновлении словаря!\r\nСообщение: ") + errorText(error) + ".",
                            MsgIcon::Error);
  }
  return 0;
}

void WordDictionary::MergeLinkIndexUpdate(int entryIndex) {
  const ZipReader& zip = db_.Unzip();
  data_.DocLinks().MergeUpdate(db_.DatabasePath, zip.extract(entryIndex), zip.name(entryIndex));
}

// ---------------------------------------------------------------------------------------------
// The whole update

void WordDictionary::UpdateDictionary(DbProgress& progress) {
  titleCodes_.clear();
  textCodes_.clear();
  titleLoaded_ = textLoaded_ = false;
  lastLinked_.clear();
  documentOrdinal_ = 0;
  skippedIds_.clear();
  try {
    // A read-only dictionary of an earlier load is given up: this load tries for the writable
    // tables again, and reads them only if they are still held (dictshare.h).
    if (DictionaryIsShared(*this)) CloseDictionary(*this);
    try {
      dropUnregisteredLinks();
      OpenTitleDictionary(progress);
      OpenTextDictionary(progress);
    } catch (const DbfLockedError&) {
      OpenSharedDictionary(
          *this, [this](const char* name) { return file(name); }, progress.notices());
      return;
    }

    int titleTotal = 0, textTotal = 0;
    std::vector<std::string> archives;
    ListUnindexedArchives(archives);
    // Held until the last archive below is registered and its tables flushed, so that a
    // workstation reading meanwhile can tell its user the dictionary is still growing. Only a
    // holder of the tables takes it, and this program holds them alone: it cannot be taken.
    DictionaryBuildLock building;
    if (!archives.empty()) building.acquire(file("vltdlex.wdc"));
    plan_ = makePlan(archives);
    size_t planned = 0;
    for (const std::vector<uint32_t>& slots : plan_->slots) planned += slots.size();
    progress.SetTotal(int(planned));
    for (const std::string& archive : archives) {
      ZipReader& zip = db_.Unzip();
      zip.open(db_.DatabaseFile(archive));
      bool updateArchive = false;
      for (int i = zip.count(); i-- > 0;) {
        if (equalsNoCase(zip.name(i), "update.ldx")) MergeLinkIndexUpdate(i);
        if (equalsNoCase(zip.name(i), "update.wdl")) updateArchive = true;
      }

      const auto runStage = [&](int stage, int& total, const char* updating, const char* building) {
        progress.SetProcessed(total);
        progress.SetStage(cp(updateArchive ? updating : building));
        progress.ShowGaugePanel(false);
        progress.SetLabel(3, "-");
        progress.SetLabel(4, "0");
        progress.SetLabel(5, std::to_string(progress.Processed()));
        if (updateArchive) ApplyDictionaryUpdate(stage, archive, progress);
        else IndexArchiveTexts(stage, archive, progress);
        progress.SetLabel(2, cp("Обработано записей:"));
        progress.SetLabel(6, cp("Всего записей:"));
        total = progress.Processed();
      };
      runStage(Title, titleTotal, "Обновление индекса", "Построение индекса");
      runStage(Text, textTotal, "Обновление словаря", "Построение словаря");
    }
    // The index pages of everything appended above, once.
    flushTables(false);
    progress.SetTotal(0);
  } catch (const std::exception& error) {
    progress.SetTotal(0);
    flushTables(true);
    titleCodes_.clear();
    textCodes_.clear();
    lastLinked_ = {};
    plan_.reset();
    if (dynamic_cast<const DictionaryError*>(&error)) throw;
    throw DictionaryError(errorText(error));
  }
  // The build's memory is given back; the search reads the tables.
  titleCodes_.clear();
  textCodes_.clear();
  titleLoaded_ = textLoaded_ = false;
  lastLinked_ = {};
  plan_.reset();
  if (!skippedIds_.empty()) {
    std::string ids;
    for (size_t i = 0; i < skippedIds_.size() && i < kSkippedShown; ++i) ids += (i ? ", " : "") + std::to_string(skippedIds_[i]);
    if (skippedIds_.size() > kSkippedShown) ids += ", ...";
    progress.notices().Tell(cp("Документы с номерами больше 99999 не внесены в словарь (") +
                                std::to_string(skippedIds_.size()) + "): " + ids,
                            MsgIcon::Warning);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading
//
// The readers keep out of the tables' own navigation: the build, the update script and a
// reader in another window all move the tables' cursors, and a reader that set an order or a
// range would leave it to whoever came next. So the tags are walked with cursors of their own
// and records are read by number.

namespace {

const CdxIndex& indexWithTag(const DbfTable& table, std::string_view tag) {
  for (size_t i = 0; i < table.indexCount(); ++i)
    if (table.index(i).hasTag(tag)) return table.index(i);
  throw DictionaryError(table.path().string() + ": the table has no index tag " + std::string(tag));
}

// The stored bytes of a numeric field read as the table reads them: blank is 0, then a whole
// number, then a decimal rounded to the nearest whole. Throws DictionaryError on anything else.
int64_t storedNumber(const DbfTable& table, int field, uint32_t recno, std::string_view raw) {
  if (const std::optional<int64_t> v = StoredDigits(raw)) return *v;  // the usual case
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == '\0')) ++b;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
  const std::string text(raw.substr(b, e - b));
  if (text.empty()) return 0;
  char* stop = nullptr;
  errno = 0;
  const long long whole = std::strtoll(text.c_str(), &stop, 10);
  if (errno == 0 && stop == text.c_str() + text.size()) return whole;
  const bool decimal = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  });
  if (decimal) {
    const double d = std::strtod(text.c_str(), &stop);
    if (stop == text.c_str() + text.size() && std::isfinite(d) && std::fabs(d) < 9.2e18) return std::llround(d);
  }
  throw DictionaryError(table.path().string() + ": record " + std::to_string(recno) + ": " +
                        table.field(field).name + " '" + text + "' is not a number");
}

// The numbers of `field` in these records, in their order: read in slices, so that the bytes
// held stay small whatever the number of records.
template <class Fn>
void forEachNumber(const DbfTable& table, int field, std::span<const uint32_t> records, Fn&& fn) {
  const size_t width = static_cast<size_t>(table.field(field).width);
  constexpr size_t kSlice = 16384;
  std::string stored;
  for (size_t from = 0; from < records.size(); from += kSlice) {
    const std::span<const uint32_t> slice = records.subspan(from, std::min(kSlice, records.size() - from));
    stored.clear();
    table.readField(slice, field, stored);
    for (size_t k = 0; k < slice.size(); ++k)
      fn(storedNumber(table, field, slice[k], std::string_view(stored).substr(k * width, width)));
  }
}

void dropMissingRecords(const DbfTable& table, std::vector<uint32_t>& records) {
  const uint32_t count = table.recordCount();
  records.erase(std::remove_if(records.begin(), records.end(), [&](uint32_t r) { return r < 1 || r > count; }),
                records.end());
}

}  // namespace

std::vector<uint32_t> WordDictionary::wordRecords(DbfTable& words, std::string_view prefix) {
  std::string key = upperCase(prefix);
  if (key.size() > kWordLength) key.resize(kWordLength);
  key = words.toStored(key);
  CdxCursor cursor(indexWithTag(words, "IDX_WNAME"), "IDX_WNAME");
  std::vector<uint32_t> records;
  const bool at = key.empty() ? cursor.first() : cursor.seek(key);
  if (at && cursor.key().compare(0, key.size(), key) == 0) cursor.takeRun(records, key.size());
  dropMissingRecords(words, records);
  return records;
}

std::vector<uint32_t> WordDictionary::linkRecords(DbfTable& links, std::span<const int64_t> codes) {
  std::vector<uint32_t> records;
  if (codes.empty()) return records;
  const CdxIndex& index = indexWithTag(links, "IDX_LWC");
  // One pass in key order (a negative code's key sorts after the small positive ones): a key
  // whose entries follow the last run at once is reached by stepping on, without a descent.
  std::vector<std::string> keys;
  keys.reserve(codes.size());
  for (const int64_t code : codes) keys.push_back(index.numberKey("IDX_LWC", code));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  CdxCursor cursor(index, "IDX_LWC");
  for (const std::string& key : keys) {
    if (!cursor.valid() || cursor.key() < key)
      if (!cursor.seek(key)) break;
    if (cursor.key() == key) cursor.takeRun(records);
  }
  dropMissingRecords(links, records);
  return records;
}

template <class Fn>
void WordDictionary::forEachDocument(int stage, const std::vector<uint32_t>& records, Fn&& fn) {
  DbfTable& links = tables(stage).links;
  LinkOwners& owners = stage == Title ? TitleOwners : TextOwners;
  if (!owners.Refresh(links, WTDOCCODE)) {
    forEachNumber(links, WTDOCCODE, records, fn);
    return;
  }
  std::string record;
  for (const uint32_t r : records) {
    if (const std::optional<int64_t> x = owners.DocumentOf(r)) {
      fn(*x);
    } else {  // bytes the runs leave to the table's own reading
      links.readRecord(r, record);
      const DbfField& f = links.field(WTDOCCODE);
      fn(storedNumber(links, WTDOCCODE, r, std::string_view(record).substr(size_t(f.offset), size_t(f.width))));
    }
  }
}

bool WordDictionary::IsOpen(int stage) const {
  return stage == Title ? TitleWords.isOpen() && TitleLinks.isOpen() : TextWords.isOpen() && TextLinks.isOpen();
}

std::vector<std::pair<int32_t, std::string>> WordDictionary::WordsWithPrefix(int stage, std::string_view prefix) {
  DbfTable& words = tables(stage).words;
  const std::vector<uint32_t> records = wordRecords(words, prefix);
  std::vector<std::pair<int32_t, std::string>> found;
  found.reserve(records.size());
  forEachNumber(words, WTCODE, records,
                [&](int64_t code) { found.emplace_back(static_cast<int32_t>(code), std::string()); });
  const size_t width = static_cast<size_t>(words.field(WTWORD).width);
  std::string stored;
  words.readField(records, WTWORD, stored);
  for (size_t k = 0; k < records.size(); ++k) {
    std::string_view word = std::string_view(stored).substr(k * width, width);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\0')) word.remove_suffix(1);
    found[k].second = words.fromStored(word);
  }
  return found;
}

std::vector<int64_t> WordDictionary::CodesWithPrefix(int stage, std::string_view prefix) {
  DbfTable& words = tables(stage).words;
  std::vector<int64_t> codes;
  const std::vector<uint32_t> records = wordRecords(words, prefix);
  codes.reserve(records.size());
  forEachNumber(words, WTCODE, records, [&](int64_t code) { codes.push_back(code); });
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

bool WordDictionary::CodeOfWord(int stage, std::string_view word, int64_t& code) {
  if (word.empty()) return false;
  DbfTable& words = tables(stage).words;
  std::string key = upperCase(word);
  if (key.size() > kWordLength) key.resize(kWordLength);
  key = words.toStored(key);
  CdxCursor cursor(indexWithTag(words, "IDX_WNAME"), "IDX_WNAME");
  key.resize(static_cast<size_t>(cursor.keyLength()), ' ');
  std::vector<uint32_t> records;
  if (cursor.seek(key) && cursor.key() == key) cursor.takeRun(records);
  dropMissingRecords(words, records);
  if (records.empty()) return false;
  // The first entry of the word, as the unique tag keeps it.
  forEachNumber(words, WTCODE, std::span<const uint32_t>(records.data(), 1), [&](int64_t c) { code = c; });
  return true;
}

void WordDictionary::MarkDocuments(int stage, std::span<const int64_t> codes, std::vector<uint8_t>& marked) {
  const std::vector<uint32_t> records = linkRecords(tables(stage).links, codes);
  const uint64_t end = marked.size();
  forEachDocument(stage, records, [&](int64_t x) {
    if (x >= 1 && static_cast<uint64_t>(x) < end) marked[static_cast<size_t>(x)] = 1;
  });
}

std::vector<int32_t> WordDictionary::DocumentsOfCodes(int stage, std::span<const int64_t> codes) {
  const std::vector<uint32_t> records = linkRecords(tables(stage).links, codes);
  std::vector<int32_t> docs;
  docs.reserve(records.size());
  forEachDocument(stage, records, [&](int64_t x) { docs.push_back(static_cast<int32_t>(x)); });
  if (docs.empty()) return docs;
  // Documents are few beside the links of a common prefix: one bit each instead of a sort of
  // every link, as long as the ids lie close enough together.
  const auto [low, high] = std::minmax_element(docs.begin(), docs.end());
  const int64_t from = *low, span = int64_t(*high) - int64_t(*low) + 1;
  if (span <= int64_t(docs.size()) * 64) {
    std::vector<uint64_t> bits(size_t(span + 63) / 64, 0);
    for (const int32_t x : docs) bits[size_t(x - from) / 64] |= uint64_t(1) << (size_t(x - from) % 64);
    docs.clear();
    for (size_t w = 0; w < bits.size(); ++w)
      for (uint64_t b = bits[w]; b != 0; b &= b - 1)
        docs.push_back(static_cast<int32_t>(from + int64_t(w * 64) + std::countr_zero(b)));
    return docs;
  }
  std::sort(docs.begin(), docs.end());
  docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
  return docs;
}

std::vector<int32_t> WordDictionary::DocumentsWithPrefix(int stage, std::string_view prefix) {
  const std::vector<int64_t> codes = CodesWithPrefix(stage, prefix);
  return DocumentsOfCodes(stage, codes);
}

std::vector<int32_t> WordDictionary::DocumentsOfWord(int stage, std::string_view word) {
  int64_t code = 0;
  if (!CodeOfWord(stage, word, code)) return {};
  return DocumentsOfCodes(stage, std::span<const int64_t>(&code, 1));
}

}  // namespace lex
