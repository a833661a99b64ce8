// Whole-file reads of small files that come from outside the program's control (the registry
// file, a database's version file): only a regular file is read, and only up to a limit that
// no real file of its kind reaches. A FIFO would block the reader until someone writes to it,
// and a link to a device such as /dev/zero would be read until memory runs out; both are
// refused with an error naming the file instead.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fsutil.h"

namespace lex {

// The whole file. Throws FileError naming the file when it cannot be opened, is not a regular
// file (after following links), holds more than `limit` bytes or cannot be read.
std::string readRegularFile(const std::filesystem::path& path, size_t limit);
// As above, but nullopt when there is no such file (a missing file or a dangling link).
std::optional<std::string> readRegularFileIfExists(const std::filesystem::path& path, size_t limit);

}  // namespace lex
