// The document's text written out as a file: plain text, RTF or an HTML page. No Qt.
//
// Every writer takes the lines as the viewer's GetDocumentText gives them (Windows-1251) and
// returns the file's bytes; SaveDocumentText appends the format's extension to the chosen name
// and replaces the file only once all of it is written, so a failed save leaves nothing
// half-written under that name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lex::print {

enum class SaveFormat { Text = 1, Rtf = 2, Html = 3 };  // the filter indexes of the save dialog

// Windows-1251, every line ended by CR LF.
std::string TextFileBytes(const std::vector<std::string>& lines);

// RTF in code page 1251: the font Courier New at 10 points with the Cyrillic character set
// (204), one paragraph per line. '\', '{' and '}' are escaped and every byte above 127 is
// written as \'xx, so the file is plain ASCII whatever the text holds.
std::string RtfBytes(const std::vector<std::string>& lines);

// A UTF-8 HTML page that carries the text lines in a <pre>, with <, >, & and " escaped.
// `text` is the report variable "TEXT": lines each followed by a line feed.
std::string HtmlBytes(const std::string& text, const std::string& title);

// The report variable "TEXT": every line followed by one line feed, no carriage return.
std::string JoinReportText(const std::vector<std::string>& lines);

// The file name a save writes: the chosen name with ".txt", ".rtf" or ".HTM" appended, also
// when it already ends with it.
std::filesystem::path SaveFileName(const std::filesystem::path& chosen, SaveFormat format);

// The template the HTML page is made from must be in the database folder and readable;
// throws FileError naming it otherwise.
void CheckHtmlTemplate(const std::filesystem::path& databaseFolder);

}  // namespace lex::print
