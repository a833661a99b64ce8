// The fields of the database's in-memory tables: one field list per table, in the order of
// its files, and the numbers of its fields, named as the tables name them. Code reads and
// writes fields through these names only; a table's field list is defined once, here.
//
//   HT     header table        base name + ".cdh"      TT    document types   "vltdlex.cdm"
//   OT     issuing authorities "vltdlex.cdo"           FQTS  themes           "vltdlex.cdq"
//   FQT    document themes     base name + ".cdl"      FIT   entry dates      base name + ".cdu"
//   DBFT   archive register    "vltdlex.dbr"           LDX   link index       "vltdlex.ldx"
//   WORDS  word rows of an update archive (also the columns of the dictionary's word files)
//   LINKS  link rows of an update archive (also the columns of the dictionary's link files)
#pragma once

#include <vector>

#include "platform/memtable.h"

namespace lex {

enum HTField : int {
  HTDocId,
  HTDocName,
  HTDocDate,
  HTDocType,
  HTFileName,
  HTOwner,
  HTDopOtm,
  HTDopFile,
  HTUpNum,
  HTUpDate,
  HTOrderNum,
  HTACtive,
  HTLinked
};
enum OTField : int { OTCode, OTName };
enum TTField : int { TTCode, TTName };
enum FQTSField : int { FQTSCode, FQTSName };
enum FQTField : int { FQTDocId, FQTCode };
enum FITField : int { FITDocCode, FITDocDate };
enum WORDSField : int { WTCODE, WTWORD };
enum LINKSField : int { WTDOCCODE, WTWORDCODE };
// The register's and the link index's field names are plain words that other code uses for
// other things (a link record has a TargetDocId too), so they live in a namespace each.
namespace dbft {
enum Field : int { FileCode, FileName, FileMode };
}
namespace ldx {
enum Field : int { HostDocId, LinkLine, LinkStartPos, LinkEndPos, TargetDocId, TargetLine };
}

// Field lists in file order, with the text sizes the tables cut to.
std::vector<FieldDef> HTFields();
std::vector<FieldDef> OTFields();
std::vector<FieldDef> TTFields();
std::vector<FieldDef> FQTSFields();
std::vector<FieldDef> FQTFields();
std::vector<FieldDef> FITFields();
std::vector<FieldDef> DBFTFields();
std::vector<FieldDef> LDXFields();  // also LDX_UP's
std::vector<FieldDef> WORDSFields();
std::vector<FieldDef> LINKSFields();

// The header table's fields (HTFields), the order of every ".cdh" file.
inline std::vector<FieldDef> HeaderTableFields() { return HTFields(); }

}  // namespace lex
