// The fixture generator: its folders must be reproducible and must say about themselves
// (the Summary) exactly what a reader of the raw files finds. The raw files are read here
// with libzip directly and the bodies re-parsed by a scanner written from the text-view
// rules, independently of the generator's own layout code.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "database/datamodule.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "platform/datetime.h"
#include "platform/memtable.h"
#include "platform/tablefile.h"
#include "support/testutil.h"
#include "tools/lexgen/fixture.h"
#include "viewer/core/documentmodel.h"

namespace {

namespace fs = std::filesystem;
namespace fx = lex::fixture;
using lex::cp;

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries readZip(const fs::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("cannot open " + path.string());
  Entries entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    const bool ok = file && zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (file) zip_fclose(file);
    if (!ok) {
      zip_discard(archive);
      throw std::runtime_error("cannot read " + std::string(st.name));
    }
    entries.emplace_back(st.name, std::move(bytes));
  }
  zip_discard(archive);
  return entries;
}

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// What the text view shows of a body: display lines, links of the "L" markers, labels.
struct View {
  std::vector<std::string> lines;
  std::vector<fx::Link> links;
  std::vector<std::pair<std::string, int32_t>> labels;
};

// The marker scan of the text view: a marker is "</", a letter, ":" starting at least five
// characters before the end of the line; its content runs to "/>", its anchor to "<//" or
// the end of the line; the closing tag is four characters.
View scan(const std::vector<std::string>& body) {
  View v;
  for (size_t n = 0; n < body.size(); ++n) {
    const std::string& line = body[n];
    const size_t len = line.size();
    std::string out;
    size_t i = 0;
    while (i < len) {
      const bool marker = i + 6 <= len && line[i] == '<' && line[i + 1] == '/' && line[i + 3] == ':';
      if (!marker) {
        out += line[i++];
        continue;
      }
      const int32_t start = static_cast<int32_t>(out.size()) - 1;
      size_t close = line.find("/>", i + 2);
      EXPECT_NE(close, std::string::npos) << line;
      const std::string content = line.substr(i + 2, close - i - 2);
      i = close + 2;
      while (i < len && !(line[i] == '<' && i + 2 < len && line[i + 1] == '/' && line[i + 2] == '/'))
        out += line[i++];
      const int32_t end = static_cast<int32_t>(out.size()) - 2;
      i += 4;
      if (content[0] == 'L') {
        const size_t colon = content.find(':', 2);
        v.links.push_back({static_cast<int32_t>(n), start, end, std::stoi(content.substr(2, colon - 2)),
                           std::stoi(content.substr(colon + 1))});
      } else if (content[0] == 'B') {
        v.labels.emplace_back(content.substr(2), static_cast<int32_t>(n));
      }
    }
    v.lines.push_back(std::move(out));
  }
  return v;
}

bool sameLinks(const std::vector<fx::Link>& a, const std::vector<fx::Link>& b) {
  auto key = [](const fx::Link& l) { return std::tie(l.line, l.startPos, l.endPos, l.targetDocId, l.targetLine); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](const fx::Link& x, const fx::Link& y) { return key(x) == key(y); });
}

std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = lextest::readText(e.path());
  return files;
}

lex::FieldDef integer(const char* name) { return {name, lex::FieldType::Integer, 0}; }

std::string entryName(int32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.cdt", id);
  return name;
}

fx::Options smallOptions() {
  fx::Options o;
  o.seed = 11;
  o.documents = 48;
  o.archives = 3;
  o.averageBodyBytes = 1500;
  o.linkedPercent = 10;
  return o;
}

// One generated folder shared by the content tests.
class GeneratedFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir;
    summary_ = new fx::Summary(fx::generateDatabase(dir_->path(), smallOptions()));
  }
  static void TearDownTestSuite() {
    delete summary_;
    delete dir_;
  }
  static lextest::TempDir* dir_;
  static fx::Summary* summary_;
};
lextest::TempDir* GeneratedFolder::dir_ = nullptr;
fx::Summary* GeneratedFolder::summary_ = nullptr;

