// Helpers of the DBF/CDX tests: the independent readers (Perl's XBase::Index, Python's
// dbfread) run as child processes on our files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace dbftest {

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Runs a shell command and returns its standard output; a failing command fails the test.
inline std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "command failed: " << command;
  return out;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(b, e - b));
    b = e + 1;
  }
  return out;
}

struct Entry {
  std::string key;  // as the reader gives it: trailing blanks removed
  uint32_t recno = 0;
  bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

inline void PrintTo(const Entry& e, std::ostream* os) { *os << "{\"" << e.key << "\", " << e.recno << "}"; }

// Every entry of a tag in the order Perl's XBase::Index walks the tree.
inline std::vector<Entry> perlWalk(const std::filesystem::path& cdx, const std::string& tag) {
  std::string script =
      "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => 'C') "
      "or die XBase::Index->errstr; $i->prepare_select; "
      "while (my ($k, $v) = $i->fetch) { print unpack('H*', $k), \"\\t$v\\n\"; }";
  std::string out = run("/usr/bin/perl -e " + quote(script) + " " + quote(cdx.string()) + " " + quote(tag));
  std::vector<Entry> entries;
  for (const std::string& line : lines(out)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Entry e;
    for (size_t i = 0; i + 1 < tab; i += 2) e.key += char(std::stoi(line.substr(i, 2), nullptr, 16));
    e.recno = uint32_t(std::stoul(line.substr(tab + 1)));
    entries.push_back(e);
  }
  return entries;
}

// The tag names Perl's XBase::Index finds in the directory of a compound index.
inline std::vector<std::string> perlTags(const std::filesystem::path& cdx) {
  std::string script =
      "use XBase::Index; my $i = XBase::Index->new($ARGV[0], type => 'C') or die XBase::Index->errstr; "
      "print join(\"\\n\", $i->tags), \"\\n\";";
  return lines(run("/usr/bin/perl -e " + quote(script) + " " + quote(cdx.string())));
}

// Records as Python's dbfread reads them (UTF-8), one line per record, fields joined by tabs;
// dates as yyyy-mm-dd, blank dates and logicals as <null>. deleted: the records marked deleted.
inline std::vector<std::string> dbfreadRows(const std::filesystem::path& dbf, const std::string& encoding,
                                            bool deleted = false) {
  std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2], load=True)\n"
      "def f(v):\n"
      "    if v is None: return '<null>'\n"
      "    if hasattr(v, 'isoformat'): return v.isoformat()\n"
      "    return str(v)\n"
      "for r in (t.deleted if sys.argv[3] == '1' else t.records):\n"
      "    print('\\t'.join(f(v) for v in r.values()))\n";
  return lines(run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c " + quote(script) + " " + quote(dbf.string()) +
                   " " + quote(encoding) + " " + (deleted ? "1" : "0")));
}

// Field names, types and lengths as dbfread reads them: "NAME C 32" per field.
inline std::vector<std::string> dbfreadFields(const std::filesystem::path& dbf) {
  std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
      "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n";
  return lines(run("/usr/bin/python3 -c " + quote(script) + " " + quote(dbf.string())));
}

}  // namespace dbftest
