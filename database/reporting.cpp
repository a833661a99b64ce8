#include "database/reporting.h"

#include "database/documentdb.h"
#include "database/linkindex.h"
#include "platform/cp1251.h"
#include "platform/fsutil.h"
#include "platform/notices.h"

namespace lex {

DbProgress* CurrentDBProgress = nullptr;

std::string LoadDatabase(DocumentDatabase& db, DbProgress& progress) {
  if (db.HeadersLoaded) return {};
  std::string failure;
  try {
    db.LoadHeaderTables(progress);
  } catch (const HeaderLoadError& error) {
    failure = error.what();
    const std::filesystem::path& file = error.HeaderFile();
    const std::string fileName = file.empty() ? std::string() : pathToCp1251(file.filename());
    const std::string text = cp("Ошибка при создании или открытии заголовочных файлов!\r\n"
                                "Рекомендуется удалить заголовочные файлы (") +
                             fileName + cp(") и перезапустить ") +
                             cp("систему, предварительно убедившись, что диск исправен, на нем достаточно ") +
                             cp("свободного пространства и вы имеете права записи на него. ") + failure;
    if (progress.notices().Ask(text, MsgIcon::Error, MsgButtons::OkCancel) == MsgResult::Ok && !file.empty())
      removeFile(file);
  }
  try {
    db.FinishLoad(progress);
  } catch (const DictionaryError&) {
    progress.notices().Tell(cp("Не удается открыть словарь текстов документов!\r\n"
                               "База данных заблокирована или повреждена."),
                            MsgIcon::Error);
  }
  return failure;
}

std::string LoadDatabase(DocumentDatabase& db) {
  NullDbProgress none;
  return LoadDatabase(db, none);
}

bool OpenLinkIndex(LinkIndex& index, const std::filesystem::path& databasePath, Notices& notices) {
  try {
    index.Open(databasePath);
    return true;
  } catch (const std::exception&) {
    notices.Tell(cp("Не удается открыть файл vltdlex.ldx, необходимый для работы программы.\r\n"
                    "Настоятельно рекомендуетя установить обновление Лексории №24 или "
                    "установить свежую версию базу с CD-ROM."),
                 MsgIcon::Error);
    return false;
  }
}

}  // namespace lex
