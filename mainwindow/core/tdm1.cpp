/*
 * Defines the field lists and indexes of the window's own tables.
 */
#include "mainwindow/core/tdm1.h"

namespace lex {

namespace {

std::vector<FieldDef> srtFields() {
  // Each list's order must follow the matching enum in tdm1.h, since those enum values index the
  // record values.
  return {{"SRDocId", FieldType::Integer}, {"SRDocDate", FieldType::DateTime}};
}

std::vector<FieldDef> dhsFields() {
  return {{"DocCode", FieldType::Integer},  {"DocName", FieldType::Text, 80},
          {"Line", FieldType::Integer},     {"Order", FieldType::Integer},
          {"OrderNum", FieldType::Text, 20}, {"DocDate", FieldType::DateTime},
          {"EscState", FieldType::Integer}, {"TabName", FieldType::Text, 32}};
}

std::vector<FieldDef> uplFields() {
  return {{"UpNum", FieldType::Text, 6}, {"UpDate", FieldType::DateTime}, {"RecDate", FieldType::DateTime}};
}

}  // namespace

TDM1::TDM1() : SRT("SRT", srtFields()), DHS("DHS", dhsFields()), UPL("UPL", uplFields()) {
  IndexOptions newestFirst;
  newestFirst.descending = true;
  // Date descending, made current below, gives the newest-first result order.
  SRT.addIndex("IDX_DATE", "SRDocDate", newestFirst);
  IndexOptions key;
  key.primary = true;
  SRT.addIndex("IDX_DOC_CODE", "SRDocId", key);
  SRT.setIndex("IDX_DATE");
  // Order descending makes record 1 the newest entry, the position scheme DocHistory relies on.
  DHS.addIndex("IDX_PRIM", "Order", newestFirst);
  DHS.setIndex("IDX_PRIM");
}

}  // namespace lex
