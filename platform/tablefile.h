// The binary file format of every memory-table file of the database.
//
// A file holds the rows of one table, without field or index definitions; the reader maps
// stored values to the table's fields by position. Layout (integers little-endian):
//
//   "TPF0"                     signature
//   03 FB 00                   format version 251 as a tagged integer
//   01 00                      field definitions: an empty list
//   01 00                      index definitions: an empty list
//   01 <int n> <int type>*n 00 type header: field count, then 1 text, 3 integer, 11 date-time
//   01                         records list begins
//     01 <int status> (<bool null> [value])*n 00     one record
//   00                         records list ends
//
// Tagged values: integer 02 int8 | 03 int16 | 04 int32; Boolean 08 false / 09 true;
// text 06 len8 bytes (ASCII, <= 255) | 0C len32 bytes (ASCII) | 14 len32 UTF-8 bytes |
// 12 count32 UTF-16LE units (read only); date-time 05 + 10 bytes of an x87 extended number.
// A date-time of zero reads as null. Version 251 is written; version 251 is read.
//
// Loading parses the whole stream before it touches the table, so a damaged file adds no
// rows at all; the error names the file and the byte offset of the fault.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/memtable.h"

namespace lex {

class TableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends the rows of the file to the table. A missing file loads nothing (no error); an
// unreadable or damaged one throws TableFileError. Unique indexes are not checked (see
// MemTable::appendRecord). An open table without a current record goes to its first record.
void LoadTableFile(MemTable& table, const std::filesystem::path& path);
// Writes the records of the current view (index order, filter applied) atomically; throws
// FileError (fsutil.h) when the file cannot be written.
void SaveTableFile(const MemTable& table, const std::filesystem::path& path);
// As LoadTableFile, from bytes in memory; `sourceName` names them in errors.
void LoadTableStream(MemTable& table, std::string_view data, std::string_view sourceName);

// The encoded stream of the current view; SaveTableFile writes exactly this.
std::string EncodeTableStream(const MemTable& table);

}  // namespace lex
