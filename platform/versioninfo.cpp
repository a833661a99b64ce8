#include "platform/versioninfo.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

constexpr const char* kValueNames[9] = {"CompanyName",  "FileDescription", "FileVersion",
                                        "InternalName", "LegalCopyright",  "OriginalFilename",
                                        "ProductName",  "ProductVersion",  "Comments"};
// Entry areas beyond this size are not ours: the block of a binary is a few hundred bytes.
constexpr uint32_t kMaxEntryArea = 1 << 20;
constexpr size_t kChunk = 1 << 20;

uint32_t readU16(const std::string& s, size_t pos) {
  return static_cast<unsigned char>(s[pos]) | static_cast<uint32_t>(static_cast<unsigned char>(s[pos + 1])) << 8;
}

// Parses an entry area; false when an entry runs past its end.
bool parseEntries(const std::string& area, std::map<std::string, std::string>& entries) {
  size_t pos = 0;
  while (pos < area.size()) {
    if (area.size() - pos < 2) return false;
    const size_t pathLength = readU16(area, pos);
    pos += 2;
    if (area.size() - pos < pathLength + 2) return false;
    std::string path = area.substr(pos, pathLength);
    pos += pathLength;
    const size_t valueLength = readU16(area, pos);
    pos += 2;
    if (area.size() - pos < valueLength) return false;
    entries.emplace(std::move(path), area.substr(pos, valueLength));
    pos += valueLength;
  }
  return true;
}

// Reads the candidate block whose signature starts at `offset`.
bool readCandidate(std::ifstream& in, uint64_t offset, uint64_t fileSize, VersionBlock& block) {
  if (fileSize - offset < versionblock::kHeaderSize) return false;
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset + 16));
  unsigned char lengthBytes[4];
  if (!in.read(reinterpret_cast<char*>(lengthBytes), 4)) return false;
  const uint32_t length = lengthBytes[0] | lengthBytes[1] << 8 | lengthBytes[2] << 16 |
                          static_cast<uint32_t>(lengthBytes[3]) << 24;
  if (length > kMaxEntryArea || length > fileSize - offset - versionblock::kHeaderSize) return false;
  std::string area(length, '\0');
  if (length && !in.read(area.data(), length)) return false;
  VersionBlock candidate;
  candidate.size = length;
  if (!parseEntries(area, candidate.entries)) return false;
  block = std::move(candidate);
  return true;
}

}  // namespace

std::string VersionBlockSignature() {
  std::string s;
  for (unsigned char m : versionblock::kMaskedSignature) s += static_cast<char>(m ^ 0xFF);
  return s;
}

std::string EncodeVersionEntries(const std::vector<std::pair<std::string, std::string>>& entries) {
  versionblock::StringOut body;
  for (const auto& [path, value] : entries) {
    versionblock::putU16(body, static_cast<uint32_t>(path.size()));
    versionblock::putBytes(body, path);
    versionblock::putU16(body, static_cast<uint32_t>(value.size()));
    versionblock::putBytes(body, value);
  }
  versionblock::StringOut out;
  versionblock::putBytes(out, VersionBlockSignature());
  versionblock::putU32(out, static_cast<uint32_t>(body.data.size()));
  return out.data + body.data;
}

bool FindVersionBlock(const std::filesystem::path& file, VersionBlock& block) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(file, ec);
  if (ec) return false;
  const std::string signature = VersionBlockSignature();
  std::ifstream scan(file, std::ios::binary);
  std::string window;        // bytes from `windowStart` on
  uint64_t windowStart = 0;  // file offset of window[0]
  std::vector<char> chunk(kChunk);
  while (scan) {
    scan.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const size_t got = static_cast<size_t>(scan.gcount());
    if (got == 0) break;
    window.append(chunk.data(), got);
    size_t from = 0;
    for (;;) {
      const size_t hit = window.find(signature, from);
      if (hit == std::string::npos) break;
      if (readCandidate(in, windowStart + hit, fileSize, block)) return true;
      from = hit + 1;
    }
    // Keep a tail that may hold the start of a signature cut by the chunk boundary.
    const size_t keep = std::min(window.size(), signature.size() - 1);
    windowStart += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  return false;
}

void TFileVersionInfo::SetFileName(const std::filesystem::path& fileName) {
  fileName_ = fileName;
  blockSize_ = 0;
  for (std::string& v : values_) v.clear();
  const std::string name = pathToCp1251(fileName);
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) throw FileError("File not found: " + name);

  VersionBlock block;
  if (!FindVersionBlock(fileName, block) || block.size == 0)
    throw VersionInfoError("Invalid version info record in file " + name);
  blockSize_ = block.size;

  const auto translation = block.entries.find("\\VarFileInfo\\Translation");
  if (translation == block.entries.end() || translation->second.size() < 4)
    throw VersionInfoError("Invalid language info in file " + name);
  const std::string& t = translation->second;
  const auto key = versionblock::translationKey(static_cast<uint16_t>(readU16(t, 0)),
                                                static_cast<uint16_t>(readU16(t, 2)));
  translationKey_.assign(key.data(), key.size());

  for (size_t i = 0; i < values_.size(); ++i) {
    const auto value = block.entries.find("\\StringFileInfo\\" + translationKey_ + "\\" + kValueNames[i]);
    values_[i] = value == block.entries.end() || value->second.empty() ? std::string("n/a")
                                                                       : utf8ToCp1251(value->second);
  }
}

std::string TFileVersionInfo::GetBuildOnly() const {
  const std::string& version = FileVersion();
  const size_t dot = version.rfind('.');
  return dot == std::string::npos ? version : version.substr(dot + 1);
}

std::filesystem::path ModuleFileName(const void* address) {
  struct Search {
    uintptr_t address;
    bool found = false;
    bool mainProgram = false;
    std::string name;
  } search{reinterpret_cast<uintptr_t>(address)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (s->address >= start && s->address < start + ph.p_memsz) {
            s->found = true;
            s->name = info->dlpi_name ? info->dlpi_name : "";
            s->mainProgram = s->name.empty();
            return 1;
          }
        }
        return 0;
      },
      &search);
  if (!search.found) return {};
  if (search.mainProgram) {
    return programFile();
  }
  return search.name;
}

}  // namespace lex
