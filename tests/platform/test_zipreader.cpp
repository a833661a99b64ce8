// The archive reader against archives written by an independent tool (Python's zipfile),
// sound and damaged in the ways a download or a disk can damage them.
#include "platform/zipreader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "support/testutil.h"

using namespace lex;

namespace {

// Writes the archives into argv[1]. Damage is done on the bytes after writing, at offsets
// taken from zipfile's own record of the headers.
const char* kMakeArchives = R"PY(
import os, struct, sys, zipfile, zlib

out = sys.argv[1]
doc = ('</I:1234/>\r\n</H:' + 'Закон о таможне' + '/>\r\nbody\r\n').encode('cp1251')
big = b''.join(b'line %07d of a long document text\r\n' % i for i in range(100000))

def write(name, entries):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, 'w') as z:
        for entry, data, method in entries:
            z.writestr(zipfile.ZipInfo(entry, (2010, 1, 1, 12, 0, 0)), data, method)
    with zipfile.ZipFile(path) as z:
        infos = {i.filename: i for i in z.infolist()}
    return path, bytearray(open(path, 'rb').read()), infos

def data_offset(blob, info):
    name_len, extra_len = struct.unpack_from('<HH', blob, info.header_offset + 26)
    return info.header_offset + 30 + name_len + extra_len

D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
path, blob, infos = write('good.zip', [
    ('00001234.cdt', doc, D), ('UPDATE.LDX', bytes(range(256)) * 4, S), ('XXXXXX.txt', b'raw name', S),
    ('big.bin', big, D), ('empty.cdt', b'', S), ('dup.txt', b'first', S), ('DUP.TXT', b'second', S)])
# A name in the DOS code page, as the archiver of the database writes it (no UTF-8 flag).
blob = blob.replace(b'XXXXXX.txt', 'Приказ.txt'.encode('cp866'))
open(path, 'wb').write(blob)
open(os.path.join(out, 'truncated.zip'), 'wb').write(blob[:len(blob) // 2])
open(os.path.join(out, 'tail_cut.zip'), 'wb').write(blob[:-10])

path, blob, infos = write('stored_bad.zip', [('a.cdt', b'0123456789' * 100, S)])
blob[data_offset(blob, infos['a.cdt']) + 500] ^= 0x20
open(path, 'wb').write(blob)

path, blob, infos = write('deflate_bad.zip', [('a.cdt', big, D), ('ok.cdt', b'fine', S)])
start = data_offset(blob, infos['a.cdt'])
for k in range(start + 200, start + 260):
    blob[k] ^= 0x5A
open(path, 'wb').write(blob)

# Data intact, but the CRC in both headers is wrong.
path, blob, infos = write('crc_field.zip', [('a.cdt', doc, D)])
bad_crc = struct.pack('<I', infos['a.cdt'].CRC ^ 1)
blob[infos['a.cdt'].header_offset + 14:infos['a.cdt'].header_offset + 18] = bad_crc
cd = blob.rfind(b'PK\x01\x02')
blob[cd + 16:cd + 20] = bad_crc
open(path, 'wb').write(blob)

# A damaged size field asking for 4 GB.
path, blob, infos = write('huge.zip', [('a.cdt', doc, D)])
blob[infos['a.cdt'].header_offset + 22:infos['a.cdt'].header_offset + 26] = struct.pack('<I', 0xF0000000)
cd = blob.rfind(b'PK\x01\x02')
blob[cd + 24:cd + 28] = struct.pack('<I', 0xF0000000)
open(path, 'wb').write(blob)

# Declared shorter than the data really is.
path, blob, infos = write('short.zip', [('a.cdt', doc, D)])
blob[infos['a.cdt'].header_offset + 22:infos['a.cdt'].header_offset + 26] = struct.pack('<I', 5)
cd = blob.rfind(b'PK\x01\x02')
blob[cd + 24:cd + 28] = struct.pack('<I', 5)
open(path, 'wb').write(blob)

# Declared longer than the data really is.
path, blob, infos = write('long.zip', [('a.cdt', doc, D)])
blob[infos['a.cdt'].header_offset + 22:infos['a.cdt'].header_offset + 26] = struct.pack('<I', len(doc) + 100)
cd = blob.rfind(b'PK\x01\x02')
blob[cd + 24:cd + 28] = struct.pack('<I', len(doc) + 100)
open(path, 'wb').write(blob)

# The central directory points past the end of the file.
path, blob, infos = write('offset.zip', [('a.cdt', doc, D)])
cd = blob.rfind(b'PK\x01\x02')
blob[cd + 42:cd + 46] = struct.pack('<I', len(blob) + 1000)
open(path, 'wb').write(blob)

open(os.path.join(out, 'text.zip'), 'wb').write(b'this is not an archive at all, just text\n' * 10)
open(os.path.join(out, 'empty.zip'), 'wb').write(b'')
)PY";

// Builds its archives once with python3 and shares them through dir_ with every test of the suite.
class ZipReaderTest : public ::testing::Test {
 protected:
  // Runs the script with python3 and passes the folder as its argument; a nonzero exit status
  // fails the setup.
  static void SetUpTestSuite() {
    dir_ = new lextest::TempDir;
    lextest::writeText(*dir_ / "make.py", kMakeArchives);
    // Both paths are single-quoted so that a space in either one still reaches the script as a
    // single argument.
    const std::string cmd = "python3 '" + (*dir_ / "make.py").string() + "' '" + dir_->path().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3 could not build the test archives";
  }
  // Deletes the shared folder and resets the pointer so that no test can reach a freed object.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::filesystem::path at(const char* name) { return *dir_ / name; }

  // The ZipError of `f`; the test fails when `f` throws none.
  template <class F>
  static std::string zipError(F f) {
    return lextest::ThrownMessage<ZipError>(f);
  }

  // Shared by every test of the suite; it is set in SetUpTestSuite and cleared in
  // TearDownTestSuite.
  static inline lextest::TempDir* dir_ = nullptr;
};

// Rebuilds the content of the script's big.bin line for line so that extract(3) can be compared
// with it. Each line is 38 bytes, well inside the 64-byte buffer.
std::string bigText() {
  std::string s;
  char line[64];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(line, sizeof line, "line %07d of a long document text\r\n", i);
    s += line;
  }
  return s;
}

}  // namespace

