// Version information of our binaries: a block compiled into every program and library, and
// TFileVersionInfo, which reads it back from any file.
//
// The block takes the place of a version resource. It lives in the binary's section
// ".velt_version" (emitted by lex_version_block() in CMake), but readers do not depend on
// the executable format: they scan the file for the signature, so the block is found in any
// file that carries it (a copied library, a test fixture, a file of another format).
//
// Block layout (integers little-endian):
//
//   offset 0   16 bytes  signature "VeltVersionInfo" followed by one 0x00 byte
//   offset 16  uint32    L: length of the entry area that follows (0: no information)
//   offset 20  L bytes   entries, back to back, each:
//                          uint16 P, P bytes path (ASCII, backslash separated)
//                          uint16 V, V bytes value
//
// Paths are those of the original platform's version query:
//   \VarFileInfo\Translation                 value: pairs of uint16 (language, code page)
//   \StringFileInfo\041904E3\FileVersion     value: UTF-8 text, no terminator
// where 041904E3 is the translation key (language then code page, four upper-case hex digits
// each). A candidate whose length or entries run past the end of the file is not a block;
// scanning goes on after it. The signature is kept masked in our code, so a binary's own
// reader never mistakes its constants for a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lex {

// ---------------------------------------------------------------------------------------------
// Writing blocks (at compile time for the binaries, at run time for tests)

struct VersionValue {
  std::string_view name;   // e.g. "FileVersion"
  std::string_view value;  // UTF-8
};

namespace versionblock {

// The signature, each byte inverted.
inline constexpr unsigned char kMaskedSignature[16] = {0xA9, 0x9A, 0x93, 0x8B, 0xA9, 0x9A, 0x8D, 0x8C,
                                                       0x96, 0x90, 0x91, 0xB6, 0x91, 0x99, 0x90, 0xFF};
inline constexpr size_t kHeaderSize = 20;

struct CountOut {
  size_t pos = 0;
  constexpr void put(unsigned char) { ++pos; }
};
template <size_t N>
struct ArrayOut {
  std::array<unsigned char, N> data{};
  size_t pos = 0;
  constexpr void put(unsigned char b) { data[pos++] = b; }
};
struct StringOut {
  std::string data;
  void put(unsigned char b) { data += static_cast<char>(b); }
};

template <class Out>
constexpr void putU16(Out& out, uint32_t v) {
  out.put(static_cast<unsigned char>(v & 0xFF));
  out.put(static_cast<unsigned char>((v >> 8) & 0xFF));
}
template <class Out>
constexpr void putU32(Out& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}
template <class Out>
constexpr void putBytes(Out& out, std::string_view s) {
  for (char c : s) out.put(static_cast<unsigned char>(c));
}
constexpr char hexDigit(uint32_t v) { return "0123456789ABCDEF"[v & 15]; }

// "041904E3" style key of a translation.
constexpr std::array<char, 8> translationKey(uint16_t language, uint16_t codePage) {
  return {hexDigit(language >> 12), hexDigit(language >> 8), hexDigit(language >> 4), hexDigit(language),
          hexDigit(codePage >> 12), hexDigit(codePage >> 8), hexDigit(codePage >> 4), hexDigit(codePage)};
}

template <class Out, size_t N>
constexpr void writeEntries(Out& out, uint16_t language, uint16_t codePage, const VersionValue (&values)[N]) {
  constexpr std::string_view translation = "\\VarFileInfo\\Translation";
  putU16(out, translation.size());
  putBytes(out, translation);
  putU16(out, 4);
  putU16(out, language);
  putU16(out, codePage);
  constexpr std::string_view prefix = "\\StringFileInfo\\";
  const std::array<char, 8> key = translationKey(language, codePage);
  for (const VersionValue& v : values) {
    putU16(out, prefix.size() + key.size() + 1 + v.name.size());
    putBytes(out, prefix);
    putBytes(out, std::string_view(key.data(), key.size()));
    out.put('\\');
    putBytes(out, v.name);
    putU16(out, v.value.size());
    putBytes(out, v.value);
  }
}

template <class Out, size_t N>
constexpr void writeBlock(Out& out, uint16_t language, uint16_t codePage, const VersionValue (&values)[N]) {
  CountOut body;
  writeEntries(body, language, codePage, values);
  for (unsigned char m : kMaskedSignature) out.put(static_cast<unsigned char>(m ^ 0xFF));
  putU32(out, static_cast<uint32_t>(body.pos));
  writeEntries(out, language, codePage, values);
}

}  // namespace versionblock

template <size_t N>
constexpr size_t VersionBlockSize(const VersionValue (&values)[N]) {
  versionblock::CountOut out;
  versionblock::writeBlock(out, 0, 0, values);
  return out.pos;
}

// The bytes of a block with one translation and the given string values.
template <size_t Size, size_t N>
constexpr std::array<unsigned char, Size> BuildVersionBlock(uint16_t language, uint16_t codePage,
                                                            const VersionValue (&values)[N]) {
  versionblock::ArrayOut<Size> out;
  versionblock::writeBlock(out, language, codePage, values);
  return out.data;
}

// A block made of raw entries (path, value bytes), for files of any content; a signature and
// length word are put in front.
std::string EncodeVersionEntries(const std::vector<std::pair<std::string, std::string>>& entries);
// The block signature (16 bytes).
std::string VersionBlockSignature();

// ---------------------------------------------------------------------------------------------
// Reading

// The version block of a file could not be used (a read error of the original platform).
class VersionInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first block in the file: its entry-area length and its entries (path -> value bytes).
// Nothing when the file cannot be read or carries no block.
struct VersionBlock {
  uint32_t size = 0;
  std::map<std::string, std::string> entries;
};
bool FindVersionBlock(const std::filesystem::path& file, VersionBlock& block);

// The version values of one file. Created and freed by its users.
class TFileVersionInfo {
 public:
  // Stores the name and reads the file's block at once. Throws FileError "File not found: "
  // + name when the file does not exist; VersionInfoError "Invalid version info record in
  // file " + name when it has no block; VersionInfoError "Invalid language info in file " +
  // name when the block lacks a translation of at least 4 bytes. Values the block does not
  // carry, or carries empty, read "n/a". The translation key survives a failed read.
  void SetFileName(const std::filesystem::path& fileName);

  // The part of FileVersion after its last dot (all of it without a dot).
  std::string GetBuildOnly() const;

  const std::filesystem::path& FileName() const { return fileName_; }
  uint32_t VersionBlockSize() const { return blockSize_; }
  const std::string& TranslationKey() const { return translationKey_; }
  // The nine standard values, Windows-1251.
  const std::string& CompanyName() const { return values_[0]; }
  const std::string& FileDescription() const { return values_[1]; }
  const std::string& FileVersion() const { return values_[2]; }
  const std::string& InternalName() const { return values_[3]; }
  const std::string& LegalCopyright() const { return values_[4]; }
  const std::string& OriginalFilename() const { return values_[5]; }
  const std::string& ProductName() const { return values_[6]; }
  const std::string& ProductVersion() const { return values_[7]; }
  const std::string& Comments() const { return values_[8]; }

 private:
  std::filesystem::path fileName_;     // file last given to SetFileName
  uint32_t blockSize_ = 0;             // entry-area length of its block, 0 when none
  std::string translationKey_;         // "041904E3" style, kept across reads
  std::array<std::string, 9> values_;  // the standard values in the order of the getters
};

// The file of the loaded module (program or shared library) that contains `address`; empty
// when no loaded module does. The main program's file is taken from /proc/self/exe.
std::filesystem::path ModuleFileName(const void* address);

}  // namespace lex
