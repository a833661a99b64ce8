#include "database/documentdb.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "database/idfiles.h"
#include "database/progress.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"

namespace lex {

namespace {

const std::string kBaseArchive = "DOC001.CDA";

// The platform rounds halves to even; gauge positions follow it.
int roundGauge(double value) { return static_cast<int>(std::nearbyint(value)); }

// The value of a header line: without "</X:" in front and "/>" behind.
std::string headerValue(const std::vector<std::string>& lines, size_t k) {
  if (k >= lines.size()) return {};
  const std::string& s = lines[k];
  if (s.size() <= 6) return {};
  return s.substr(4, s.size() - 6);
}
size_t lineLength(const std::vector<std::string>& lines, size_t k) {
  return k < lines.size() ? lines[k].size() : 0;
}

std::string formatEntryLabel(const std::string& archive, const std::string& entry) {
  return archive + " [" + entry + "]";
}

}  // namespace

int32_t ParseInteger(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  int32_t value = 0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (!t.empty() && t.front() == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (t.empty() || ec != std::errc() || ptr != last)
    throw DocumentError("'" + std::string(text) + cp("' не является целым числом"));
  return value;
}

namespace {

// The first CR or LF in [p, end), or end. Eight bytes at a time: a byte equal to CR (LF)
// becomes zero in w ^ CR (w ^ LF), and the usual zero-byte test flags it; a flag may also
// appear above a true zero, never below one, so the lowest flag of either test is the first
// line break (on a little-endian machine: elsewhere byte by byte). Documents are megabytes of
// text with a break every few dozen bytes.
const char* findLineBreak(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  constexpr uint64_t kCr = kOnes * '\r';
  constexpr uint64_t kLf = kOnes * '\n';
  while (std::endian::native == std::endian::little && end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t a = w ^ kCr;
    const uint64_t b = w ^ kLf;
    const uint64_t flags = ((a - kOnes) & ~a & kHighs) | ((b - kOnes) & ~b & kHighs);
    if (flags != 0) return p + (std::countr_zero(flags) >> 3);
    p += 8;
  }
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text, size_t maxLines) {
  std::vector<std::string> lines;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && lines.size() < maxLines) {
    const char* brk = findLineBreak(p, end);
    lines.emplace_back(p, static_cast<size_t>(brk - p));
    if (brk == end) break;
    p = brk + 1;
    if (*brk == '\r' && p < end && *p == '\n') ++p;
  }
  return lines;
}

DocumentDatabase::DocumentDatabase(DataModule& dataModule)
    : HT("HT", HTFields(), /*caseInsensitiveFilter=*/true),
      OT("OT", OTFields()),
      TT("TT", TTFields()),
      FQTS("FQTS", FQTSFields()),
      FQT("FQT", FQTFields()),
      FIT("FIT", FITFields()),
      Dictionary(*this, dataModule),
      data_(dataModule) {
  UpdateDictionary = [this](DbProgress& progress) { Dictionary.UpdateDictionary(progress); };
}

std::filesystem::path DocumentDatabase::DatabaseFile(std::string_view name) const {
  return resolvePath(DatabasePath, name);  // resolvePath converts the Windows-1251 name itself
}

std::string DocumentDatabase::ArchiveBaseName(std::string_view archiveName) {
  return std::string(archiveName.substr(0, archiveName.size() >= 4 ? archiveName.size() - 4 : 0));
}

void DocumentDatabase::ListArchives(std::vector<std::string>& list) const {
  // The listing's names are Windows-1251 already. A name holding a separator (one file name
  // on this system) would be resolved out of the folder: it is no archive of this database.
  for (const std::string& name : listFiles(DatabasePath, "*.cda"))
    if (isPlainFileName(name)) list.push_back(upperCase(name));
}

IniFile DocumentDatabase::OpenDataIni() const { return IniFile(DatabaseFile("data.ini")); }

// ---------------------------------------------------------------------------------------------
// Loading the header tables

void DocumentDatabase::openDocumentTable() {
  HT.open();
  HT.emptyTable();
  if (HT.indexCount() == 0) {
    IndexOptions primary;
    primary.primary = true;
    HT.addIndex("IDX_DOC_CODE", "HTDocId", primary);
  }
  HT.setIndex("IDX_DOC_CODE");
}

void DocumentDatabase::dropRegisteredHeaderFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!data_.IsRegistered(name)) continue;
    for (const char* ext : {".cdh", ".cdl", ".cdu"}) removeFile(DatabaseFile(ArchiveBaseName(name) + ext));
  }
}