TEST_F(ZipReaderTest, ListsFindsAndExtracts) {
  ZipReader zip;
  EXPECT_FALSE(zip.isOpen());
  EXPECT_EQ(zip.count(), 0);
  zip.open(at("good.zip"));
  ASSERT_TRUE(zip.isOpen());
  EXPECT_EQ(zip.path(), at("good.zip"));
  // Seven entries in the order they were written, including the two names that differ only in
  // case.
  ASSERT_EQ(zip.count(), 7);
  const std::string dosName = "\x8F\xE0\xA8\xAA\xA0\xA7.txt";  // "Приказ.txt" in code page 866
  const std::vector<std::string> names = {"00001234.cdt", "UPDATE.LDX", dosName,  "big.bin",
                                          "empty.cdt",    "dup.txt",    "DUP.TXT"};
  // name() returns the stored bytes, so the DOS name comes back unconverted.
  for (int i = 0; i < zip.count(); ++i) EXPECT_EQ(zip.name(i), names[i]);

  // find ignores case and returns the index of the first match, or -1 for an unknown or empty
  // name.
  EXPECT_EQ(zip.find("00001234.CDT"), 0);
  EXPECT_EQ(zip.find("update.ldx"), 1);
  EXPECT_EQ(zip.find(dosName), 2);
  EXPECT_EQ(zip.find("Dup.Txt"), 5);  // the first of two names that differ in case
  EXPECT_EQ(zip.find("00001235.cdt"), -1);
  EXPECT_EQ(zip.find(""), -1);

  // Entry 0 was deflated; its bytes come back exactly as the script wrote them in cp1251.
  EXPECT_EQ(zip.extract(0), "</I:1234/>\r\n</H:" + cp("Закон о таможне") + "/>\r\nbody\r\n");
  std::string table;
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 256; ++b) table += static_cast<char>(b);
  // Extracting by name ignores case, as find does.
  EXPECT_EQ(zip.extract("update.LDX"), table);
  EXPECT_EQ(zip.extract(3), bigText());
  EXPECT_EQ(zip.extract(4), "");
  // Index 6 reaches DUP.TXT, which find by name cannot reach because dup.txt comes first.
  EXPECT_EQ(zip.extract(6), "second");

  // An unknown name throws, and the message names both the entry and the archive.
  const std::string missing = zipError([&] { zip.extract("00009999.cdt"); });
  EXPECT_NE(missing.find("00009999.cdt"), std::string::npos) << missing;
  EXPECT_NE(missing.find("good.zip"), std::string::npos) << missing;
  // 7 equals count() and -1 is below zero, so both indices throw, for extract and for name alike.
  EXPECT_NE(zipError([&] { zip.extract(7); }), "");
  EXPECT_NE(zipError([&] { zip.extract(-1); }), "");
  EXPECT_NE(zipError([&] { zip.name(7); }), "");

  lextest::TempDir out;
  // Writing an entry to a file gives the same bytes as extracting it to memory.
  zip.extractToFile(0, out / "doc.txt");
  EXPECT_EQ(lextest::readText(out / "doc.txt"), zip.extract(0));
}

