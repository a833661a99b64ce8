// Files and folders the way the database needs them: names resolved without regard to case
// (a folder may hold "DOC001.CDA" or "doc001.cda"), wildcard listings in the order of the
// original platform (names sorted without regard to case), whole-file reads and atomic
// replacement (temporary file in the same folder, then rename).
//
// Names given and returned as std::string are the core's Windows-1251 texts; on disk they
// are UTF-8 (pathFromCp1251 / pathToCp1251 convert one into the other).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lex {

namespace fs = std::filesystem;

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of `relative` (components separated by '/' or '\\') inside `dir`, each component
// matched without regard to case against what exists. Components that do not exist keep the
// spelling given, so the result can be used to create the file. When several names differ
// only in case, the exact spelling wins, else the smallest name in byte order.
fs::path resolvePath(const fs::path& dir, std::string_view relative);
bool fileExistsIn(const fs::path& dir, std::string_view relative);

// Plain files (no folders) in `dir` whose names match `pattern` ('*' and '?', case-insensitive),
// sorted without regard to case (ties in byte order). A missing folder gives an empty list.
// A pattern ending in ".*" also matches names without a dot, as on the original platform.
std::vector<std::string> listFiles(const fs::path& dir, std::string_view pattern);
// The same listing with the path of each file as it is on disk. Use the path, not the name,
// to reach a listed file: a name is converted to Windows-1251 (bytes that are no UTF-8 become
// '?'), and a name may hold a backslash, which resolvePath would take for a separator.
struct ListedFile {
  std::string name;  // Windows-1251, as listFiles returns it
  fs::path path;     // dir / the name's bytes on disk
};
std::vector<ListedFile> listFileEntries(const fs::path& dir, std::string_view pattern);
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Whole-file read; throws FileError naming the file when it cannot be read.
std::string readFile(const fs::path& path);
// Writes `data` to a temporary file beside `path`, flushes it and renames it over `path`.
// On failure the old file is untouched and FileError is thrown.
void writeFileAtomic(const fs::path& path, std::string_view data);
// Removes the file if it exists; returns whether it did. Errors are swallowed.
bool removeFile(const fs::path& path);
// Appends bytes to a file, creating the file and its folder chain when missing.
void appendToFile(const fs::path& path, std::string_view data);

// A name that may be used as a file name inside the database folder: not empty, no path
// separator, not "." or "..", no NUL.
bool isPlainFileName(std::string_view name);

// The running program's own file (the system's link "/proc/self/exe" resolved); empty when the
// system does not tell. Never throws.
fs::path programFile();
// The folder of programFile() (the host program folder of a module); empty when unknown.
fs::path programFolder();

// Path bytes: the core keeps names in Windows-1251; the file system here speaks UTF-8.
fs::path pathFromCp1251(std::string_view name);
std::string pathToCp1251(const fs::path& path);

}  // namespace lex