void DocumentDatabase::openHeaderTables() {
  auto prepare = [](MemTable& table, const char* indexName, const char* fields, IndexOptions options,
                    const char* secondName = nullptr, const char* secondFields = nullptr,
                    IndexOptions secondOptions = {}) {
    table.open();
    table.emptyTable();
    if (indexName && table.indexCount() == 0) {
      table.addIndex(indexName, fields, options);
      if (secondName) table.addIndex(secondName, secondFields, secondOptions);
    }
    table.setIndex(indexName ? indexName : "");
  };
  IndexOptions primary;
  primary.primary = true;
  IndexOptions unique;
  unique.unique = true;
  prepare(OT, "IDX_OWNER_CODE", "OTCode", primary, "IDX_OWNER_NAME", "OTName", unique);
  prepare(TT, "IDX_TYPE_CODE", "TTCode", primary, "IDX_TYPE_NAME", "TTName", unique);
  prepare(FQT, "IDX_QT_CODE", "FQTCode;FQTDocId", primary);
  prepare(FQTS, "IDX_QTS_CODE", "FQTSCode", primary, "IDX_QTS_NAME", "FQTSName", unique);
  prepare(FIT, nullptr, nullptr, {});
}

// Loads one lookup table; a missing or unreadable file clears `complete`.
static void loadLookup(MemTable& table, const std::filesystem::path& file, bool& complete) {
  if (!std::filesystem::exists(file)) {
    complete = false;
    return;
  }
  try {
    LoadTableFile(table, file);
  } catch (const std::exception&) {
    // Dropped on purpose: an unreadable lookup file is rebuilt with every header file, which
    // is the whole answer to it.
    complete = false;
  }
}

void DocumentDatabase::loadLookups(bool& lookupsComplete, DbProgress& progress) {
  loadLookup(TT, DatabaseFile("vltdlex.cdm"), lookupsComplete);
  // Types without a name cannot be chosen anywhere; the scan gives them no documents.
  TT.setFiltered(false);
  for (TT.first(); !TT.eof();) {
    if (TT.asString(TTName).empty()) TT.remove();
    else TT.next();
  }
  progress.SetGauge(8);
  loadLookup(OT, DatabaseFile("vltdlex.cdo"), lookupsComplete);
  progress.SetGauge(10);
  loadLookup(FQTS, DatabaseFile("vltdlex.cdq"), lookupsComplete);
  progress.SetGauge(15);
}

bool DocumentDatabase::rebuildHeaderFiles(const std::vector<std::string>& names, bool lookupsComplete,
                                          DbProgress& progress) {
  const auto exists = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
  };
  const auto anyHeaderMissing = [&](const std::string& name) {
    const std::string base = ArchiveBaseName(name);
    return !exists(DatabaseFile(base + ".cdl")) || !exists(DatabaseFile(base + ".cdh")) ||
           !exists(DatabaseFile(base + ".cdu"));
  };
  bool rebuilt = false;
  if (lookupsComplete) {
    for (const std::string& name : names) {
      if (name == kBaseArchive && anyHeaderMissing(name)) {
        CreateHeaderFiles(name, progress);
        rebuilt = true;
      }
      if (data_.IsRegistered(name)) continue;
      if (anyHeaderMissing(name)) {
        CreateHeaderFiles(name, progress);
        rebuilt = true;
      }
    }
  } else {
    progress.ProcessMessages();
    for (const std::string& name : names) {
      CreateHeaderFiles(name, progress);
      rebuilt = true;
    }
  }
  return rebuilt;
}

