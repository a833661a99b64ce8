// Helpers shared by the tests: temporary folders, Windows-1251 literals, files, the message
// of an expected exception.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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

// What a program run through the shell gave back.
struct CommandResult {
  int status = -1;  // exit status, -1 when it could not be started or did not exit
  std::string out;  // standard output
  std::string err;  // standard error, when it was kept
};
// Runs a shell command line, capturing standard output. Standard error goes to `errFile` and
// into the result when a file is given, else it is discarded.
CommandResult runCommand(const std::string& commandLine, const std::filesystem::path& errFile = {});
// A word for such a command line: the text in single quotes, a quote inside written as '\''.
std::string shellQuoted(std::string_view text);
// The lines of a program's output (line breaks dropped), and the fields of a TSV line.
std::vector<std::string> splitLines(const std::string& text);
std::vector<std::string> splitTabs(const std::string& line);

// The message of the E that `f` throws. When `f` returns, or throws anything but an E, the
// test fails and the result is "" (so the caller's checks of the message fail as well and
// print their context).
template <class E, class F>
std::string ThrownMessage(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    // Anything else is named as well as it can be (E may be std::exception itself, so the
    // two handlers cannot stand side by side).
    try {
      throw;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "expected " << typeid(E).name() << ", caught " << typeid(e).name() << ": " << e.what();
    } catch (...) {
      // Anything else thrown is the wrong error: reported, not let through to end the test run.
      ADD_FAILURE() << "expected " << typeid(E).name() << ", caught something that is no std::exception";
    }
    return "";
  }
  ADD_FAILURE() << "expected " << typeid(E).name() << ", nothing was thrown";
  return "";
}

}  // namespace lextest
