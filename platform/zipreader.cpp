#include "platform/zipreader.h"

#include <zip.h>
#include <libdeflate.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex {

namespace {

// What a libzip error code says about the archive, in words a person can act on. libzip's
// own texts describe its calls ("Invalid argument", "No such file"), which reads as if the
// archive were missing when a size or offset field of an existing one is damaged.
std::string describeZipError(int code, int systemError = 0) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "not a ZIP archive (no valid end-of-archive record)";
    case ZIP_ER_INCONS:
      return "the archive is inconsistent: its directory does not match its entries (a damaged size, offset "
             "or count field)";
    case ZIP_ER_MULTIDISK:
      return "the end-of-archive record claims several disks (a damaged field)";
    case ZIP_ER_CRC:
      return "the entry's data does not match its CRC (damaged data)";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "the entry's compressed data is damaged";
    case ZIP_ER_COMPNOTSUPP:
      return "the entry uses an unknown compression method (a damaged header field)";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "the entry is encrypted (or its header's flags are damaged)";
    case ZIP_ER_EOF:
    case ZIP_ER_SEEK:
    case ZIP_ER_INVAL:
    case ZIP_ER_NOENT:
      return "the entry's data lies outside the file (a damaged offset or size field)";
    case ZIP_ER_READ:
      return std::string("the file cannot be read") + (systemError ? std::string(": ") + std::strerror(systemError) : "");
    case ZIP_ER_OPEN:
      return std::string("the file cannot be opened") + (systemError ? std::string(": ") + std::strerror(systemError) : "");
    case ZIP_ER_MEMORY:
      return "out of memory";
    default: {
      zip_error_t err;
      zip_error_init_with_code(&err, code);
      std::string text = zip_error_strerror(&err);
      zip_error_fini(&err);
      return text;
    }
  }
}

std::string describeZipError(zip_error_t* error) {
  return describeZipError(zip_error_code_zip(error), zip_error_code_system(error));
}

// Reads a stored or deflated entry raw and inflates it in one call into `data` (sized to the
// declared size), checking the amount and the CRC as libzip would. Returns false, touching
// nothing, for any other method or an encrypted entry; otherwise "" or what is wrong.
// Inflating the whole entry at once into its final place spares the copies and the per-entry
// set-up of libzip's reading layers, which cost as much as the inflating of a small entry;
// libdeflate's whole-buffer inflater and CRC are about twice as fast as zlib's streaming ones.
bool extractDirect(zip_t* archive, libdeflate_decompressor*& inflater, std::string& compressed,
                   zip_uint64_t index, const zip_stat_t& st, std::string& data, std::string& error) {
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((st.valid & kNeeded) != kNeeded) return false;
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) return false;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
  // Deflate never grows data more than a little; a raw size far beyond the declared one is
  // a damaged field, and must not make us allocate it.
  if (st.comp_size > st.size + st.size / 8 + 1024) {
    error = "its compressed size " + std::to_string(st.comp_size) + " does not fit its size " +
            std::to_string(st.size) + " (a damaged size field)";
    return true;
  }
  zip_file_t* f = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
  if (!f) {
    error = describeZipError(zip_get_error(archive));
    return true;
  }
  compressed.resize(static_cast<size_t>(st.comp_size));
  zip_uint64_t done = 0;
  while (done < st.comp_size && error.empty()) {
    const zip_int64_t n = zip_fread(f, compressed.data() + done, st.comp_size - done);
    if (n < 0) error = describeZipError(zip_file_get_error(f));
    else if (n == 0)
      error = "the data ends after " + std::to_string(done) + " of the " + std::to_string(st.comp_size) +
              " compressed bytes its header declares (a damaged size field)";
    else done += static_cast<zip_uint64_t>(n);
  }
  const int closeCode = zip_fclose(f);
  if (error.empty() && closeCode != 0) error = describeZipError(closeCode);
  if (!error.empty()) return true;

  // Every byte is written below (copied or inflated) or the entry is refused.
  data.resize(static_cast<size_t>(st.size));
  const auto declaredEnd = [&](size_t got) {
    return "the data ends after " + std::to_string(got) + " of the " + std::to_string(st.size) +
           " bytes its header declares (a damaged size field)";
  };
  if (st.comp_method == ZIP_CM_STORE) {
    if (st.comp_size != st.size) {
      error = "its stored size " + std::to_string(st.comp_size) + " differs from its size " +
              std::to_string(st.size) + " (a damaged size field)";
      return true;
    }
    std::memcpy(data.data(), compressed.data(), compressed.size());
  } else {
    if (!inflater && !(inflater = libdeflate_alloc_decompressor())) throw ZipError("out of memory");
    size_t got = 0;
    switch (libdeflate_deflate_decompress(inflater, compressed.data(), compressed.size(), data.data(), data.size(),
                                          &got)) {
      case LIBDEFLATE_SUCCESS:
        if (got != data.size()) error = declaredEnd(got);
        break;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        error = "more data than the " + std::to_string(st.size) + " bytes its header declares (a damaged size field)";
        break;
      default:  // a broken stream, or one cut short
        error = describeZipError(ZIP_ER_COMPRESSED_DATA);
        break;
    }
    if (!error.empty()) return true;
  }
  if (libdeflate_crc32(0, data.data(), data.size()) != st.crc) error = describeZipError(ZIP_ER_CRC);
  return true;
}

}  // namespace

