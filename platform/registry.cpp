// The registry file store. Layout and rules are documented in registry.h.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/regularfile.h"

namespace lex {

namespace {

namespace fs = std::filesystem;

// One line of a key's section. A value line that was read and not changed since is written
// back exactly as it was read; so is every line the reader does not understand (comments,
// blank lines, lines without '=') -- a file edited by hand or by another tool must not lose
// anything just because this program wrote one value into it.
struct Value {
  bool isValue = true;  // false: a line kept as it stands (comment, blank, not understood)
  std::string name;     // UTF-8, unescaped (values only)
  std::string rhs;      // the text after '=' as written ("s:...", "i:..." or unknown)
  std::string line;     // the line as read, without its LF; empty once the value was changed
};

struct Key {
  std::string path;           // UTF-8 full path with the root, as written
  std::string header;         // the section line as read; empty for a key created here
  std::vector<Value> values;  // in file order, with the lines kept as they stand
};

struct Store {
  std::vector<std::string> preamble;  // lines before the first section, as read
  std::vector<Key> keys;              // in file order
};

const char* rootName(RootKey root) { return root == RootKey::CurrentUser ? "HKCU" : "HKLM"; }

// Case folding for names that are UTF-8 in the file and Windows-1251 in the API: a name the
// code page can hold compares by its upper-cased Windows-1251 bytes; any other name (only a
// hand-edited file can hold one) compares exactly.
std::string foldName(std::string_view utf8) {
  const std::string cp = utf8ToCp1251(utf8);
  if (cp1251ToUtf8(cp) == utf8) return "c" + upperCase(cp);
  return "u" + std::string(utf8);
}

std::string foldPath(std::string_view path) {
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t end = path.find('\\', pos);
    out += foldName(path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    out += '\\';
    pos = end + 1;
  }
  return out;
}

// "Software\\A\\B" (Windows-1251) -> "HKCU\\Software\\A\\B" (UTF-8); empty when unusable.
std::optional<std::string> fullPath(RootKey root, std::string_view key) {
  std::string out = rootName(root);
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view comp = key.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;
    if (comp.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    out += '\\';
    out += cp1251ToUtf8(comp);
  }
  return out;
}

std::string escapeName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
      case '=':
      case '[':
      case ';':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escapeText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char n = text[i + 1];
    if (n == 'n') out += '\n';
    else if (n == 'r') out += '\r';
    else if (n == '\\') out += '\\';
    else {
      out += '\\';
      out += n;
    }  // not an escape we write: keep it as it stands
    ++i;
  }
  return out;
}

bool isBlank(std::string_view line) { return line.empty() || line == "\r"; }

Store parse(std::string_view text) {
  // Editors on the original platform start a UTF-8 file with a byte-order mark; it is no part
  // of the first line. A file saved that way more than once may carry several.
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Store store;
  Key* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto keep = [&] {
      if (current) current->values.push_back(Value{false, {}, {}, std::string(raw)});
      else store.preamble.emplace_back(raw);
    };
    if (line.empty() || line.front() == ';') {
      keep();
      continue;
    }
    if (line.front() == '[') {
      const size_t close = line.rfind(']');
      const std::string_view path = close == 0 ? line.substr(1) : line.substr(1, close - 1);
      store.keys.push_back(Key{std::string(path), std::string(raw), {}});
      current = &store.keys.back();
      continue;
    }
    if (!current) {  // values before any key belong nowhere, but stay in the file
      keep();
      continue;
    }
    std::string name;
    size_t i = 0;
    for (; i < line.size() && line[i] != '='; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        name += line[i] == 'n' ? '\n' : line[i] == 'r' ? '\r' : line[i];
      } else {
        name += line[i];
      }
    }
    if (i >= line.size()) {  // no '=': not a value line
      keep();
      continue;
    }
    current->values.push_back(Value{true, std::move(name), std::string(line.substr(i + 1)), std::string(raw)});
  }
  return store;
}

std::string serialize(const Store& store) {
  std::string out;
  for (const std::string& line : store.preamble) out += line + '\n';
  for (const Key& k : store.keys) {
    if (k.header.empty()) {
      // A key created here: a blank line before it, unless one is there already.
      if (!out.empty() && !out.ends_with("\n\n") && !out.ends_with("\n\r\n")) out += '\n';
      out += '[' + k.path + "]\n";
    } else {
      out += k.header + '\n';
    }
    for (const Value& v : k.values)
      out += (!v.line.empty() || !v.isValue ? v.line : escapeName(v.name) + '=' + v.rhs) + '\n';
  }
  return out;
}