TEST_F(GeneratedFolder, ArchivesHoldTheSummarisedDocumentsInWindows1251) {
  const fx::Summary& s = *summary_;
  ASSERT_EQ(s.documents.size(), 48u);
  ASSERT_EQ(s.archives, (std::vector<std::string>{"DOC001.CDA", "DOC002.CDA", "DOC003.CDA"}));
  std::map<int32_t, const fx::Document*> byId;
  for (const fx::Document& d : s.documents) byId[d.id] = &d;

  // Raw entries by id, and everything that is not a document.
  std::map<int32_t, std::pair<std::string, std::vector<std::string>>> raw;  // archive, lines
  std::map<std::string, int> perArchive;
  int readmes = 0, notDocuments = 0;
  uint64_t bytes = 0;
  for (const std::string& archive : s.archives) {
    for (const auto& [name, text] : readZip(dir_->path() / archive)) {
      if (name == "readme.txt") {
        ++readmes;
        continue;
      }
      ASSERT_EQ(name.size(), 12u) << name;
      ASSERT_EQ(name.substr(8), ".cdt");
      if (text.rfind("</I:", 0) != 0) {
        ++notDocuments;
        EXPECT_FALSE(byId.count(std::stoi(name.substr(0, 8)))) << name;
        continue;
      }
      bytes += text.size();
      // CR LF only: no lone CR or LF.
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
          EXPECT_EQ(text[i + 1], '\n') << name;
        } else if (text[i] == '\n') {
          EXPECT_EQ(text[i - 1], '\r') << name;
        }
      }
      std::vector<std::string> lines = splitCrLf(text);
      ASSERT_GE(lines.size(), 15u) << name;
      const int32_t id = std::stoi(lines[0].substr(4));
      char expectedName[16];
      std::snprintf(expectedName, sizeof expectedName, "%08d.cdt", id);
      EXPECT_EQ(name, expectedName);
      ASSERT_TRUE(byId.count(id)) << id;
      const fx::Document& d = *byId[id];
      EXPECT_EQ(d.archive, archive);
      ++perArchive[archive];

      const std::string tags = "IHDOTMNUFPQASC";
      std::string themes;
      for (size_t k = 0; k < d.themes.size(); ++k) themes += (k ? "/" : "") + d.themes[k];
      const std::string values[14] = {std::to_string(id),
                                      d.title,
                                      d.date,
                                      d.owner,
                                      d.type,
                                      std::to_string(d.attachmentMark),
                                      d.attachmentFile,
                                      d.upNum,
                                      d.upDate,
                                      d.orderNum,
                                      themes,
                                      std::to_string(d.status),
                                      d.linked ? std::to_string(d.linked) : "",
                                      ""};
      for (int k = 0; k < 14; ++k)
        EXPECT_EQ(lines[k], std::string("</") + tags[k] + ":" + values[k] + "/>") << name << " line " << k;
      raw[id] = {archive, std::vector<std::string>(lines.begin() + 14, lines.end())};
    }
  }
  EXPECT_EQ(readmes, 1);
  EXPECT_EQ(notDocuments, 1);
  EXPECT_EQ(raw.size(), s.documents.size());
  EXPECT_EQ(bytes, s.textBytes);
  EXPECT_GT(perArchive["DOC001.CDA"], perArchive["DOC002.CDA"]);
  EXPECT_GT(perArchive["DOC001.CDA"], perArchive["DOC003.CDA"]);

  // Header values: Windows-1251 names from the lists, realistic spreads.
  const std::set<std::string> types = {cp("ПРИКАЗ"),       cp("ПИСЬМО"),     cp("ПОСТАНОВЛЕНИЕ"), cp("ЗАКОН"),
                                       cp("РАСПОРЯЖЕНИЕ"), cp("ТЕЛЕГРАММА"), cp("РЕШЕНИЕ"),       cp("УКАЗ"),
                                       cp("ИНСТРУКЦИЯ"),   cp("ПОЛОЖЕНИЕ"),  cp("ФЕДЕРАЛЬНЫЙ")};
  int federal = 0, over80 = 0, over255 = 0, inactive = 0, gaps = 0, linked = 0;
  for (size_t k = 0; k < s.documents.size(); ++k) {
    const fx::Document& d = s.documents[k];
    EXPECT_TRUE(types.count(d.type)) << lex::cp1251ToUtf8(d.type);
    EXPECT_TRUE(d.status == 0 || d.status == 1 || d.status == 2 || d.status == 4);
    const int year = std::stoi(d.date.substr(6));
    EXPECT_TRUE(year >= 1993 && year <= 2006) << d.date;
    EXPECT_LE(d.orderNum.size(), 20u);
    federal += d.type == cp("ФЕДЕРАЛЬНЫЙ");
    over80 += d.title.size() > 80;
    over255 += d.title.size() > 255;
    inactive += d.status != 0;
    linked += d.linked != 0;
    if (k > 0) {
      EXPECT_GT(d.id, s.documents[k - 1].id);
      gaps += d.id > s.documents[k - 1].id + 1;
    }
  }
  EXPECT_GE(federal, 1);
  EXPECT_GE(over80, 5);
  EXPECT_GE(over255, 1);
  EXPECT_GE(inactive, 1);
  EXPECT_GE(gaps, 1);
  EXPECT_EQ(linked, 5);  // 10 % of 48, rounded

  // Bodies: the summary is what the text view shows; linked documents show their target.
  bool openEnded = false, unknownMarker = false, lessThan = false;
  for (const fx::Document& d : s.documents) {
    const int32_t textId = d.linked ? d.linked : d.id;
    ASSERT_TRUE(raw.count(textId));
    if (d.linked) {
      EXPECT_EQ(byId[d.linked]->linked, 0);
      EXPECT_NE(byId[d.linked]->archive, d.archive) << "the linked text comes from another archive";
    }
    const View v = scan(raw[textId].second);
    EXPECT_EQ(v.lines, d.bodyLines) << d.id;
    EXPECT_TRUE(sameLinks(v.links, d.links)) << d.id;
    EXPECT_EQ(v.labels, d.labels) << d.id;
    for (const fx::Link& l : d.links) {
      ASSERT_TRUE(byId.count(l.targetDocId)) << l.targetDocId;
      EXPECT_NE(l.targetDocId, textId);
      EXPECT_LT(static_cast<size_t>(l.targetLine), byId[l.targetDocId]->bodyLines.size());
    }
    for (const std::string& line : raw[textId].second) {
      unknownMarker |= line.find("</X:") != std::string::npos;
      // a link whose anchor runs to the end of the line, without closing tag
      const size_t last = line.rfind("</L:");
      openEnded |= last != std::string::npos && line.find("<//>", last) == std::string::npos;
    }
    for (const std::string& line : d.bodyLines) lessThan |= line.find('<') != std::string::npos;
  }
  EXPECT_TRUE(openEnded);
  EXPECT_TRUE(unknownMarker);
  EXPECT_TRUE(lessThan);
}

