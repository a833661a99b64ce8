// lexdb print DIR ID FILE.pdf [--font-size N]: the document laid out as the print preview
// lays it out (A4 portrait, the print font Courier New at N points, 10 by default) and written
// as a PDF file. Needs no display: without a Qt platform of its own choosing it draws
// offscreen. Prints the page count on stdout.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include <filesystem>

#include "tools/lexdb/usage.h"

#ifdef LEX_WITH_PRINT
#include <QGuiApplication>

#include "database/datamodule.h"
#include "database/reporting.h"
#include "platform/cp1251.h"
#include "print/report.h"
#include "tools/lexdb/stderrprogress.h"
#include "viewer/core/documentmodel.h"
#endif

int cmdPrint(const std::vector<std::string>& args) {
#ifndef LEX_WITH_PRINT
  (void)args;
  throw std::runtime_error("this lexdb was built without Qt and cannot print");
#else
  std::vector<std::string> rest;
  int fontSize = 10;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--font-size" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      char* end = nullptr;
      const long size = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end || size < 4 || size > 20) throw std::runtime_error("the font size is 4 to 20, not " + n);
      fontSize = static_cast<int>(size);
    } else if (args[i].rfind("--", 0) == 0) {
      std::fprintf(stderr, "lexdb: unknown option %s\n%s\n", args[i].c_str(), usageLine("print").c_str());
      return 2;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 3) {
    std::fprintf(stderr, "lexdb: %s\n", usageLine("print").c_str());
    return 2;
  }
  char* end = nullptr;
  const long id = std::strtol(rest[1].c_str(), &end, 10);
  if (rest[1].empty() || *end || id <= 0 || id > INT32_MAX) throw std::runtime_error("not a document id: " + rest[1]);

  std::error_code ec;
  if (!std::filesystem::is_directory(rest[0], ec)) throw std::runtime_error("no such database folder: " + rest[0]);
  lex::DataModule data;
  lex::DocumentModel model{data};
  model.Db().DatabasePath = rest[0];
  model.SetNotices(&lex::LexdbNotices::Instance());
  lex::NullDbProgress quiet(lex::LexdbNotices::Instance());
  const std::string failure = lex::LoadDatabase(model.Db(), quiet);
  if (!failure.empty()) throw std::runtime_error("the database could not be loaded: " + lex::cp1251ToUtf8(failure));
  if (!model.Db().FindDocumentRow(static_cast<int32_t>(id))) throw std::runtime_error("no document with id " + rest[1]);
  std::vector<std::string> lines;
  model.GetDocumentText(static_cast<int32_t>(id), lines);

  // Fonts and PDF pages need a Gui application, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "lexdb";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  lex::print::Report report;
  report.SetText(lines);
  lex::print::PrintFont font;
  font.pointSize = fontSize;
  report.Build(lex::print::PageSetup::A4(), font);
  report.WritePdf(rest[2]);
  std::printf("%d\n", report.PageCount());
  return 0;
#endif
}
