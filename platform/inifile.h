// INI files with the semantics of the original platform's profile functions: sections and
// keys are found without regard to case, the first occurrence wins, sections and keys keep
// their file order, values are trimmed, lines starting with ';' are comments.
// Texts are kept as the bytes of the file (Windows-1251 for the database's files).
//
// Syntax read: lines end with CR LF, LF or CR; "[name]" opens a section (a missing ']' ends
// the name at the line end); "key=value" inside a section, both sides trimmed of spaces and
// tabs; a value enclosed in a matching pair of '"' or '\'' is read without them. Comments,
// blank lines and lines without '=' are kept as they are when the file is saved; keys before
// the first section are never found. A repeated section is invisible behind the first one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lex {

class IniFile {
 public:
  IniFile() = default;
  // Reads the file when it exists; a missing file is an empty INI (no error).
  // An unreadable existing file throws std::runtime_error naming it.
  explicit IniFile(const std::filesystem::path& path);
  static IniFile fromText(std::string_view text);

  const std::filesystem::path& path() const { return path_; }

  bool sectionExists(std::string_view section) const;
  bool valueExists(std::string_view section, std::string_view key) const;
  std::string readString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // The value as a decimal (or "0x"/"$" hexadecimal) integer; def when absent or not a number.
  int32_t readInteger(std::string_view section, std::string_view key, int32_t def) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  // Sets the value in the first section of that name (appending section or key when new).
  // Throws std::invalid_argument for names or values the syntax cannot hold (line breaks,
  // '=' or a leading '[' / ';' in a key, ']' in a section name, surrounding blanks, empty).
  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int32_t value);
  // Removes every section of that name.
  void eraseSection(std::string_view section);
  // Removes the key (all its occurrences) from the section that reads see.
  void deleteKey(std::string_view section, std::string_view key);
  // Writes the file atomically (temporary file + rename) to path(); FileError on failure,
  // std::logic_error for an INI made from text.
  void save() const;
  std::string toText() const;

 private:
  struct Entry {
    std::string key;        // as written in the file; empty for a verbatim line
    std::string value;      // trimmed; for a verbatim line the whole line as written
    bool verbatim = false;  // a comment, blank or other non-key line, kept for save()
  };
  struct Section {
    std::string name;            // as written between the brackets, trimmed
    std::vector<Entry> entries;  // key and verbatim lines in file order
  };
  const Section* findSection(std::string_view name) const;
  Section* findSection(std::string_view name);

  std::filesystem::path path_;         // empty for an INI made from text
  std::vector<std::string> preamble_;  // lines before the first section, kept verbatim
  std::vector<Section> sections_;      // in file order
};

}  // namespace lex