// No real registry file comes near this; anything larger is not one.
constexpr size_t kRegistryFileLimit = 16u << 20;

Store load(const fs::path& file) {
  try {
    const std::optional<std::string> text = readRegularFileIfExists(file, kRegistryFileLimit);
    return text ? parse(*text) : Store{};
  } catch (const FileError& e) {
    throw RegistryError(std::string("cannot read the registry: ") + e.what());
  }
}

void save(const fs::path& file, const Store& store) {
  try {
    writeFileAtomic(file, serialize(store));
  } catch (const FileError& e) {
    throw RegistryError(std::string("cannot write the registry: ") + e.what());
  }
}

Key* findKey(Store& store, std::string_view path) {
  const std::string folded = foldPath(path);
  for (Key& k : store.keys)
    if (foldPath(k.path) == folded) return &k;
  return nullptr;
}

bool isRoot(RootKey root, std::string_view path) { return path == rootName(root); }

bool keyPresent(Store& store, RootKey root, std::string_view path) {
  return isRoot(root, path) || findKey(store, path) != nullptr;
}

Value* findValue(Key& key, std::string_view utf8Name) {
  const std::string folded = foldName(utf8Name);
  for (Value& v : key.values)
    if (v.isValue && foldName(v.name) == folded) return &v;
  return nullptr;
}

// A new value goes after the last line of its section that is not blank, so that the blank
// line before the next section stays where it is.
void appendValue(Key& key, Value value) {
  auto at = key.values.end();
  while (at != key.values.begin() && !std::prev(at)->isValue && isBlank(std::prev(at)->line)) --at;
  key.values.insert(at, std::move(value));
}

// Holds an exclusive lock on the registry file's folder for one read-modify-write. The file
// itself is replaced by rename, so locking it would not exclude anyone.
class WriteLock {
 public:
  explicit WriteLock(const fs::path& file) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw RegistryError("cannot create the registry folder '" + dir.string() + "': " + ec.message());
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);  // where locks are not supported, go on without
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;  // the folder, locked while open
};

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

