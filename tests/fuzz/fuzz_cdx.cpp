// An index file from outside must never crash or hang. In memory: every tag header parses or
// throws CdxError, and every 512-byte page decodes or throws CdxError, a decoded page coding
// back to the same entries. As a file: opening either fails with CdxError or every tag can
// be walked both ways and searched; attached to its table (the word table the seeds were
// made for), it takes new records or fails cleanly with DbfError/CdxError.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_scratch.h"
#include "platform/cdx.h"
#include "platform/cdx_page.h"
#include "platform/dbf.h"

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

// The codec over the bytes alone: the header at 0 gives the key length the pages are read
// with (any other header's too), both kinds of blanks.
void decodeInMemory(const uint8_t* data, size_t size) {
  namespace cdx = lex::cdx;
  std::vector<int> lengths = {10};
  for (size_t at = 0; at + 1024 <= size; at += cdx::kPage) {
    try {
      const cdx::TagHeader h = cdx::parseTagHeader(std::span<const uint8_t, 1024>(data + at, 1024), "fuzz.cdx",
                                                   uint32_t(at));
      check(h.keyLength >= 1 && h.keyLength <= cdx::kMaxKey);
      if (lengths.size() < 4) lengths.push_back(h.keyLength);
    } catch (const lex::CdxError&) {
      // A refused page is a correct answer to damaged input.
    }
  }
  for (size_t at = 0; at + cdx::kPage <= size; at += cdx::kPage) {
    for (int len : lengths) {
      for (char fill : {' ', '\0'}) {
        // The entry-by-entry reader takes exactly the leaves the decoder takes, with the
        // same entries, and the packer builds from them the page the encoder writes.
        cdx::LeafReader reader;
        const bool readable = reader.open(data + at, len, fill).empty();
        try {
          const std::span<const uint8_t, cdx::kPage> page(data + at, cdx::kPage);
          const cdx::Node n = cdx::decodePage(page, len, fill, "fuzz.cdx", uint32_t(at));
          check(readable == n.leaf());
          if (readable) {
            cdx::LeafPacker packer(len, fill);
            const char* key = nullptr;
            uint32_t recno = 0;
            bool same = false, fits = true;
            for (size_t i = 0; i < n.count(); ++i) {
              check(reader.next(key, recno, same));
              check(std::memcmp(key, n.key(i), size_t(len)) == 0 && recno == n.recnos[i]);
              check(!same || std::memcmp(n.key(i - 1), n.key(i), size_t(len)) == 0);
              fits = fits && (same ? packer.addSame(recno) : packer.add(key, recno));
            }
            check(!reader.next(key, recno, same));
            check(fits == !n.overfull());
            if (fits) {
              uint8_t packed[cdx::kPage], encoded[cdx::kPage];
              packer.write(packed, n.attr, n.left, n.right);
              n.encode(encoded);
              check(std::memcmp(packed, encoded, cdx::kPage) == 0);
            }
          }
          check(n.keys.size() == n.count() * size_t(len));
          if (n.overfull()) continue;
          uint8_t again[cdx::kPage];
          n.encode(again);
          const cdx::Node m = cdx::decodePage(again, len, fill, "again", 0);
          check(m.keys == n.keys && m.recnos == n.recnos && m.children == n.children && m.attr == n.attr);
        } catch (const lex::CdxError&) {
          check(!readable);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeInMemory(data, size);
  Scratch scratch("fuzz_cdx");
  const std::filesystem::path cdx = scratch.dir / "t.cdx", dbf = scratch.dir / "t.dbf";
  {
    std::ofstream out(cdx, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  try {
    walk(*lex::CdxIndex::openFile(cdx));
  } catch (const lex::CdxError&) {
    // A refused index is a correct answer to damaged input.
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
    // Refusing damaged input is correct; only a crash or a wrong answer is a finding.
  } catch (const lex::CdxError&) {
    // As above.
  }
  return 0;
}