void DocumentDatabase::saveLookups(DbProgress& progress) {
  SaveTableFile(TT, DatabaseFile("vltdlex.cdm"));
  progress.SetGauge(28);
  SaveTableFile(FQTS, DatabaseFile("vltdlex.cdq"));
  progress.SetGauge(32);
  SaveTableFile(OT, DatabaseFile("vltdlex.cdo"));
  progress.SetGauge(38);
}

void DocumentDatabase::loadHeaderFiles(std::vector<std::string> names, DbProgress& progress) {
  FQT.emptyTable();
  FIT.emptyTable();
  HT.emptyTable();
  progress.SetGauge(40);

  for (size_t i = names.size(); i-- > 0;) {
    if (names[i] != kBaseArchive && data_.IsRegistered(names[i])) names.erase(names.begin() + i);
  }

  const double n = static_cast<double>(names.size());
  const auto load = [](MemTable& table, const std::filesystem::path& file) {
    try {
      LoadTableFile(table, file);
    } catch (const std::exception& error) {
      throw HeaderLoadError(errorText(error), file);
    }
  };
  for (size_t t = 0; t < names.size(); ++t) {
    const std::string base = ArchiveBaseName(names[t]);
    load(HT, DatabaseFile(base + ".cdh"));
    progress.SetGauge(roundGauge(50 + t * 50 / n));
    load(FQT, DatabaseFile(base + ".cdl"));
    progress.SetGauge(roundGauge(50 + (t + 0.4) * 50 / n));
    load(FIT, DatabaseFile(base + ".cdu"));
    progress.SetGauge(roundGauge(50 + (t + 0.8) * 50 / n));
  }
}

void DocumentDatabase::Unload() {
  for (MemTable* table : {&HT, &OT, &TT, &FQTS, &FQT, &FIT})
    if (table->active()) table->close();
  HeadersLoaded = false;
}

void DocumentDatabase::LoadHeaderTables(DbProgress& progress) {
  if (HeadersLoaded) throw std::logic_error("the header tables are loaded once per database");
  HeadersLoaded = true;
  rebuilt_ = false;
  try {
    progress.SetGauge(2);
    openDocumentTable();
    progress.SetGauge(4);

    std::vector<std::string> names;
    ListArchives(names);
    data_.OpenArchiveRegister(DatabasePath);
    data_.DBFT.setIndex("IDX_0");
    dropRegisteredHeaderFiles(names);

    openHeaderTables();
    bool lookupsComplete = true;
    loadLookups(lookupsComplete, progress);
    rebuilt_ = rebuildHeaderFiles(names, lookupsComplete, progress);

    progress.SetStage(cp("Загрузка заголовков"));
    progress.ShowGaugePanel(true);
    progress.ProcessMessages();
    progress.SetGauge(25);
    if (rebuilt_) saveLookups(progress);

    loadHeaderFiles(std::move(names), progress);

    OT.setIndex("IDX_OWNER_NAME");
    TT.setIndex("IDX_TYPE_NAME");
    FQTS.setIndex("IDX_QTS_NAME");
  } catch (const HeaderLoadError&) {
    throw;
  } catch (const std::exception& error) {
    throw HeaderLoadError(errorText(error), {});
  }
}

void DocumentDatabase::FinishLoad(DbProgress& progress) {
  if (data_.DBFT.active()) data_.DBFT.setIndex("");
  if (rebuilt_ && WriteVersionFile) WriteVersionFile();
  if (UpdateDictionary) UpdateDictionary(progress);
}

// ---------------------------------------------------------------------------------------------
// Rebuilding the header files of one archive