TEST_F(GeneratedFolder, LinkIndexListsEveryLinkInOrder) {
  lex::MemTable ldx("LDX", {integer("HostDocId"), integer("LinkLine"), integer("LinkStartPos"),
                            integer("LinkEndPos"), integer("TargetDocId"), integer("TargetLine")});
  ldx.open();
  lex::LoadTableFile(ldx, dir_->path() / "vltdlex.ldx");
  std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>> rows, expected;
  ldx.forEachInView([&](const std::vector<lex::Value>& v) {
    rows.emplace_back(std::get<int32_t>(v[0]), std::get<int32_t>(v[1]), std::get<int32_t>(v[2]),
                      std::get<int32_t>(v[3]), std::get<int32_t>(v[4]), std::get<int32_t>(v[5]));
  });
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  for (const fx::Document& d : summary_->documents)
    for (const fx::Link& l : d.links)
      expected.emplace_back(d.id, l.line, l.startPos, l.endPos, l.targetDocId, l.targetLine);
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(rows, expected);
}

TEST_F(GeneratedFolder, ThemesAndKindsAreListed) {
  const fs::path dir = dir_->path();
  lex::MemTable fqts("FQTS", {integer("FQTSCode"), {"FQTSName", lex::FieldType::Text, 255}});
  fqts.open();
  lex::LoadTableFile(fqts, dir / "vltdlex.cdq");
  std::map<std::string, int32_t> codes;
  fqts.forEachInView(
      [&](const std::vector<lex::Value>& v) { codes[std::get<std::string>(v[1])] = std::get<int32_t>(v[0]); });
  ASSERT_GT(codes.size(), 5u);

  // Every theme has its id file named once: in theme.ini, or else in data.ini's [Themes].
  const std::string dataIni = lextest::readText(dir / "data.ini");
  const std::string themeIni = lextest::readText(dir / "themes" / "theme.ini");
  const size_t themesSection = dataIni.find("[Themes]");
  ASSERT_NE(themesSection, std::string::npos);
  for (const auto& [name, code] : codes) {
    const std::string line = name + "=" + std::to_string(code) + "\r\n";
    const bool inThemeIni = themeIni.find(line) != std::string::npos;
    const bool inDataIni = dataIni.find(line, themesSection) != std::string::npos;
    EXPECT_NE(inThemeIni, inDataIni) << lex::cp1251ToUtf8(name);
  }
  EXPECT_NE(dataIni.find(cp("ПРИКАЗ=")), std::string::npos);
  EXPECT_EQ(dataIni.find(cp("ТЕЛЕГРАММА=")), std::string::npos);  // goes to id file 0

  // Each archive's ".cdl" pairs its documents with their theme codes.
  for (const std::string& archive : summary_->archives) {
    lex::MemTable fqt("FQT", {integer("FQTDocId"), integer("FQTCode")});
    fqt.open();
    lex::LoadTableFile(fqt, dir / (archive.substr(0, 6) + ".cdl"));
    std::vector<std::pair<int32_t, int32_t>> rows, expected;
    fqt.forEachInView([&](const std::vector<lex::Value>& v) {
      rows.emplace_back(std::get<int32_t>(v[0]), std::get<int32_t>(v[1]));
    });
    for (const fx::Document& d : summary_->documents)
      if (d.archive == archive)
        for (const std::string& theme : d.themes) expected.emplace_back(d.id, codes.at(theme));
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows, expected) << archive;
  }
}