fs::path registryFile(RootKey root) {
  if (root == RootKey::LocalMachine) {
    const std::string lm = envOr("VLTDLEX_REGISTRY_LM");
    return lm.empty() ? fs::path("/etc/veltsoft/registry.ini") : fs::path(lm);
  }
  const std::string explicitFile = envOr("VLTDLEX_REGISTRY");
  if (!explicitFile.empty()) return explicitFile;
  fs::path config = envOr("XDG_CONFIG_HOME");
  if (config.empty() || !config.is_absolute()) {  // relative values are to be ignored
    std::string home = envOr("HOME");
    if (home.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    config = fs::path(home.empty() ? "/" : home) / ".config";
  }
  return config / "veltsoft" / "registry.ini";
}

Registry::Registry(RootKey root) : root_(root) {}

bool Registry::openKey(std::string_view key, bool create) {
  currentKey_.clear();
  const std::optional<std::string> path = fullPath(root_, key);
  if (!path) return false;
  const fs::path file = registryFile(root_);
  {
    Store store = load(file);
    if (keyPresent(store, root_, *path)) {
      currentKey_ = *path;
      return true;
    }
  }
  if (!create || root_ == RootKey::LocalMachine) return false;

  WriteLock lock(file);
  Store store = load(file);
  // Create the missing parents as well, so that each exists (and can be deleted) by itself.
  size_t pos = std::string(rootName(root_)).size();
  bool changed = false;
  while (pos != std::string::npos) {
    pos = path->find('\\', pos + 1);
    const std::string prefix = path->substr(0, pos);
    if (!findKey(store, prefix)) {
      store.keys.push_back(Key{prefix, {}, {}});
      changed = true;
    }
  }
  if (changed) save(file, store);
  currentKey_ = *path;
  return true;
}

void Registry::closeKey() { currentKey_.clear(); }

bool Registry::keyExists(std::string_view key) const {
  const std::optional<std::string> path = fullPath(root_, key);
  if (!path) return false;
  Store store = load(registryFile(root_));
  return keyPresent(store, root_, *path);
}

bool Registry::deleteKey(std::string_view key) {
  if (root_ == RootKey::LocalMachine) throw RegistryError("the local-machine registry is read-only");
  const std::optional<std::string> path = fullPath(root_, key);
  if (!path || isRoot(root_, *path)) return false;
  const fs::path file = registryFile(root_);
  WriteLock lock(file);
  Store store = load(file);
  const std::string folded = foldPath(*path);
  const size_t before = store.keys.size();
  std::erase_if(store.keys, [&](const Key& k) {
    const std::string f = foldPath(k.path);
    return f == folded ||
           (f.size() > folded.size() && f.compare(0, folded.size(), folded) == 0 && f[folded.size()] == '\\');
  });
  if (store.keys.size() == before) return false;
  save(file, store);
  return true;
}

bool Registry::valueExists(std::string_view name) const {
  if (currentKey_.empty()) return false;
  Store store = load(registryFile(root_));
  Key* k = findKey(store, currentKey_);
  return k && findValue(*k, cp1251ToUtf8(name));
}

std::optional<std::string> Registry::readString(std::string_view name) const {
  if (currentKey_.empty()) return std::nullopt;
  Store store = load(registryFile(root_));
  Key* k = findKey(store, currentKey_);
  const Value* v = k ? findValue(*k, cp1251ToUtf8(name)) : nullptr;
  if (!v || v->rhs.compare(0, 2, "s:") != 0) return std::nullopt;
  return utf8ToCp1251(unescapeText(std::string_view(v->rhs).substr(2)));
}

std::optional<int32_t> Registry::readInteger(std::string_view name) const {
  if (currentKey_.empty()) return std::nullopt;
  Store store = load(registryFile(root_));
  Key* k = findKey(store, currentKey_);
  const Value* v = k ? findValue(*k, cp1251ToUtf8(name)) : nullptr;
  if (!v || v->rhs.compare(0, 2, "i:") != 0) return std::nullopt;
  const std::string_view digits = std::string_view(v->rhs).substr(2);
  size_t i = 0;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) ++i;
  if (i >= digits.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return std::nullopt;
    value = value * 10 + (digits[i] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

namespace {

void writeValue(RootKey root, const std::string& currentKey, std::string_view name, std::string rhs) {
  if (root == RootKey::LocalMachine) throw RegistryError("the local-machine registry is read-only");
  if (currentKey.empty()) throw RegistryError("no registry key is open");
  const fs::path file = registryFile(root);
  WriteLock lock(file);
  Store store = load(file);
  Key* k = findKey(store, currentKey);
  if (!k) {
    if (!isRoot(root, currentKey)) throw RegistryError("registry key '" + currentKey + "' no longer exists");
    store.keys.push_back(Key{currentKey, {}, {}});
    k = &store.keys.back();
  }
  const std::string utf8Name = cp1251ToUtf8(name);
  if (Value* v = findValue(*k, utf8Name)) {
    v->rhs = std::move(rhs);
    v->line.clear();
  } else {
    appendValue(*k, Value{true, utf8Name, std::move(rhs), {}});
  }
  save(file, store);
}

}  // namespace

void Registry::writeString(std::string_view name, std::string_view value) {
  writeValue(root_, currentKey_, name, "s:" + escapeText(cp1251ToUtf8(value)));
}

void Registry::writeInteger(std::string_view name, int32_t value) {
  writeValue(root_, currentKey_, name, "i:" + std::to_string(value));
}

bool Registry::deleteValue(std::string_view name) {
  if (root_ == RootKey::LocalMachine) throw RegistryError("the local-machine registry is read-only");
  if (currentKey_.empty()) return false;
  const fs::path file = registryFile(root_);
  WriteLock lock(file);
  Store store = load(file);
  Key* k = findKey(store, currentKey_);
  if (!k) return false;
  const std::string folded = foldName(cp1251ToUtf8(name));
  const size_t before = k->values.size();
  std::erase_if(k->values, [&](const Value& v) { return v.isValue && foldName(v.name) == folded; });
  if (k->values.size() == before) return false;
  save(file, store);
  return true;
}

std::vector<std::string> Registry::valueNames() const {
  std::vector<std::string> out;
  if (currentKey_.empty()) return out;
  Store store = load(registryFile(root_));
  Key* k = findKey(store, currentKey_);
  if (!k) return out;
  std::vector<std::string> seen;
  for (const Value& v : k->values) {
    if (!v.isValue) continue;
    std::string f = foldName(v.name);
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == f;
    if (dup) continue;
    seen.push_back(std::move(f));
    out.push_back(utf8ToCp1251(v.name));
  }
  return out;
}

}  // namespace lex
