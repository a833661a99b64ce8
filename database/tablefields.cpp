#include "database/tablefields.h"

namespace lex {

namespace {
FieldDef integer(const char* name) { return {name, FieldType::Integer, 0}; }
FieldDef text(const char* name, int size) { return {name, FieldType::Text, size}; }
FieldDef dateTime(const char* name) { return {name, FieldType::DateTime, 0}; }
}  // namespace

std::vector<FieldDef> HTFields() {
  return {integer("HTDocId"),     text("HTDocName", 255), dateTime("HTDocDate"),  integer("HTDocType"),
          text("HTFileName", 12), integer("HTOwner"),     integer("HTDopOtm"),    text("HTDopFile", 12),
          text("HTUpNum", 6),     dateTime("HTUpDate"),   text("HTOrderNum", 20), integer("HTACtive"),
          integer("HTLinked")};
}
std::vector<FieldDef> OTFields() { return {integer("OTCode"), text("OTName", 120)}; }
std::vector<FieldDef> TTFields() { return {integer("TTCode"), text("TTName", 80)}; }
std::vector<FieldDef> FQTSFields() { return {integer("FQTSCode"), text("FQTSName", 255)}; }
std::vector<FieldDef> FQTFields() { return {integer("FQTDocId"), integer("FQTCode")}; }
std::vector<FieldDef> FITFields() { return {integer("FITDocCode"), dateTime("FITDocDate")}; }
// The register keeps whole file names: a name cut to 12 characters never matches its script
// again, which then runs at every check. The stored file carries no width, so registers
// written with the old width of 12 read the same.
std::vector<FieldDef> DBFTFields() { return {integer("FileCode"), text("FileName", 255), integer("FileMode")}; }
std::vector<FieldDef> LDXFields() {
  return {integer("HostDocId"),  integer("LinkLine"),    integer("LinkStartPos"),
          integer("LinkEndPos"), integer("TargetDocId"), integer("TargetLine")};
}
std::vector<FieldDef> WORDSFields() { return {integer("WTCODE"), text("WTWORD", 32)}; }
std::vector<FieldDef> LINKSFields() { return {integer("WTDOCCODE"), integer("WTWORDCODE")}; }

}  // namespace lex