TEST(Fixture, SameSeedGivesTheSameBytes) {
  fx::Options o = smallOptions();
  o.lowerCaseArchiveNames = true;
  lextest::TempDir a, b, c;
  fx::generateDatabase(a.path(), o);
  fx::generateDatabase(b.path(), o);
  const auto filesA = filesUnder(a.path());
  EXPECT_EQ(filesA, filesUnder(b.path()));
  EXPECT_TRUE(filesA.count("doc002.cda"));
  EXPECT_TRUE(filesA.count("doc002.cdl"));
  EXPECT_FALSE(filesA.count("DOC002.CDA"));

  o.seed = 12;
  fx::generateDatabase(c.path(), o);
  EXPECT_NE(filesA.at("doc001.cda"), lextest::readText(c.path() / "doc001.cda"));
}

TEST(Fixture, RejectsImpossibleOptions) {
  const std::vector<std::pair<const char*, void (*)(fx::Options&)>> cases = {
      {"no documents", [](fx::Options& o) { o.documents = 0; }},
      {"more archives than documents", [](fx::Options& o) { o.documents = 2, o.archives = 3; }},
      {"no archives", [](fx::Options& o) { o.archives = 0; }},
      {"tiny bodies", [](fx::Options& o) { o.averageBodyBytes = 10; }},
      {"share above 100", [](fx::Options& o) { o.linkedPercent = 101; }},
  };
  lextest::TempDir dir;
  for (const auto& [what, change] : cases) {
    fx::Options o;
    change(o);
    EXPECT_THROW(fx::generateDatabase(dir.path(), o), std::invalid_argument) << what;
  }
}

TEST(Fixture, WriteZipKeepsEntriesInOrder) {
  lextest::TempDir dir;
  const Entries entries = {{"00000002.cdt", std::string(5000, 'x') + cp("Приказ")}, {"a.txt", ""}};
  fx::writeZip(dir / "A.CDA", entries);
  EXPECT_EQ(readZip(dir / "A.CDA"), entries);
  fx::writeZip(dir / "EMPTY.CDA", {});
  EXPECT_TRUE(readZip(dir / "EMPTY.CDA").empty());
}

TEST(Fixture, CorpusIsCleanRussianProse) {
  const std::vector<std::string>& corpus = fx::corpusSentences();
  ASSERT_GE(corpus.size(), 40u);
  for (const std::string& s : corpus) {
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.find_first_of(std::string("<\\\t\r\n", 5)), std::string::npos) << lex::cp1251ToUtf8(s);
    EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC0; }))
        << lex::cp1251ToUtf8(s);
  }
}

// ---------------------------------------------------------------------------------------
// Edge cases: the folder of --edge-cases, read raw, loaded by the core and opened by lexdb.

namespace P = fx::Planted;

// Lines split at CR LF, lone CR and lone LF, as the system reads text files.
std::vector<std::string> splitAnyLineEnd(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The line ends a text uses, as the generator names them.
fx::LineEnd lineEndsOf(const std::string& text) {
  size_t crlf = 0, cr = 0, lf = 0, firstLf = std::string::npos, lastCrLf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++crlf, lastCrLf = i, ++i;
    } else if (text[i] == '\r') {
      ++cr;
    } else if (text[i] == '\n') {
      ++lf;
      firstLf = std::min(firstLf, i);
    }
  }
  if (cr == 0 && lf == 0) return fx::LineEnd::CrLf;
  if (crlf == 0 && lf == 0) return fx::LineEnd::Cr;
  if (crlf == 0 && cr == 0) return fx::LineEnd::Lf;
  // CR LF on the fourteen header lines, LF on the body
  return cr == 0 && crlf == 14 && lastCrLf < firstLf ? fx::LineEnd::Mixed : fx::LineEnd::CrLf;
}

std::vector<int32_t> readIdFile(const fs::path& file) {
  std::vector<int32_t> ids;
  const std::string bytes = fs::exists(file) ? lextest::readText(file) : std::string();
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i + k])) << (8 * k);
    ids.push_back(static_cast<int32_t>(v));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::map<int32_t, std::string> codeTable(const fs::path& file, int nameSize) {
  lex::MemTable t("T", {integer("Code"), {"Name", lex::FieldType::Text, nameSize}});
  t.open();
  lex::LoadTableFile(t, file);
  std::map<int32_t, std::string> rows;
  t.forEachInView(
      [&](const std::vector<lex::Value>& v) { rows[std::get<int32_t>(v[0])] = std::get<std::string>(v[1]); });
  return rows;
}

