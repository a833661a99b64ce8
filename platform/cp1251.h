// Windows-1251 text: the single-byte Cyrillic code page in which the core keeps every text.
//
// Texts cross into UTF-8 (command line, files we define), UTF-16 (COM, Qt) only at the edges.
// Upper-casing and the word-character class follow the rules of the original platform for
// code page 1251, so that word codes and comparisons agree with existing databases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lex {

// Code page conversions. A character that Windows-1251 cannot hold becomes '?'.
// Invalid UTF-8 sequences become '?' as well; they never throw.
std::string cp1251ToUtf8(std::string_view text);
std::string utf8ToCp1251(std::string_view text);
std::u16string cp1251ToUtf16(std::string_view text);
std::string utf16ToCp1251(std::u16string_view text);
// True when every byte is below 0x80.
bool isAscii(std::string_view text);

// The same conversions for writers and readers of large outputs (table files): they append to
// or write into a buffer the caller owns, so that a table of thousands of texts is converted
// without an allocation per text.
// Bytes of the UTF-8 form of a text; equals text.size() exactly when the text is ASCII.
size_t utf8Size(std::string_view text);
// Writes the UTF-8 form of text at dst and returns the end of what it wrote.
// REQUIRES: dst has room for utf8Size(text) bytes.
char* writeUtf8(char* dst, std::string_view text);
// Appends the Windows-1251 form of UTF-8 text to out, as utf8ToCp1251 converts it.
void appendCp1251(std::string& out, std::string_view utf8);

// Upper case of one Windows-1251 byte: Latin a-z, Cyrillic а-я, ё and the other
// lower-case letters of the code page (ў і ї є ґ ђ ѓ љ њ ќ ћ џ ј ѕ).
unsigned char upperByte(unsigned char c);
unsigned char lowerByte(unsigned char c);
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);

// Compare without regard to case (by upper-cased bytes). Returns <0, 0, >0.
int compareNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::string_view a, std::string_view b);

// The byte class of the word dictionary: Latin letters, digits and every byte 192..255
// (the Cyrillic letters А..я). Ё and ё (168, 184) are not word bytes.
inline bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 192;
}

// A UTF-8 source literal converted to Windows-1251: u8"Текст"_cp style helper.
// Used for the system's own Russian texts, which live in the sources as UTF-8.
inline std::string cp(std::string_view utf8) { return utf8ToCp1251(utf8); }

}  // namespace lex
