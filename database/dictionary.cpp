#include "database/dictionary.h"

#include <algorithm>

#include "database/datamodule.h"
#include "database/dictshare.h"
#include "database/documentdb.h"
#include "database/progress.h"
#include "database/tablefields.h"
#include "platform/cdx.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/messages.h"
#include "platform/tablefile.h"

namespace lex {

namespace {

constexpr size_t kWordLength = 32;  // WTWORD: longer words are stored by their first 32 bytes

// A literal of the filter language: quotes inside are doubled, so an archive name can never
// change what the filter expression does.
std::string filterLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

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
  const auto createTags = [](DbfTable& table, const std::filesystem::path& tablePath,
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
      showMessage(errorText(error), MsgIcon::Error);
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
      showMessage(cp("Вами была установлена новая версия модуля ИС \"[Вельт] Лексория\", которая "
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
// The build path

int32_t WordDictionary::wordCode(DbfTable& words, const std::string& key) {
  std::unordered_map<std::string, int32_t>& known = knownCodes(words);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  int32_t code;
  if (words.seek(key)) {
    code = static_cast<int32_t>(words.getInt(WTCODE));
  } else {
    code = ++highestCode_;
    words.append();
    words.setInt(WTCODE, code);
    words.setString(WTWORD, key);
    words.post();
  }
  known.emplace(key, code);
  return code;
}

void WordDictionary::addWord(DbfTable& words, DbfTable& links, int32_t docId, std::string& word) {
  if (word.empty()) return;
  // Upper-cased and cut in place: the caller's buffer serves every word of the build.
  if (word.size() > kWordLength) word.resize(kWordLength);
  for (char& c : word) c = static_cast<char>(upperByte(static_cast<unsigned char>(c)));
  const int32_t code = wordCode(words, word);
  word.clear();
  // One link row per document and word.
  if (!linkedCodes_.insert(code).second) return;
  links.append();
  links.setInt(WTDOCCODE, docId);
  links.setInt(WTWORDCODE, code);
  links.post();
}

void WordDictionary::IndexArchiveTexts(int stage, const std::string& archiveName, DbProgress& progress) {
  auto [words, links] = tables(stage);
  progress.SetLabel(3, archiveName);

  MemTable& ht = db_.HT;
  struct FilterGuard {
    MemTable& ht;
    ~FilterGuard() { ht.clearFilter(); }
  } guard{ht};
  ht.setFilter("HTFileName = " + filterLiteral(archiveName));
  ht.first();

  words.setOrder("IDX_WCODE");
  highestCode_ = words.last() ? static_cast<int32_t>(words.getInt(WTCODE)) : 0;
  words.setOrder("IDX_WNAME");

  std::vector<std::string> lines;
  std::string text, word;
  int n = 0;
  for (; !ht.eof(); ht.next()) {
    ++n;
    linkedCodes_.clear();
    const int32_t docId = ht.asInteger(HTDocId);
    if (stage == Title) {
      text = ht.asString(HTDocName);
    } else {
      db_.GetDocumentText(docId, lines);
      text.clear();
      for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
      }
    }
    // Words are runs of word bytes; any other byte ends the word in progress.
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (isWordByte(c)) {
        word += static_cast<char>(c);
        if (i + 1 == text.size()) addWord(words, links, docId, word);
      } else {
        addWord(words, links, docId, word);
      }
    }
    progress.SetLabel(4, std::to_string(n));
    progress.SetLabel(5, std::to_string(progress.Processed() + n));
    progress.ProcessMessages();
  }
  progress.AddProcessed(n);
  words.flush();
  links.flush();
  if (stage == Text) RegisterIndexedArchive(archiveName);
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

    words.setOrder("IDX_WCODE");
    for (wordRows.first(); !wordRows.eof(); wordRows.next()) {
      const int32_t code = wordRows.asInteger(WTCODE);
      const std::string word = wordRows.asString(WTWORD);
      if (words.seekNumber(code)) {
        if (words.getString(WTWORD) != word) {
          words.flush();
          showColourWarning({cp("Поиск документов"),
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
        words.append();
        words.setInt(WTCODE, code);
        words.setString(WTWORD, word);
        words.post();
      }
    }
    words.flush();

    progress.SetLabel(5, std::to_string(linkRows.totalRecordCount()));
    progress.ProcessMessages();
    int appended = 0;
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
    links.flush();
    if (stage == Text) RegisterIndexedArchive(archiveName);
  } catch (const std::exception& error) {
    showMessage(cp("Ошибка при обновлении словаря!\r\nСообщение: ") + errorText(error) + ".", MsgIcon::Error);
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
  try {
    // A read-only dictionary of an earlier load is given up: this load tries for the writable
    // tables again, and reads them only if they are still held (dictshare.h).
    if (DictionaryIsShared(*this)) CloseDictionary(*this);
    try {
      OpenTitleDictionary(progress);
      OpenTextDictionary(progress);
    } catch (const DbfLockedError&) {
      OpenSharedDictionary(*this, [this](const char* name) { return file(name); });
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
  } catch (const DictionaryError&) {
    throw;
  } catch (const std::exception& error) {
    throw DictionaryError(errorText(error));
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

std::vector<std::pair<int32_t, std::string>> WordDictionary::WordsWithPrefix(int stage, std::string_view prefix) {
  DbfTable& words = tables(stage).words;
  std::string key = upperCase(prefix);
  if (key.size() > kWordLength) key.resize(kWordLength);
  std::vector<std::pair<int32_t, std::string>> found;
  words.setOrder("IDX_WNAME");
  if (key.empty()) {
    for (bool more = words.first(); more; more = words.next())
      found.emplace_back(static_cast<int32_t>(words.getInt(WTCODE)), words.getString(WTWORD));
    return found;
  }
  words.setRange(key, key);
  for (bool more = words.first(); more; more = words.next())
    found.emplace_back(static_cast<int32_t>(words.getInt(WTCODE)), words.getString(WTWORD));
  words.clearRange();
  return found;
}

std::vector<int32_t> WordDictionary::DocumentsOfWord(int stage, std::string_view word) {
  auto [words, links] = tables(stage);
  std::string key = upperCase(word);
  if (key.size() > kWordLength) key.resize(kWordLength);
  std::vector<int32_t> docs;
  words.setOrder("IDX_WNAME");
  if (key.empty() || !words.seek(key)) return docs;
  const int64_t code = words.getInt(WTCODE);
  links.setOrder("IDX_LWC");
  links.setRangeNumber(code, code);
  for (bool more = links.first(); more; more = links.next())
    docs.push_back(static_cast<int32_t>(links.getInt(WTDOCCODE)));
  links.clearRange();
  std::sort(docs.begin(), docs.end());
  docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
  return docs;
}

}  // namespace lex
