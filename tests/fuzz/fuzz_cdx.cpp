// An index file from outside must never crash or hang: opening either fails with CdxError or
// every tag can be walked both ways and searched; attached to its table (the word table the
// seeds were made for), it takes new records or fails cleanly with DbfError/CdxError.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/cdx.h"
#include "platform/dbf.h"
#include "fuzz_scratch.h"

namespace {

using fuzz::check;
using fuzz::Scratch;

// The seeds index this table: 20 words of 32 letters, codes 1..20.
std::string word(int i) {
  std::string w;
  for (int k = 0; k < 32; ++k) w += char(0xC0 + (i * 7 + k * 3) % 32);
  return w;
}

void makeTable(const std::filesystem::path& dbf) {
  lex::DbfTable::create(dbf, {"WTCODE;N;6;0", "WTWORD;C;32;0"});
  lex::DbfTable t;
  t.open(dbf);
  for (int i = 1; i <= 20; ++i) {
    t.append();
    t.setInt(0, i);
    t.setString(1, word(i));
    t.post();
  }
}

void walk(const lex::CdxIndex& index) {
  for (const std::string& tag : index.tagNames()) {
    lex::CdxCursor c(index, tag);
    size_t n = 0;
    for (bool ok = c.first(); ok; ok = c.next()) check(++n < 1000000);
    size_t m = 0;
    for (bool ok = c.last(); ok; ok = c.prior()) check(++m < 1000000);
    check(n == m);
    for (const char* key : {"", " ", "\xC0", "\xDF\xDF", "        10", "\xFF"}) c.seek(key);
    index.checkTag(tag);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch scratch("fuzz_cdx");
  const std::filesystem::path cdx = scratch.dir / "t.cdx", dbf = scratch.dir / "t.dbf";
  {
    std::ofstream out(cdx, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  try {
    walk(*lex::CdxIndex::openFile(cdx));
  } catch (const lex::CdxError&) {
  }
  makeTable(dbf);
  try {
    lex::DbfTable t;
    t.open(dbf);
    t.attachIndex(cdx);
    for (int i = 21; i <= 25; ++i) {
      t.append();
      t.setInt(0, i * 37 % 50);
      t.setString(1, word(i * 5));
      t.post();
    }
    for (const std::string& tag : t.tagNames()) {
      t.setOrder(tag);
      for (bool ok = t.first(); ok; ok = t.next()) {
      }
    }
    t.close();
  } catch (const lex::DbfError&) {
  } catch (const lex::CdxError&) {
  }
  return 0;
}
