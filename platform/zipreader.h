// The unzip object of the viewer: one archive open at a time, remembered so that
// consecutive documents of one archive do not reopen it. Built on libzip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct libdeflate_decompressor;

namespace lex {

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ZipReader {
 public:
  static constexpr uint64_t kMaxEntrySize = 512ull << 20;  // larger entries are refused

  ZipReader() = default;
  ~ZipReader();  // also ends the inflater
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive unless it is the one already open. Throws ZipError naming the file
  // when it is missing or not a ZIP archive; the reader is then closed.
  void open(const std::filesystem::path& path);
  void close();
  bool isOpen() const { return archive_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }

  // Entries in archive order; 0 when no archive is open.
  int count() const;
  // As stored (the archives use DOS code page names). ZipError for an index out of range.
  const std::string& name(int index) const;
  // Index of the entry of that name, compared without regard to case; -1 when absent.
  int find(std::string_view name) const;
  // The whole entry. Throws ZipError naming the archive and the entry on a damaged entry
  // (bad data, CRC mismatch, truncated archive), an index out of range, no open archive,
  // or an entry larger than kMaxEntrySize (a damaged header must not make us allocate
  // gigabytes).
  std::string extract(int index) const;
  std::string extract(std::string_view name) const;  // ZipError when absent
  // Extracts one entry into a file, replacing it atomically (FileError when it cannot be
  // written; the file is untouched when the entry is damaged).
  void extractToFile(int index, const std::filesystem::path& target) const;

 private:
  zip* archive_ = nullptr;                            // the open archive, or null
  std::filesystem::path path_;                        // its path
  std::vector<std::string> names_;                    // entry names in archive order
  std::unordered_map<std::string, int> byUpperName_;  // upper-cased name -> first index
  // Entries stored or deflated (all of ours) are read raw and inflated here, with one
  // inflater kept for every entry instead of a new one per entry; others go through libzip.
  mutable libdeflate_decompressor* inflater_ = nullptr;  // made on first use (owned)
  mutable std::string compressed_;                      // the raw bytes of the entry being extracted
};

}  // namespace lex
