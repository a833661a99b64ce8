// The large generated folder the database and dictionary benchmarks share, and the
// set-up both need.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/cp1251.h"
#include "platform/messages.h"
#include "tools/lexgen/fixture.h"

namespace bench {

// The folder of n documents under $TMPDIR: lexbench-<n>.
inline std::filesystem::path sizedFolderPath(int documents) {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("lexbench-" + std::to_string(documents));
}

// Message boxes become lines on stderr; questions get the cautious answer.
inline void answerMessagesOnStderr() {
  lex::setMessageHandler([](std::string_view text, lex::MsgIcon, lex::MsgButtons) {
    std::fprintf(stderr, "message: %s\n", lex::cp1251ToUtf8(text).c_str());
    return lex::MsgResult::Cancel;
  });
}

// Generates `documents` documents into dir unless it holds an archive already: 2,500 documents
// an archive, bodies of 5,000 bytes on average.
inline void generateFolder(const std::filesystem::path& dir, int documents) {
  if (std::filesystem::exists(dir / "DOC001.CDA")) return;
  std::fprintf(stderr, "generating %d documents into %s\n", documents, dir.c_str());
  lex::fixture::Options options;
  options.documents = documents;
  options.archives = std::max(1, documents / 2500);
  options.averageBodyBytes = 5000;
  // The dictionary stores document ids in five digits: a large folder keeps its ids within
  // 99999 as long as it can.
  options.consecutiveIds = documents * 2 > 99999;
  lex::fixture::generateDatabase(dir, options);
}

// Reads [DIR] [--documents N] [--runs N] (runs may be null), answers message boxes on stderr,
// and generates the folder when it holds no archive yet. DIR defaults to
// $TMPDIR/lexbench-20000, generated once and reused.
inline std::filesystem::path prepareFolder(int argc, char** argv, int* runs) {
  std::filesystem::path dir = sizedFolderPath(20000);
  int documents = 20000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--documents") && i + 1 < argc) documents = std::atoi(argv[++i]);
    else if (runs && !std::strcmp(argv[i], "--runs") && i + 1 < argc) *runs = std::atoi(argv[++i]);
    else if (argv[i][0] != '-') dir = argv[i];
    else {
      // An option it does not know (--help among them) is no folder to generate into.
      const bool help = !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h");
      std::fprintf(help ? stdout : stderr, "usage: %s [FOLDER] [--documents N]%s\n", argv[0],
                   runs ? " [--runs N]" : "");
      std::exit(help ? 0 : 2);
    }
  }
  answerMessagesOnStderr();
  generateFolder(dir, documents);
  return dir;
}

// A small folder whose documents are about 1 MB each (three of them, one archive),
// generated when it holds no archive yet.
inline void prepareLargeDocumentFolder(const std::filesystem::path& dir) {
  if (std::filesystem::exists(dir / "DOC001.CDA")) return;
  std::fprintf(stderr, "generating 1 MB documents into %s\n", dir.c_str());
  lex::fixture::Options options;
  options.documents = 3;
  options.archives = 1;
  options.averageBodyBytes = 1 << 20;
  lex::fixture::generateDatabase(dir, options);
}

}  // namespace bench