void DocumentDatabase::CreateHeaderFiles(const std::string& archiveName, DbProgress& progress) {
  HT.emptyTable();
  FQT.emptyTable();
  progress.SetStage(cp("Создание заголовочных файлов"));
  progress.ShowGaugePanel(false);
  progress.ProcessMessages();

  ScanArchive(archiveName, progress);

  FIT.emptyTable();
  const std::string base = ArchiveBaseName(archiveName);
  // The document themes of an archive come only with the delivered ".cdl"; the scan cannot
  // recreate them, so an existing file is kept and only a missing one is written (empty).
  const std::filesystem::path themesFile = DatabaseFile(base + ".cdl");
  if (!std::filesystem::exists(themesFile)) SaveTableFile(FQT, themesFile);
  SaveTableFile(HT, DatabaseFile(base + ".cdh"));

  // One entry date per document, today's date without time.
  const TDateTime entered = today();
  std::set<int32_t> dated;
  for (HT.first(); !HT.eof(); HT.next()) {
    const int32_t id = HT.asInteger(HTDocId);
    if (!dated.insert(id).second) continue;
    std::vector<Value> row(FITFields().size());
    row[FITDocCode] = Value{id};
    row[FITDocDate] = Value{entered};
    FIT.appendRecord(std::move(row));
  }
  SaveTableFile(FIT, DatabaseFile(base + ".cdu"));
}

// Appends document ids to the id files of folders "docs" and "themes". The ids of one archive
// are gathered per file and written when the scan ends (also when it ends with an error), in
// the order they were added, so each file is opened once per archive instead of once per id.
class DocumentDatabase::IdFileWriter {
 public:
  explicit IdFileWriter(const DocumentDatabase& db) : db_(db) {}
  ~IdFileWriter() { flush(); }

  void append(std::string_view folder, const std::string& fileName, int32_t docId) {
    std::string& bytes = pending_[std::string(folder) + "/" + fileName];
    const uint32_t v = static_cast<uint32_t>(docId);
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>(static_cast<uint8_t>(v >> (8 * k)));
  }

  void flush() {
    for (const auto& [relative, bytes] : pending_) {
      try {
        appendToFile(db_.DatabaseFile(relative), bytes);
      } catch (const std::exception&) {
        // An id file that cannot be written is skipped; the search then misses these ids.
      }
    }
    pending_.clear();
  }

 private:
  const DocumentDatabase& db_;
  std::map<std::string, std::string> pending_;  // "folder/name" -> ids to append, 4 bytes each
};

// What the scan of one archive reads once and uses for every document.
struct DocumentDatabase::ScanContext {
  std::string archiveName;  // upper case, as HTFileName stores it
  IdFileNames names;        // the id files of kinds and themes
  IdFileWriter idFiles;     // ids gathered for the id files
};

std::optional<std::vector<std::string>> DocumentDatabase::readHeaderLines(int entry) {
  std::vector<std::string> lines = SplitLines(unzip_.extract(entry), 13);
  if (lines.empty() || lines[0].compare(0, 4, "</I:") != 0) return std::nullopt;
  return lines;
}

int32_t DocumentDatabase::typeCode(const std::string& typeName) {
  if (!TT.locate("TTName", {Value{typeName}})) {
    TT.last();
    const int32_t code = TT.isEmpty() ? 1 : TT.asInteger(TTCode) + 1;
    std::vector<Value> row(TTFields().size());
    row[TTCode] = Value{code};
    row[TTName] = Value{typeName};
    TT.appendRecord(std::move(row));
    TT.findKey({Value{code}});
  }
  return TT.asInteger(TTCode);
}

int32_t DocumentDatabase::ownerCode(const std::string& ownerName) {
  if (!OT.locate("OTName", {Value{ownerName}})) {
    OT.last();
    const int32_t code = OT.isEmpty() ? 1 : OT.asInteger(OTCode) + 1;
    std::vector<Value> row(OTFields().size());
    row[OTCode] = Value{code};
    row[OTName] = Value{ownerName};
    OT.appendRecord(std::move(row));
    OT.findKey({Value{code}});
  }
  return OT.asInteger(OTCode);
}