fx::Options edgeOptions() {
  fx::Options o;
  o.seed = 1;
  o.documents = 300;
  o.archives = 3;
  o.edgeCases = true;
  return o;
}

// The folder of `lexgen DIR --edge-cases --seed 1 --documents 300 --archives 3`, its lookups as
// delivered, and the folder loaded by the viewer's core.
class EdgeCaseFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir;
    summary_ = new fx::Summary(fx::generateDatabase(dir_->path(), edgeOptions()));
    deliveredTypes_ = new std::map<int32_t, std::string>(codeTable(dir_->path() / "vltdlex.cdm", 80));
    deliveredOwners_ = new std::map<int32_t, std::string>(codeTable(dir_->path() / "vltdlex.cdo", 120));
    data_ = new lex::DataModule;
    model_ = new lex::DocumentModel(*data_);
    model_->Db().DatabasePath = dir_->path();
    loadError_ = new std::string(lex::LoadDatabase(model_->Db()));
  }
  static void TearDownTestSuite() {
    delete model_;
    delete data_;
    delete loadError_;
    delete deliveredOwners_;
    delete deliveredTypes_;
    delete summary_;
    delete dir_;
  }
  static const fx::Document* byId(int32_t id) {
    for (const fx::Document& d : summary_->documents)
      if (d.id == id) return &d;
    return nullptr;
  }

  static lextest::TempDir* dir_;
  static fx::Summary* summary_;
  static std::map<int32_t, std::string>* deliveredTypes_;
  static std::map<int32_t, std::string>* deliveredOwners_;
  static lex::DataModule* data_;
  static lex::DocumentModel* model_;
  static std::string* loadError_;
};
lextest::TempDir* EdgeCaseFolder::dir_ = nullptr;
fx::Summary* EdgeCaseFolder::summary_ = nullptr;
std::map<int32_t, std::string>* EdgeCaseFolder::deliveredTypes_ = nullptr;
std::map<int32_t, std::string>* EdgeCaseFolder::deliveredOwners_ = nullptr;
lex::DataModule* EdgeCaseFolder::data_ = nullptr;
lex::DocumentModel* EdgeCaseFolder::model_ = nullptr;
std::string* EdgeCaseFolder::loadError_ = nullptr;

