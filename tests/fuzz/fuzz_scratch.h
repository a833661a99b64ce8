// Shared by the fuzz targets that need files: a scratch folder per input and a hard check.
#pragma once

#include <cstdlib>
#include <filesystem>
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
  explicit Scratch(const char* prefix) {
    std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    dir = name;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace fuzz
