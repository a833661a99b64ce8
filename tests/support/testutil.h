// Helpers shared by the tests: temporary folders, Windows-1251 literals, files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lextest {

// A fresh folder under the build's temporary area, removed when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

void writeText(const std::filesystem::path& path, std::string_view bytes);
std::string readText(const std::filesystem::path& path);

}  // namespace lextest
