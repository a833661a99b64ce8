// A table file from outside (a damaged dictionary or history file) must never crash the
// reader. In memory, the header parser either throws DbfError or gives fields that lie
// inside the record it describes. As a file: opening either fails with DbfError or every
// record and field can be read; a table that opens for writing takes one more record and
// reads back with it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <unistd.h>

#include "fuzz_scratch.h"
#include "platform/dbf.h"

namespace {

using fuzz::check;
using fuzz::Scratch;

void readAll(lex::DbfTable& t) {
  uint32_t seen = 0;
  for (bool ok = t.first(); ok; ok = t.next()) {
    ++seen;
    for (int i = 0; i < t.fieldCount(); ++i) {
      t.getString(i);
      t.getDate(i);
      t.getLogical(i);
      t.isBlank(i);
      try {
        t.getDouble(i);
        t.getInt(i);
      } catch (const lex::DbfError&) {
        // A field that holds no number says so; refusing it is the right answer.
      }
    }
    t.isDeleted();
  }
  check(seen == t.recordCount());
  if (t.last()) t.prior();
}

// The header parser over the bytes alone.
void parseInMemory(const uint8_t* data, size_t size) {
  try {
    const lex::DbfHeader h = lex::parseDbfHeader(std::span<const uint8_t>(data, size), "fuzz.dbf");
    check(h.headerLength <= size && !h.fields.empty());
    int end = 1;
    for (const lex::DbfField& f : h.fields) {
      check(f.offset == end && f.width > 0 && !f.name.empty());
      end += f.width;
    }
    check(end == h.recordLength);
    lex::requireDbfRecords(h, size, "fuzz.dbf");
    check(uint64_t(h.headerLength) + uint64_t(h.recordCount) * uint64_t(h.recordLength) <= size);
  } catch (const lex::DbfError&) {
    // A refused header is a correct answer to damaged input.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  parseInMemory(data, size);
  Scratch scratch("fuzz_dbf");
  const std::filesystem::path path = scratch.dir / "t.dbf";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  try {
    lex::DbfTable t;
    t.open(path, {.text = lex::DbfOpenOptions::Text::Dos866, .readOnly = true});
    readAll(t);
  } catch (const lex::DbfError&) {
    return 0;
  }
  uint32_t before = 0;
  try {
    lex::DbfTable t;
    t.open(path);
    before = t.recordCount();
    t.append();
    for (int i = 0; i < t.fieldCount(); ++i) {
      switch (t.field(i).type) {
        case 'C':
          t.setString(i, "x");
          break;
        case 'N':
        case 'F':
          t.setInt(i, 1);
          break;
        case 'L':
          t.setLogical(i, true);
          break;
        case 'D':
          t.setDate(i, 40000.0);
          break;
        default:
          t.clearField(i);
      }
    }
    t.post();
    t.close();
  } catch (const lex::DbfError&) {
    return 0;
  }
  lex::DbfTable t;
  t.open(path, {.readOnly = true});
  check(t.recordCount() == before + 1);
  readAll(t);
  return 0;
}
