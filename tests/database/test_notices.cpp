// The core tells and asks through the channel its caller gives: never through the program's
// message function, and without a channel never on nobody's word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/datamodule.h"
#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/core/updates.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/notices.h"
#include "support/dbfixture.h"
#include "support/recordednotices.h"
#include "support/testutil.h"

namespace {

using namespace lex;
using lextest::Doc;
namespace fs = std::filesystem;

// Fails the test when anything reaches the program's message function or its warning window.
class NothingOutsideTheChannel {
 public:
  NothingOutsideTheChannel() {
    previousBox_ = setMessageHandler([](std::string_view text, MsgIcon, MsgButtons) {
      ADD_FAILURE() << "shown past the channel: " << cp1251ToUtf8(text);
      return MsgResult::Ok;
    });
    previousWarning_ = setColourWarningHandler([](const ColourWarning& warning) {
      ADD_FAILURE() << "warned past the channel: " << cp1251ToUtf8(warning.boldLine);
    });
  }
  ~NothingOutsideTheChannel() {
    setMessageHandler(previousBox_);
    setColourWarningHandler(previousWarning_);
  }

 private:
  MessageHandler previousBox_;
  ColourWarningHandler previousWarning_;
};

// A folder of two archives whose second header file is damaged after a first load.
void writeDamagedHeaders(const fs::path& dir) {
  lextest::writeArchive(dir / "DOC001.CDA", {Doc{.id = 1}});
  lextest::writeArchive(dir / "DOC002.CDA", {Doc{.id = 2}});
  {
    DataModule data;
    DocumentDatabase db(data);
    db.DatabasePath = dir;
    NullDbProgress quiet;
    ASSERT_EQ(LoadDatabase(db, quiet), "");
  }
  lextest::writeText(dir / "DOC002.cdh", "TPF0\x03\xFB");  // truncated
}

TEST(Notices, CoreStepsTellTheChannelTheirCallerGives) {
  NothingOutsideTheChannel guard;
  {
    SCOPED_TRACE("header files");
    lextest::TempDir dir;
    writeDamagedHeaders(dir.path());
    lextest::RecordedNotices notices(MsgResult::Cancel);
    DataModule data;
    DocumentDatabase db(data);
    db.DatabasePath = dir.path();
    NullDbProgress progress(notices);
    EXPECT_NE(LoadDatabase(db, progress), "");
    ASSERT_EQ(notices.entries.size(), 1u);
    EXPECT_EQ(notices.entries[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(notices.entries[0].text.rfind("Ошибка при создании или открытии заголовочных файлов!", 0), 0u);
    EXPECT_TRUE(fs::exists(dir / "DOC002.cdh")) << "Cancel keeps the file";
  }
  {
    SCOPED_TRACE("link index");
    lextest::TempDir dir;
    lextest::writeText(dir / "vltdlex.ldx", "TPF0 broken");
    lextest::RecordedNotices notices;
    DataModule data;
    EXPECT_FALSE(OpenLinkIndex(data.DocLinks(), dir.path(), notices));
    ASSERT_EQ(notices.entries.size(), 1u);
    EXPECT_EQ(notices.entries[0].kind, MsgIcon::Error);
  }
  {
    SCOPED_TRACE("version file");
    lextest::TempDir dir;
    lextest::writeText(dir / "DOC001.CDA", "");
    lextest::writeText(dir / "vltdlex.ver", "2.5.1.234\r\n9.0.0.0\r\n");
    lextest::RecordedNotices notices;
    EXPECT_TRUE(CheckDatabaseVersion(dir.path(), "2.5.0.123", notices));
    ASSERT_EQ(notices.entries.size(), 1u);
    EXPECT_EQ(notices.entries[0].kind, MsgIcon::Warning);
  }
  {
    SCOPED_TRACE("update script");
    lextest::TempDir dir;
    lextest::writeArchive(dir / "DOC001.CDA", {Doc{.id = 1}});
    lextest::writeText(dir / "UPD001.CDS", "no archive");
    lextest::RecordedNotices notices;
    DataModule data;
    DocumentDatabase db(data);
    db.DatabasePath = dir.path();
    NullDbProgress progress(notices);
    ASSERT_EQ(LoadDatabase(db, progress), "");
    const UpdateOutcome outcome = ApplyUpdateScripts(db, progress);
    EXPECT_EQ(outcome.scriptsSetAside, 1);
    ASSERT_EQ(notices.entries.size(), 1u);
    EXPECT_EQ(notices.entries[0].text.rfind("Скрипт обновления UPD001.CDS не выполнен", 0), 0u)
        << notices.entries[0].text;
  }
}

// Nobody can answer a question: the answer is the one that changes nothing, and what would
// have been shown is one line on stderr.
TEST(Notices, WithoutAPersonQuestionsGetTheCautiousAnswer) {
  NothingOutsideTheChannel guard;
  const struct {
    MsgButtons buttons;
    MsgResult answer;
  } cases[] = {{MsgButtons::Ok, MsgResult::Ok},
               {MsgButtons::OkCancel, MsgResult::Cancel},
               {MsgButtons::YesNo, MsgResult::No},
               {MsgButtons::YesNoCancel, MsgResult::Cancel}};
  NoPersonNotices nobody("test: ");
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(nobody.Ask(cp("Удалить?\r\nФайл: a"), MsgIcon::Question, c.buttons), c.answer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "test: Удалить?  Файл: a\n");
  }

  // A load without a channel keeps the header file a person would have been asked about.
  lextest::TempDir dir;
  writeDamagedHeaders(dir.path());
  DataModule data;
  DocumentDatabase db(data);
  db.DatabasePath = dir.path();
  NullDbProgress progress;
  testing::internal::CaptureStderr();
  EXPECT_NE(LoadDatabase(db, progress), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find(cp1251ToUtf8(cp("заголовочных файлов"))),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "DOC002.cdh"));
}

}  // namespace