TEST_F(EdgeCaseFolder, RawFilesHoldEveryPlantedCase) {
  const fs::path dir = dir_->path();
  const fx::Summary& s = *summary_;
  ASSERT_EQ(s.documents.size(), 300u);
  std::set<int32_t> ids;
  for (const fx::Document& d : s.documents) ids.insert(d.id);

  // Each document's entry as the Summary describes it: header values as written, line ends.
  std::map<std::string, Entries> archives;
  for (const std::string& a : s.archives) archives[a] = readZip(dir / a);
  std::map<uint32_t, int> planted;  // documents per Planted bit
  int emptyOwner = 0, emptyDate = 0, emptyType = 0, latin = 0, lowerCyrillic = 0;
  for (const fx::Document& d : s.documents) {
    for (uint32_t bit = 1; bit != 0; bit <<= 1) planted[bit] += (d.planted & bit) != 0;
    const Entries& entries = archives[d.archive];
    const auto own = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e.first == entryName(d.id); });
    ASSERT_NE(own, entries.end()) << d.id;
    const std::string& text = own->second;
    EXPECT_EQ(lineEndsOf(text), d.lineEnds) << d.id;
    EXPECT_EQ(text.back() == '\r' || text.back() == '\n', d.finalLineBreak) << d.id;
    const std::vector<std::string> lines = splitAnyLineEnd(text);
    ASSERT_GE(lines.size(), 15u) << d.id;
    EXPECT_EQ(lines[1], "</H:" + d.title + "/>");
    EXPECT_EQ(lines[2], "</D:" + d.date + "/>");
    EXPECT_EQ(lines[3], "</O:" + d.owner + "/>");
    EXPECT_EQ(lines[4], "</T:" + d.type + "/>");
    EXPECT_EQ(lines[9], "</P:" + d.orderNum + "/>");
    EXPECT_EQ(lines[12], "</S:" + (d.linked ? std::to_string(d.linked) : std::string()) + "/>");
    emptyOwner += lines[3] == "</O:/>";
    emptyDate += lines[2] == "</D:/>";
    emptyType += lines[4] == "</T:/>";
    latin += std::any_of(d.orderNum.begin(), d.orderNum.end(), [](char c) { return c == 'p' || c == 'O'; });
    lowerCyrillic += d.orderNum.find(cp("/ав")) != std::string::npos ||
                     d.orderNum.find(cp("/кв")) != std::string::npos ||
                     d.orderNum.find(cp("/тп")) != std::string::npos ||
                     d.orderNum.find(cp("/ос")) != std::string::npos ||
                     d.orderNum.find(cp("/нм")) != std::string::npos;

    // A repeated id: another entry of the archive names the id in its first line.
    const int repeats = static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
      return e.second.rfind("</I:" + std::to_string(d.id) + "/>", 0) == 0;
    }));
    EXPECT_EQ(repeats, (d.planted & P::RepeatedId) ? 2 : 1) << d.id;
    if (!d.alsoIn.empty()) {
      const Entries& other = archives[d.alsoIn];
      const auto copy = std::find_if(other.begin(), other.end(),
                                     [&](const auto& e) { return e.first == entryName(d.id); });
      ASSERT_NE(copy, other.end());
      EXPECT_EQ(copy->second, text);
    }
    if (d.linked) {
      EXPECT_EQ(ids.count(d.linked) == 0, (d.planted & P::DeadLinked) != 0) << d.id;
    }
    // A link to a missing id: in the body's marker (of the shown text) and in the Summary.
    for (const fx::Link& l : d.links) {
      if (ids.count(l.targetDocId)) continue;
      EXPECT_TRUE(d.planted & P::DeadLink);
      const std::string marker = "</L:" + std::to_string(l.targetDocId) + ":" + std::to_string(l.targetLine) +
                                 "/>";
      if (!d.linked) {
        EXPECT_NE(text.find(marker), std::string::npos);
      }
    }
  }
  // Several of each where 300 documents meet a case several times, at least one of the rest.
  EXPECT_GE(emptyOwner, 3);
  EXPECT_GE(emptyDate, 3);
  EXPECT_GE(emptyType, 1);
  EXPECT_GE(latin, 3);
  EXPECT_GE(lowerCyrillic, 3);
  for (uint32_t bit : {P::EmptyOwner, P::EmptyDate, P::LongNumber, P::LatinNumber, P::LowerCaseNumber,
                       P::UnlistedType, P::TypeCase, P::ThemeFilesDisagree, P::UnnamedTheme, P::DeadLinked,
                       P::DeadLink, P::FinalLineBreak, P::LongTitle})
    EXPECT_GE(planted[bit], 3) << "bit " << bit;
  EXPECT_GE(planted[P::LineEnds], 7);           // LF, CR and header CR LF with body LF
  EXPECT_GE(planted[P::SameNumberAndDate], 6);  // three pairs
  EXPECT_GE(planted[P::TitleWords], 4);
  for (uint32_t bit : {P::EmptyType, P::RepeatedId, P::TwoArchives, P::NearEndMarker}) EXPECT_GE(planted[bit], 1);
  std::set<fx::LineEnd> styles;
  for (const fx::Document& d : s.documents) styles.insert(d.lineEnds);
  EXPECT_EQ(styles.size(), 4u);
  // The pairs: one with both in force, one with a document no longer in force.
  std::map<std::pair<std::string, std::string>, std::vector<int32_t>> pairs;
  for (const fx::Document& d : s.documents)
    if (d.planted & P::SameNumberAndDate) pairs[{d.orderNum, d.date}].push_back(d.status);
  std::set<std::vector<int32_t>> statuses;
  for (auto& [key, st] : pairs) {
    std::sort(st.begin(), st.end());
    statuses.insert(st);
  }
  EXPECT_TRUE(statuses.count({0, 0}));
  EXPECT_TRUE(statuses.count({0, 1}));

  // INI files: a kind key in another case, a theme with two different files.
  const std::string dataIni = lextest::readText(dir / "data.ini");
  const std::string themeIni = lextest::readText(dir / "themes" / "theme.ini");
  EXPECT_NE(dataIni.find(cp("\r\nПриказ=1\r\n")), std::string::npos);
  EXPECT_EQ(dataIni.find(cp("ПРИКАЗ=")), std::string::npos);
  EXPECT_NE(dataIni.find(cp("\r\nТранзит=15\r\n"), dataIni.find("[Themes]")), std::string::npos);
  EXPECT_NE(themeIni.find(cp("Транзит=21\r\n")), std::string::npos);
  EXPECT_EQ(s.themeFiles.at(cp("Транзит")), "21");
  EXPECT_EQ(s.kindFiles.at(cp("ПРИКАЗ")), 1);
  EXPECT_EQ(s.kindFiles.at(cp("ТЕЛЕГРАММА")), 0);
  const std::string unnamed = cp("Интеллектуальная собственность");
  EXPECT_EQ(dataIni.find(unnamed), std::string::npos);
  EXPECT_EQ(themeIni.find(unnamed), std::string::npos);
  EXPECT_FALSE(s.themeFiles.count(unnamed));
}