ZipReader::~ZipReader() {
  close();
  if (inflater_) libdeflate_free_decompressor(inflater_);
}

void ZipReader::open(const std::filesystem::path& path) {
  if (archive_ && path == path_) return;
  close();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw ZipError("archive '" + path.string() + "' does not exist or is not a file");
  // libzip takes an empty file for an empty archive; for us it is a damaged one.
  if (std::filesystem::file_size(path, ec) == 0)
    throw ZipError("'" + path.string() + "' is not a ZIP archive (the file is empty)");
  int code = 0;
  zip_t* a = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!a) {
    const int systemError = code == ZIP_ER_OPEN || code == ZIP_ER_READ ? errno : 0;
    // Only here does "no such file" mean the archive itself: it went since the test above.
    const std::string reason =
        code == ZIP_ER_NOENT ? "the file does not exist (any more)" : describeZipError(code, systemError);
    throw ZipError("cannot open archive '" + path.string() + "': " + reason);
  }
  const zip_int64_t n = zip_get_num_entries(a, 0);
  std::vector<std::string> names;
  std::unordered_map<std::string, int> byUpper;
  if (n > 0) {
    if (n > 0x7FFFFFFF) {
      zip_discard(a);
      throw ZipError("archive '" + path.string() + "' has too many entries");
    }
    names.reserve(static_cast<size_t>(n));
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(a, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      names.emplace_back(name ? name : "");
      byUpper.emplace(upperCase(names.back()), static_cast<int>(i));  // keeps the first
    }
  }
  archive_ = a;
  path_ = path;
  names_ = std::move(names);
  byUpperName_ = std::move(byUpper);
}

void ZipReader::close() {
  if (archive_) zip_discard(archive_);  // read-only: nothing to write back
  archive_ = nullptr;
  path_.clear();
  names_.clear();
  byUpperName_.clear();
}

int ZipReader::count() const { return static_cast<int>(names_.size()); }

const std::string& ZipReader::name(int index) const {
  if (index < 0 || index >= count())
    throw ZipError("entry index " + std::to_string(index) + " out of range in archive '" + path_.string() + "'");
  return names_[static_cast<size_t>(index)];
}

int ZipReader::find(std::string_view name) const {
  const auto it = byUpperName_.find(upperCase(name));
  return it == byUpperName_.end() ? -1 : it->second;
}

std::string ZipReader::extract(int index) const {
  if (!archive_) throw ZipError("no archive is open");
  const std::string& entry = name(index);
  auto damaged = [&](const std::string& why) {
    return ZipError("damaged entry '" + entry + "' in archive '" + path_.string() + "': " + why);
  };

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw damaged(describeZipError(zip_get_error(archive_)));
  if (!(st.valid & ZIP_STAT_SIZE)) throw damaged("size unknown");
  if (st.size > kMaxEntrySize)
    throw damaged("declared size " + std::to_string(st.size) + " bytes exceeds the limit of " +
                  std::to_string(kMaxEntrySize) + " bytes (a damaged size field, or not an archive of ours)");

  {
    std::string data, error;
    const bool direct =
        extractDirect(archive_, inflater_, compressed_, static_cast<zip_uint64_t>(index), st, data, error);
    if (compressed_.capacity() > (size_t(1) << 24)) std::string().swap(compressed_);  // keep no large buffer
    if (direct) {
      if (!error.empty()) throw damaged(error);
      return data;
    }
  }

  zip_file_t* f = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
  if (!f) throw damaged(describeZipError(zip_get_error(archive_)));
  std::string data(static_cast<size_t>(st.size), '\0');
  zip_uint64_t done = 0;
  std::string error;
  while (done < st.size) {
    const zip_int64_t n = zip_fread(f, data.data() + done, st.size - done);
    if (n < 0) {
      error = describeZipError(zip_file_get_error(f));
      break;
    }
    if (n == 0) {
      error = "the data ends after " + std::to_string(done) + " of the " + std::to_string(st.size) +
              " bytes its header declares (a damaged size field)";
      break;
    }
    done += static_cast<zip_uint64_t>(n);
  }
  if (error.empty()) {
    // libzip checks the CRC when a read meets the end of the data, so read once more.
    char extra;
    const zip_int64_t n = zip_fread(f, &extra, 1);
    if (n < 0) error = describeZipError(zip_file_get_error(f));
    else if (n > 0) error = "more data than the " + std::to_string(st.size) + " bytes its header declares (a damaged size field)";
  }
  const int closeCode = zip_fclose(f);
  if (error.empty() && closeCode != 0) error = describeZipError(closeCode);
  if (!error.empty()) throw damaged(error);
  return data;
}

std::string ZipReader::extract(std::string_view name) const {
  if (!archive_) throw ZipError("no archive is open");
  const int index = find(name);
  if (index < 0) throw ZipError("entry '" + std::string(name) + "' not found in archive '" + path_.string() + "'");
  return extract(index);
}

void ZipReader::extractToFile(int index, const std::filesystem::path& target) const {
  writeFileAtomic(target, extract(index));
}

}  // namespace lex
