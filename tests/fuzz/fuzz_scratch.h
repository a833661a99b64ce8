// Shared by the fuzz targets that need files: a scratch folder per input and a hard check.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// A fresh folder for one input, removed with everything in it when the input is done
// (libFuzzer ends without running exit handlers, so nothing may be left for them).
struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(const char* prefix) : Scratch(prefix, "/tmp") {}
  // In `base` (a folder in memory such as /dev/shm, when one exists, spares the disk the
  // flushes of targets that rewrite files atomically).
  Scratch(const char* prefix, const char* base) {
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec)) base = "/tmp";
    std::string name = std::string(base) + "/" + prefix + "_XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    dir = name;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Points the environment variable `name` at `value` without allocating: setenv keeps every
// value it was ever given, and memory that grows with each input makes libFuzzer run a full
// leak check after each one. The variable is put once and its text rewritten in place.
template <size_t N>
void setEnvInPlace(char (&buffer)[N], const char* name, const std::string& value) {
  const std::string text = std::string(name) + "=" + value;
  if (text.size() >= N) std::abort();
  const bool first = buffer[0] == '\0';
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  if (first) ::putenv(buffer);
}

// The bytes of a file, empty when it cannot be read.
inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