TEST_F(EdgeCaseFolder, LoadFilesThePlantedRowsAsTheSummarySays) {
  ASSERT_EQ(*loadError_, "");
  lex::DocumentDatabase& db = model_->Db();
  const std::string federal = cp("ФЕДЕРАЛЬНЫЙ"), law = cp("ЗАКОН");
  int twice = 0;
  for (const fx::Document& d : summary_->documents) twice += !d.alsoIn.empty();
  EXPECT_EQ(db.HT.totalRecordCount(), static_cast<int>(summary_->documents.size()) + twice);

  // Codes of the delivered lookups stay; what the headers add comes after them.
  const std::map<int32_t, std::string> types = codeTable(dir_->path() / "vltdlex.cdm", 80);
  const std::map<int32_t, std::string> owners = codeTable(dir_->path() / "vltdlex.cdo", 120);
  for (const auto& delivered :
       {std::make_pair(deliveredTypes_, &types), std::make_pair(deliveredOwners_, &owners)}) {
    for (const auto& [code, name] : *delivered.first) EXPECT_EQ(delivered.second->at(code), name) << code;
    EXPECT_GT(delivered.second->size(), delivered.first->size());
  }
  EXPECT_EQ(owners.rbegin()->second, "");  // the empty owner line's row comes after the delivered ones

  std::map<std::string, std::vector<int32_t>> kindIds, themeIds;  // expected id files
  std::set<std::pair<int32_t, int32_t>> fqt;
  db.FQT.forEachInView(
      [&](const std::vector<lex::Value>& v) { fqt.emplace(std::get<int32_t>(v[0]), std::get<int32_t>(v[1])); });
  const std::map<int32_t, std::string> themeCodes = codeTable(dir_->path() / "vltdlex.cdq", 255);
  for (const fx::Document& d : summary_->documents) {
    SCOPED_TRACE(d.id);
    ASSERT_TRUE(db.HT.findKey({lex::Value{d.id}}));
    EXPECT_EQ(db.HT.asString("HTDocName"), d.title.substr(0, 255));
    EXPECT_EQ(db.HT.asString("HTOrderNum"), d.orderNum.substr(0, 20));
    if (d.date.empty()) EXPECT_TRUE(lex::isNull(db.HT.value("HTDocDate")));
    else EXPECT_EQ(lex::formatDate(db.HT.asDateTime("HTDocDate")), d.date);
    EXPECT_EQ(owners.at(db.HT.asInteger("HTOwner")), d.owner);
    if (d.type.empty()) EXPECT_EQ(db.HT.asInteger("HTDocType"), 0);
    else EXPECT_EQ(types.at(db.HT.asInteger("HTDocType")), d.type == federal ? law : d.type);
    EXPECT_EQ(db.HT.asInteger("HTLinked"), d.linked);
    EXPECT_EQ(db.HT.asInteger("HTACtive"), d.status);

    const int copies = d.alsoIn.empty() ? 1 : 2;  // each archive's scan files the id again
    for (int k = 0; k < copies; ++k) {
      if (!d.type.empty()) kindIds[std::to_string(summary_->kindFiles.at(d.type))].push_back(d.id);
      std::set<std::string> files;
      for (const std::string& theme : d.themes)
        if (summary_->themeFiles.count(theme)) files.insert(summary_->themeFiles.at(theme));
      for (const std::string& f : files) themeIds[f].push_back(d.id);
    }
    // The delivered theme rows survive the rebuild of the header files.
    for (const std::string& theme : d.themes) {
      const auto code = std::find_if(themeCodes.begin(), themeCodes.end(),
                                     [&](const auto& e) { return e.second == theme; });
      ASSERT_NE(code, themeCodes.end()) << lex::cp1251ToUtf8(theme);
      EXPECT_TRUE(fqt.count({d.id, code->first})) << lex::cp1251ToUtf8(theme);
    }
  }
  // Id files: unknown kinds in "0", "Транзит" under theme.ini's "21", nothing for the theme no
  // INI file names.
  for (auto* expected : {&kindIds, &themeIds}) {
    const fs::path folder = dir_->path() / (expected == &kindIds ? "docs" : "themes");
    std::set<std::string> onDisk;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "theme.ini") onDisk.insert(e.path().filename().string());
    std::set<std::string> wanted;
    for (auto& [file, fileIds] : *expected) {
      std::sort(fileIds.begin(), fileIds.end());
      EXPECT_EQ(readIdFile(folder / file), fileIds) << folder.filename() << "/" << file;
      wanted.insert(file);
    }
    EXPECT_EQ(onDisk, wanted);
  }
  ASSERT_TRUE(kindIds.count("0"));
  ASSERT_TRUE(themeIds.count("21"));
  for (int32_t id : themeIds["21"]) {
    const auto& themes15 = themeIds["15"];
    EXPECT_EQ(std::count(themes15.begin(), themes15.end(), id), 0) << id;
  }
}

