// The main window's data module: the database core's tables (archive register, link index,
// dictionary update rows) and the tables only the window uses: the search results SRT, the
// navigation history DHS, the installed updates UPL and the reconciliation export EXPF.
#pragma once

#include "database/datamodule.h"
#include "platform/dbf.h"
#include "platform/memtable.h"

namespace lex {

// Field numbers of the window's own tables.
namespace srt {
enum Field : int { SRDocId, SRDocDate };
}
namespace dhs {
enum Field : int { DocCode, DocName, Line, Order, OrderNum, DocDate, EscState, TabName };
}
namespace upl {
enum Field : int { UpNum, UpDate, RecDate };
}

class TDM1 : public DataModule {
 public:
  TDM1();

  MemTable SRT;   // SRDocId, SRDocDate; IDX_DATE (date descending, the result order), IDX_DOC_CODE
  MemTable DHS;   // the navigation history; IDX_PRIM on Order descending, current
  MemTable UPL;   // UpNum (6), UpDate, RecDate: the installed updates
  DbfTable EXPF;  // "expf.dbf", open only while an export runs
};

}  // namespace lex
