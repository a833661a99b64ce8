#include "database/documentheader.h"

#include "database/documentdb.h"
#include "database/tablefields.h"

namespace lex {

namespace {

// A field of another type than its column's is a field the table never set (null): it reads
// as the column's empty value, as the stored files have always been read.
std::string textOf(const Value& v) {
  const auto* text = std::get_if<std::string>(&v);
  return text ? *text : std::string();
}
int32_t intOf(const Value& v) {
  const auto* value = std::get_if<int32_t>(&v);
  return value ? *value : 0;
}
std::optional<TDateTime> dateOf(const Value& v) {
  const auto* date = std::get_if<TDateTime>(&v);
  return date ? std::optional<TDateTime>(*date) : std::nullopt;
}

}  // namespace

std::optional<DocumentHeader> DocumentHeaders::Find(int32_t docId) const {
  const std::vector<Value>* row = db_.HT.lookupRecord("IDX_DOC_CODE", {Value{docId}});
  if (!row) return std::nullopt;
  const std::vector<Value>& doc = *row;
  DocumentHeader header;
  header.docId = intOf(doc[HTDocId]);
  header.title = textOf(doc[HTDocName]);
  header.date = dateOf(doc[HTDocDate]);
  header.typeCode = intOf(doc[HTDocType]);
  header.ownerCode = intOf(doc[HTOwner]);
  header.number = textOf(doc[HTOrderNum]);
  header.status = intOf(doc[HTACtive]);
  header.attachments = intOf(doc[HTDopOtm]);
  header.attachmentFile = textOf(doc[HTDopFile]);
  header.updateNumber = textOf(doc[HTUpNum]);
  header.updateDate = dateOf(doc[HTUpDate]);
  header.fileName = textOf(doc[HTFileName]);
  header.linked = intOf(doc[HTLinked]);
  if (const std::vector<Value>* type = db_.TT.lookupRecord("IDX_TYPE_CODE", {Value{header.typeCode}}))
    header.typeName = textOf((*type)[TTName]);
  if (const std::vector<Value>* owner = db_.OT.lookupRecord("IDX_OWNER_CODE", {Value{header.ownerCode}}))
    header.ownerName = textOf((*owner)[OTName]);
  return header;
}

std::optional<TDateTime> DocumentHeaders::EntryDate(int32_t docId) const {
  if (!db_.FIT.active()) return std::nullopt;
  std::optional<std::optional<TDateTime>> first;
  db_.FIT.forEachInView([&](const std::vector<Value>& row) {
    if (!first && intOf(row[FITDocCode]) == docId) first = dateOf(row[FITDocDate]);
  });
  return first ? *first : std::nullopt;
}

std::vector<std::string> DocumentHeaders::Themes(int32_t docId) const {
  std::vector<std::string> names;
  if (!db_.FQT.active() || !db_.FQT.hasIndex("IDX_QT_CODE")) return names;
  for (uint32_t slot : db_.FQT.lookupSlots("IDX_QT_CODE", {})) {
    const std::vector<Value>& row = db_.FQT.recordValues(slot);
    if (intOf(row[FQTDocId]) != docId) continue;
    if (const std::vector<Value>* theme = db_.FQTS.lookupRecord("IDX_QTS_CODE", {Value{intOf(row[FQTCode])}}))
      names.push_back(textOf((*theme)[FQTSName]));
  }
  return names;
}

}  // namespace lex