TEST_F(EdgeCaseFolder, EveryDocumentOpensAsTheSummarySays) {
  ASSERT_EQ(*loadError_, "");
  // The view of every document, in this process; a document whose text is a missing
  // document's does not exist.
  for (const fx::Document& d : summary_->documents) {
    SCOPED_TRACE(d.id);
    const bool opened = model_->OpenDocument(d.id, true, lex::DocumentModel::TextView());
    ASSERT_EQ(opened, (d.planted & P::DeadLinked) == 0);
    if (!opened) continue;
    EXPECT_EQ(model_->Lines(), d.bodyLines);
    std::vector<fx::Link> links;
    for (const lex::TDocLink& l : model_->Links())
      links.push_back({l.Line, l.StartPos, l.EndPos, l.TargetDocId, l.TargetLine});
    EXPECT_TRUE(sameLinks(links, d.links));
    std::vector<std::pair<std::string, int32_t>> labels;
    for (const lex::TDocBookmark& b : model_->Labels()) labels.emplace_back(b.Name, b.Line);
    EXPECT_EQ(labels, d.labels);
  }

  // lexdb view and text on the documents that carry a case of their own (not merely a kind
  // that data.ini spells otherwise).
  const std::string lexdb = std::string(LEX_BINARY_DIR) + "/tools/lexdb ";
  const std::string dir = dir_->path().string();
  int asked = 0;
  for (const fx::Document& d : summary_->documents) {
    if ((d.planted & ~(P::TypeCase | P::UnlistedType)) == 0) continue;
    SCOPED_TRACE(d.id);
    ++asked;
    const lextest::CommandResult view = lextest::runCommand(lexdb + "view " + dir + " " + std::to_string(d.id) +
                                                            " --json");
    const lextest::CommandResult text = lextest::runCommand(lexdb + "text " + dir + " " + std::to_string(d.id));
    if (d.planted & P::DeadLinked) {
      EXPECT_EQ(view.status, 1);
      EXPECT_EQ(text.status, 1);
      continue;
    }
    ASSERT_EQ(view.status, 0);
    ASSERT_EQ(text.status, 0);
    if (!d.linked) {
      const auto field = [&](const char* name, const std::string& value) {
        EXPECT_NE(view.out.find(std::string("\"") + name + "\": \"" + lex::cp1251ToUtf8(value) + "\""),
                  std::string::npos)
            << name;
      };
      field("orderNum", d.orderNum.substr(0, 20));
      field("docDate", d.date);
    }
    std::string lines;
    for (const std::string& line : d.bodyLines) {
      lines += lex::cp1251ToUtf8(line.find("</") != std::string::npos ? lex::StripMarkup(line) : line) + "\n";
    }
    EXPECT_EQ(text.out, lines);
  }
  EXPECT_GT(asked, 30);
}

// The command line plants what the library does; without the option the folder is the one
// generated before edge cases existed (the options and seeds of the benchmarks and the
// golden tests depend on that).
TEST_F(EdgeCaseFolder, CommandLineWritesTheSameFolder) {
  lextest::TempDir other;
  const std::string lexgen = std::string(LEX_BINARY_DIR) + "/tools/lexgen ";
  ASSERT_EQ(
      lextest::runCommand(lexgen + other.path().string() + " --edge-cases --seed 1 --documents 300 --archives 3")
          .status,
      0);
  lextest::TempDir fromLibrary;
  fx::generateDatabase(fromLibrary.path(), edgeOptions());
  EXPECT_EQ(filesUnder(other.path()), filesUnder(fromLibrary.path()));

  fx::Options plain = edgeOptions();
  plain.edgeCases = false;
  lextest::TempDir without;
  const fx::Summary summary = fx::generateDatabase(without.path(), plain);
  for (const fx::Document& d : summary.documents)
    EXPECT_EQ(d.planted & (P::EmptyOwner | P::EmptyDate | P::DeadLinked | P::DeadLink | P::LineEnds), 0u) << d.id;
  EXPECT_FALSE(fs::exists(without.path() / "vltdlex.cdm"));
}

}  // namespace
