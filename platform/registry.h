// The per-user registry: one file of keys and values.
//
// Its path is $VLTDLEX_REGISTRY when set, else $XDG_CONFIG_HOME/veltsoft/registry.ini
// (~/.config when unset); the local-machine part is read from $VLTDLEX_REGISTRY_LM or
// /etc/veltsoft/registry.ini. Keys are full backslash paths ("HKCU\Software\..."),
// compared without regard to case; values are strings or 32-bit integers.
//
// File layout (UTF-8):   [HKCU\Software\Veltsoft\...]      one section per key
//                        name=s:text                       a string (\\, \n, \r escaped)
//                        name=i:123                        an integer
// Every write rewrites the file atomically.
//
// Details of the layout: the key path of a section is everything between the first '[' and
// the last ']' of its line; a key created with its parents gets a section for each of them
// (a section may be empty). In value names '\\', '=', '[', ';', CR and LF are written with a
// backslash before them (CR and LF as \r and \n); the empty name is the key's default value.
// Lines are read exactly as written (no trimming); lines ending in CR LF are accepted, and a
// byte-order mark (or several) at the start of the file is skipped. Blank lines, lines starting
// with ';', lines without '=' and lines before the first section mean nothing to the reader,
// and values of another type letter read as absent; a rewrite keeps all of them, and every
// value it did not change, byte for byte where they were (a new value goes after the last line
// of its section that is not blank). The file must be a regular file of at most 16 MiB;
// anything else is a RegistryError naming it. A read takes the file as it is on disk at that
// moment; a write re-reads it under an exclusive lock (flock on its folder) so writes of other
// processes between two operations are kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lex {

enum class RootKey { CurrentUser, LocalMachine };

std::filesystem::path registryFile(RootKey root);

// A registry file that cannot be read or written, or a write to the read-only local-machine
// part, or a write while no key is open.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Texts are Windows-1251 in and out, as everywhere in the core.
class Registry {
 public:
  explicit Registry(RootKey root = RootKey::CurrentUser);

  // Opens a key (a path below the root, backslash separated; a leading backslash and empty
  // components are ignored, "" is the root itself). Always relative to the root, also while
  // another key is open. Without `create` a missing key fails and the registry stays on no
  // key, as on the original platform; creating fails on the local-machine part. A name with
  // a line break fails as well.
  bool openKey(std::string_view key, bool create);
  bool openKeyReadOnly(std::string_view key) { return openKey(key, false); }
  void closeKey();
  bool keyExists(std::string_view key) const;
  // Deletes the key with all its subkeys; false when it did not exist (or is the root).
  // RegistryError on the local machine.
  bool deleteKey(std::string_view key);

  // Reads give nothing (false, nullopt, empty) when no key is open or the key is gone.
  bool valueExists(std::string_view name) const;
  // nullopt also when the value has the other type.
  std::optional<std::string> readString(std::string_view name) const;
  std::optional<int32_t> readInteger(std::string_view name) const;
  // REQUIRES: an open key of the current-user part that still exists; RegistryError otherwise.
  void writeString(std::string_view name, std::string_view value);
  void writeInteger(std::string_view name, int32_t value);
  // False when no key is open or the value does not exist; RegistryError on the local machine.
  bool deleteValue(std::string_view name);
  std::vector<std::string> valueNames() const;

 private:
  RootKey root_;            // which file and which path prefix ("HKCU" / "HKLM")
  std::string currentKey_;  // full key path of the open key (UTF-8, with the root), empty when none
};

}  // namespace lex