std::vector<std::string> DocumentDatabase::appendHeaderRow(const std::vector<std::string>& lines,
                                                           ScanContext& scan) {
  static const std::string federal = cp("ФЕДЕРАЛЬНЫЙ");
  static const std::string law = cp("ЗАКОН");
  const int32_t docId = ParseInteger(headerValue(lines, 0));
  std::vector<std::string> themes;

  HT.append();
  try {
    HT.setValue(HTDocId, docId);
    if (lineLength(lines, 1) > 6) HT.setValue(HTDocName, headerValue(lines, 1));
    if (lineLength(lines, 2) > 6) HT.setValue(HTDocDate, strToDate(headerValue(lines, 2)));

    std::string typeName = lineLength(lines, 4) > 6 ? headerValue(lines, 4) : std::string();
    if (typeName == federal) typeName = law;
    if (!typeName.empty()) {
      scan.idFiles.append("docs", std::to_string(scan.names.KindFile(typeName)), docId);
      HT.setValue(HTDocType, typeCode(typeName));
    } else {
      // A document without a type name gets no type (code 0 names no type row).
      HT.setValue(HTDocType, 0);
    }

    HT.setValue(HTFileName, scan.archiveName);
    HT.setValue(HTOwner, ownerCode(headerValue(lines, 3)));

    HT.setValue(HTDopOtm, ParseInteger(headerValue(lines, 5)));
    if (lineLength(lines, 6) > 6) HT.setValue(HTDopFile, headerValue(lines, 6));
    if (lineLength(lines, 7) > 6) HT.setValue(HTUpNum, headerValue(lines, 7));
    if (lineLength(lines, 8) > 6) HT.setValue(HTUpDate, strToDate(headerValue(lines, 8)));
    if (lineLength(lines, 9) > 6) HT.setValue(HTOrderNum, headerValue(lines, 9));

    if (scan.names.FilesThemes()) {
      const std::string value = headerValue(lines, 10);
      size_t start = 0;
      while (start <= value.size()) {
        const size_t slash = value.find('/', start);
        const size_t end = slash == std::string::npos ? value.size() : slash;
        themes.push_back(value.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    }
    if (lineLength(lines, 11) > 6) HT.setValue(HTACtive, ParseInteger(headerValue(lines, 11)));
    if (lineLength(lines, 12) > 6) HT.setValue(HTLinked, ParseInteger(headerValue(lines, 12)));
    HT.post();
  } catch (...) {
    HT.cancel();  // never leave a half-filled row behind
    throw;
  }
  return themes;
}

void DocumentDatabase::appendThemeIds(int32_t docId, const std::vector<std::string>& themes, ScanContext& scan) {
  std::set<std::string, bool (*)(const std::string&, const std::string&)> themeFiles(
      [](const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; });
  for (const std::string& theme : themes) {
    std::string file = scan.names.ThemeFile(theme);
    if (!file.empty()) themeFiles.insert(std::move(file));
  }
  for (const std::string& file : themeFiles) scan.idFiles.append("themes", file, docId);
}

void DocumentDatabase::ScanArchive(const std::string& archiveName, DbProgress& progress) {
  ScanContext scan{archiveName, IdFileNames(*this), IdFileWriter(*this)};

  progress.SetLabel(3, archiveName);
  unzip_.open(DatabaseFile(archiveName));

  const int count = unzip_.count();
  for (int i = 0; i < count; ++i) {
    const std::string& entry = unzip_.name(i);
    if (entry.size() < 4 || upperCase(entry.substr(entry.size() - 4)) != ".CDT") continue;
    progress.SetLabel(3, formatEntryLabel(archiveName, entry));
    progress.ProcessMessages();
    const std::optional<std::vector<std::string>> lines = readHeaderLines(i);
    if (!lines) continue;
    const int32_t docId = ParseInteger(headerValue(*lines, 0));
    if (HT.findKey({Value{docId}})) continue;

    const std::vector<std::string> themes = appendHeaderRow(*lines, scan);
    progress.SetLabel(4, std::to_string(i));
    progress.SetLabel(5, std::to_string(progress.Processed() + i));
    progress.ProcessMessages();
    appendThemeIds(docId, themes, scan);
  }
  progress.AddProcessed(count);
}

// ---------------------------------------------------------------------------------------------
// Document texts

std::string DocumentDatabase::TextEntryName(int32_t docId) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08d.cdt", docId);
  return buffer;
}

std::optional<DocumentRow> DocumentDatabase::FindDocumentRow(int32_t docId) {
  // Looked up on IDX_DOC_CODE past any filter or range, without moving HT's cursor: the
  // dictionary build walks a filtered HT while it reads each document's text.
  if (!HT.hasIndex("IDX_DOC_CODE")) return std::nullopt;
  std::optional<uint32_t> slot = HT.lookupSlot("IDX_DOC_CODE", {Value{docId}});
  if (!slot) return std::nullopt;
  const Value& linkedValue = HT.recordValues(*slot)[HTLinked];
  const int32_t linked = isNull(linkedValue) ? 0 : std::get<int32_t>(linkedValue);
  if (linked >= 1) {
    slot = HT.lookupSlot("IDX_DOC_CODE", {Value{linked}});
    if (!slot) return std::nullopt;
  }
  const std::vector<Value>& values = HT.recordValues(*slot);
  const auto text = [&](HTField field) {
    const Value& v = values[field];
    return isNull(v) ? std::string() : std::get<std::string>(v);
  };
  DocumentRow row;
  row.docId = std::get<int32_t>(values[HTDocId]);
  row.docName = text(HTDocName);
  const Value& date = values[HTDocDate];
  row.docDate = isNull(date) ? 0 : std::get<TDateTime>(date);
  row.fileName = text(HTFileName);
  row.orderNum = text(HTOrderNum);
  // The archive name comes from a header file; anything but a plain name could make the
  // viewer open a file outside the database folder, so such a row has no text.
  if (!isPlainFileName(row.fileName)) return std::nullopt;
  return row;
}

std::string DocumentDatabase::ExtractDocumentText(const DocumentRow& row) {
  unzip_.open(DatabaseFile(row.fileName));
  return ExtractTextEntry(unzip_, row);
}

std::string ExtractTextEntry(const ZipReader& zip, const DocumentRow& row) {
  const std::string entry = DocumentDatabase::TextEntryName(row.docId);
  const int index = zip.find(entry);
  if (index < 0) throw DocumentError(cp("В архиве ") + row.fileName + cp(" нет файла ") + entry);
  return zip.extract(index);
}

std::string StripMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const size_t len = s.size();
  for (size_t i = 0; i < len;) {
    if (s[i] == '<' && i + 3 < len && s[i + 1] == '/' && (s[i + 3] == ':' || s[i + 2] == '/')) {
      const size_t close = s.find('>', i + 1);
      i = close == std::string_view::npos ? len : close + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

void DocumentDatabase::GetDocumentText(int32_t docId, std::vector<std::string>& lines) {
  lines.clear();
  // The lookups ignore HT's filter, so the caller's filter (the dictionary build restricts HT
  // to one archive) stays as it is; on every way out HT is on IDX_DOC_CODE with the
  // asked-for document current when the filter lets it be.
  struct Restore {
    MemTable& ht;
    int32_t docId;
    ~Restore() {
      ht.setIndex("IDX_DOC_CODE");
      ht.findKey({Value{docId}});
    }
  } restore{HT, docId};

  const std::optional<DocumentRow> row = FindDocumentRow(docId);
  if (!row) return;
  ForEachBodyLine(ExtractDocumentText(*row), [&](std::string_view line) { lines.emplace_back(line); });
}

void ForEachBodyLine(std::string_view text, const std::function<void(std::string_view line)>& fn) {
  constexpr size_t kHeaderLines = 14;
  size_t number = 0;  // lines seen so far
  const auto emit = [&](std::string_view line) {
    if (number++ < kHeaderLines) return;
    if (line.find("</") != std::string_view::npos) fn(StripMarkup(line));
    else fn(line);
  };
  // The same cuts as SplitLines, without a string per line.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* brk = findLineBreak(p, end);
    emit(std::string_view(p, static_cast<size_t>(brk - p)));
    if (brk == end) break;
    p = brk + 1;
    if (*brk == '\r' && p < end && *p == '\n') ++p;
  }
}

}  // namespace lex