TEST_F(ZipReaderTest, KeepsOneArchiveOpen) {
  lextest::TempDir work;
  std::filesystem::copy_file(at("good.zip"), work / "a.zip");
  ZipReader zip;
  zip.open(work / "a.zip");
  // Opening the same path again does nothing: it does not even look at the file.
  std::filesystem::remove(work / "a.zip");
  zip.open(work / "a.zip");
  // The second open of the same path succeeds, and extracting still works after the file is gone
  // from its folder.
  EXPECT_TRUE(zip.isOpen());
  EXPECT_EQ(zip.extract(1).size(), 1024u);

  zip.open(at("stored_bad.zip"));  // another path replaces it
  EXPECT_EQ(zip.path(), at("stored_bad.zip"));
  EXPECT_EQ(zip.count(), 1);
  // The old archive's entries are gone; only the one entry of stored_bad.zip remains.
  EXPECT_EQ(zip.find("00001234.cdt"), -1);

  // A failed open leaves the reader closed.
  EXPECT_NE(zipError([&] { zip.open(work / "a.zip"); }), "");
  EXPECT_FALSE(zip.isOpen());
  EXPECT_EQ(zip.count(), 0);
  EXPECT_NE(zipError([&] { zip.extract(0); }), "");
  EXPECT_EQ(zip.find("a.cdt"), -1);
  // close is allowed on a reader that is already closed, and twice in a row.
  zip.close();
  zip.close();
}

// Each bad file is refused by open itself, with a reason that names the archive. truncated.zip is
// the first half of good.zip, and tail_cut.zip lacks its last 10 bytes.
TEST_F(ZipReaderTest, BadArchivesAreRefusedWhenOpened) {
  struct Case {
    const char* archive;
    const char* hint;  // what is wrong, in the reason
  } const cases[] = {{"missing.zip", "does not exist"},
                     {"text.zip", "not a ZIP archive"},
                     {"empty.zip", "not a ZIP archive"},
                     {"truncated.zip", "not a ZIP archive"},
                     {"tail_cut.zip", "not a ZIP archive"}};
  for (const Case& c : cases) {
    ZipReader zip;
    const std::string error = zipError([&] { zip.open(at(c.archive)); });
    EXPECT_NE(error.find(c.archive), std::string::npos) << c.archive << ": " << error;
    EXPECT_NE(error.find(c.hint), std::string::npos) << error;
    EXPECT_FALSE(zip.isOpen()) << c.archive;
  }
  ZipReader zip;
  // A folder is refused as well.
  EXPECT_NE(zipError([&] { zip.open(dir_->path()); }), "");  // a folder
}

// Each of these archives opens, but extracting a.cdt throws with the entry, the archive and a
// hint. The script flipped one stored byte in stored_bad, asked for 0xF0000000 bytes in huge,
// misstated the size in short and long, and pointed past the file's end in offset.
TEST_F(ZipReaderTest, DamagedEntriesThrowNamingArchiveAndEntry) {
  struct Case {
    const char* archive;
    const char* hint;  // a word the reason should contain
  } const cases[] = {
      {"stored_bad.zip", "CRC"},
      {"crc_field.zip", "CRC"},
      {"deflate_bad.zip", "compressed data is damaged"},
      {"huge.zip", "limit"},
      {"short.zip", "more data than the 5 bytes"},
      {"long.zip", "the data ends after"},
      {"offset.zip", "damaged offset or size field"},
  };
  for (const Case& c : cases) {
    ZipReader zip;
    zip.open(at(c.archive));
    const std::string error = zipError([&] { zip.extract("a.cdt"); });
    EXPECT_NE(error.find("a.cdt"), std::string::npos) << c.archive << ": " << error;
    EXPECT_NE(error.find(c.archive), std::string::npos) << error;
    EXPECT_NE(error.find(c.hint), std::string::npos) << error;
    // libzip's texts describe its calls and read as if the archive were missing.
    for (const char* misleading : {"No such file", "Invalid argument"})
      EXPECT_EQ(error.find(misleading), std::string::npos) << error;
    // The archive stays usable after a damaged entry.
    if (zip.find("ok.cdt") >= 0) {
      EXPECT_EQ(zip.extract("ok.cdt"), "fine");
    }

    lextest::TempDir out;
    lextest::writeText(out / "target", "old");
    // Entry 0 is a.cdt in every archive here, so extracting it to a file throws, and the file
    // already there keeps its old content.
    EXPECT_THROW(zip.extractToFile(0, out / "target"), ZipError);
    EXPECT_EQ(lextest::readText(out / "target"), "old");
  }
}
