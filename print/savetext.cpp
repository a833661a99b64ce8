#include "print/savetext.h"

#include <cstdio>

#include "platform/cp1251.h"
#include "platform/fsutil.h"

namespace lex::print {

std::string TextFileBytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// The RTF of one Windows-1251 line: ASCII as it is, the three RTF specials escaped, a tab as
// \tab and every other byte (control bytes, all of the Cyrillic letters) as \'xx, which a
// reader takes in the document's code page 1251.
static void appendRtfLine(std::string& out, const std::string& line) {
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += ch;
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 0x20 || c >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else {
      out += ch;
    }
  }
}

std::string RtfBytes(const std::vector<std::string>& lines) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"
      "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset204 Courier New;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  for (const std::string& line : lines) {
    appendRtfLine(out, line);
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

static void appendHtmlEscaped(std::string& out, const std::string& utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

std::string HtmlBytes(const std::string& text, const std::string& title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendHtmlEscaped(out, cp1251ToUtf8(title));
  out += "</title>\n<style>pre { font-family: \"Courier New\", monospace; font-size: 10pt; }</style>\n"
         "</head>\n<body>\n<pre>";
  appendHtmlEscaped(out, cp1251ToUtf8(text));
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

std::string JoinReportText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::filesystem::path SaveFileName(const std::filesystem::path& chosen, SaveFormat format) {
  const char* ext = format == SaveFormat::Rtf ? ".rtf" : format == SaveFormat::Html ? ".HTM" : ".txt";
  return std::filesystem::path(chosen.native() + ext);
}

void CheckHtmlTemplate(const std::filesystem::path& databaseFolder) {
  // The page is ours, but the database decides whether HTML export is offered at all: a
  // folder without its template cannot export, as it never could.
  readFile(resolvePath(databaseFolder, "Text.frf"));
}

}  // namespace lex::print
