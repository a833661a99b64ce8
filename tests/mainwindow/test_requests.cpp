// The main window's host requests and its start-up: ExecuteRequest in its three result modes,
// OpenDatabase over its candidate folders, and the start-up check window with the update
// wizard hand-over. Boxes and modal windows go through the ui hooks; the start-up check
// window runs for real (offscreen) and closes itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QToolBar>

#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/reporting.h"
#include "host/mainform_link.h"
#include "maintenance/widgets/dbprogress.h"
#include "mainwindow/widgets/mainwindow.h"
#include "platform/cp1251.h"
#include "platform/session.h"
#include "settings/core/registrylayout.h"
#include "settings/widgets/settingsdialogs.h"
#include "support/dbfixture.h"
#include "support/testutil.h"
#include "ui/widgets/messagebox.h"
#include "viewer/widgets/sview.h"

namespace {

namespace fs = std::filesystem;
using namespace lex;

constexpr int kSingle = 1;     // "1-FZ" of 01.02.2003, the find text on a later line
constexpr int kRepealed = 2;   // "7-FZ" of 01.02.2003, not in force
constexpr int kInForce = 3;    // "7-FZ" of 01.02.2003, in force
constexpr int kTwelve = 4;     // "12" of 05.06.2004, in force
constexpr int kTwelveOld = 5;  // "12" of 05.06.2004, in force too (an older copy)

void writeDatabase(const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<std::string> body;
  for (int i = 0; i < 40; ++i) body.push_back("Строка " + std::to_string(i) + ".");
  body.push_back("Здесь таможенная пошлина.");
  using lextest::Doc;
  lextest::writeArchive(dir / "DOC001.CDA",
                        {Doc{.id = kSingle, .title = "Единственный", .date = "01.02.2003", .orderNum = "1-FZ",
                             .body = body},
                         Doc{.id = kRepealed, .title = "Утратил силу", .date = "01.02.2003", .orderNum = "7-FZ",
                             .status = "1"},
                         Doc{.id = kInForce, .title = "Действует", .date = "01.02.2003", .orderNum = "7-FZ"},
                         Doc{.id = kTwelve, .title = "Двенадцатый", .date = "05.06.2004", .orderNum = "12"},
                         Doc{.id = kTwelveOld, .title = "Двенадцатый второй", .date = "05.06.2004",
                             .orderNum = "12"}});
}

// Lets timers and posted events run until `done` holds (at most five seconds).
template <class F>
bool pumpUntil(F&& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// What the start-up check window showed, read when it came up.
struct CheckSeen {
  QString version;  // L9
  QPoint versionPos;
  bool versionRed = false;
  QString stage;  // NG1 after FormShow
  QString caption;
  bool frameless = false;
  QSize size;
};

// Every process started below this one while it lives comes back to it when its parent
// ends, so that a test can wait for them all: the wizard is started through a middle process
// that hands it on and ends.
class AdoptedProcesses {
 public:
  AdoptedProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }
  ~AdoptedProcesses() {
    WaitForAll();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
  // Returns when this process has no child left (at once when it never had one).
  static void WaitForAll() {
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VLTDLEX_REGISTRY", (dir / "registry.ini").c_str(), 1);
    ::setenv("VLTDLEX_SESSION", (dir / "session").c_str(), 1);
    fs::create_directories(hostFolder);
    host::HostDatabasePath.clear();
    ui::setBoxInterceptor([this](std::string_view text, MsgIcon icon, MsgButtons) {
      boxes.push_back(cp1251ToUtf8(text));
      icons.push_back(icon);
      return MsgResult::Ok;
    });
    ui::setModalInterceptor([this](QDialog& dialog) { return modal(dialog); });
    window = std::make_unique<TfmMain>();
    window->HostFolder = hostFolder / "";
  }
  void TearDown() override {
    window.reset();
    ui::setModalInterceptor(nullptr);
    ui::setBoxInterceptor(nullptr);
    host::HostDatabasePath.clear();
    ::unsetenv("VLTDLEX_SESSION");
  }

  int modal(QDialog& dialog) {
    const QString name = dialog.objectName();
    modals.push_back(name.toStdString());
    if (name == QLatin1String("fmDBProgress")) {
      dialog.show();
      CheckSeen seen;
      const auto* l9 = dialog.findChild<QLabel*>(QStringLiteral("L9"));
      seen.version = l9->text();
      seen.versionPos = l9->pos();
      seen.versionRed = l9->palette().color(QPalette::WindowText) == QColor(Qt::red);
      seen.stage = dialog.findChild<QLabel*>(QStringLiteral("NG1"))->text();
      seen.caption = dialog.windowTitle();
      seen.frameless = dialog.windowFlags().testFlag(Qt::FramelessWindowHint);
      seen.size = dialog.size();
      checks.push_back(seen);
      EXPECT_EQ(CurrentDBProgress, dynamic_cast<DbProgress*>(&dialog));
      return dialog.exec();  // the window closes itself once the check has run
    }
    if (name == QLatin1String("fmConfig")) {
      if (configFolder.empty()) return QDialog::Rejected;
      static_cast<TfmConfig&>(dialog).SetFolder(QString::fromStdString(configFolder.string()));
      return QDialog::Accepted;
    }
    if (name == QLatin1String("fmMain")) {
      // The window shown for a request: what it shows once its page is up.
      dialog.show();
      pumpUntil([&] { return window->CurrentPageKind() >= 0; });
      shownPage = window->CurrentPageKind();
      shownDoc = window->Viewer().Model().CurrentDocId();
      shownLine = window->Viewer().Model().TopLine() + window->Viewer().Model().CursorRow();
      dialog.close();  // as the person closes it: the pages go
      return QDialog::Rejected;
    }
    return QDialog::Rejected;
  }

  void setDatabasePath(const fs::path& folder) { settings::WriteDatabasePath(folder.string()); }

  // A request record as the library's show function fills it.
  void showRequest(const std::string& number, const std::string& date, const std::string& find, int32_t result,
                   const std::string& words = {}) {
    host::TDBCallObject& r = window->Request();
    r.Kind = host::RequestKind::ShowByAttributes;
    r.ShowToolbar = false;
    r.OwnerName.clear();
    r.TypeName.clear();
    r.OrderNum = cp(number);
    r.DocDate = date;
    r.NameWords = cp(words);
    r.FindText = cp(find);
    r.LabelName.clear();
    r.SetHostResult(result);
    window->ExecuteRequest();
  }

  // The update wizard of the host folder: a script that writes its arguments into argv.txt.
  void installFakeWizard() {
    const fs::path wizard = hostFolder / "dlexupw";
    lextest::writeText(wizard, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/argv.tmp\"\n"
                               "mv \"$(dirname \"$0\")/argv.tmp\" \"$(dirname \"$0\")/argv.txt\"\n");
    ::chmod(wizard.c_str(), 0755);
  }
  // What the fake wizard was started with. REQUIRES: an AdoptedProcesses lives since before
  // the wizard could start, so that its end can be waited for.
  std::string wizardArguments() {
    AdoptedProcesses::WaitForAll();
    const fs::path file = hostFolder / "argv.txt";
    return fs::exists(file) ? lextest::readText(file) : std::string();
  }

  lextest::TempDir dir;
  const fs::path hostFolder = dir / "host";
  const fs::path db = dir / "db";
  std::unique_ptr<TfmMain> window;
  std::vector<std::string> boxes;
  std::vector<MsgIcon> icons;
  std::vector<std::string> modals;
  std::vector<CheckSeen> checks;
  fs::path configFolder;  // what the user picks in the database settings; empty: Cancel
  int shownPage = -1, shownDoc = 0, shownLine = -1;
};

// ---------------------------------------------------------------------------------------------
// OpenDatabase

// An error the load does not handle itself still reaches the person: the check window shows
// it and closes as after any failed load.
TEST_F(StartupTest, ALoadErrorTheLoadDoesNotReportIsShownByTheCheckWindow) {
  writeDatabase(db);
  DocumentDatabase& database = window->Viewer().Db();
  database.DatabasePath = db;
  database.UpdateDictionary = [](DbProgress&) { throw std::runtime_error("the closing step failed"); };
  EXPECT_TRUE(window->RunDatabaseCheck());
  EXPECT_EQ(modals, std::vector<std::string>{"fmDBProgress"});
  EXPECT_EQ(boxes, std::vector<std::string>{"Ошибка при загрузке базы данных!\r\nthe closing step failed"});
  EXPECT_EQ(icons, std::vector<MsgIcon>{MsgIcon::Error});
}

TEST_F(StartupTest, TheRegistryFolderLoadsBehindTheCheckWindow) {
  writeDatabase(db);
  setDatabasePath(db);
  window->OpenDatabase();
  EXPECT_TRUE(window->DatabaseLoaded());
  EXPECT_EQ(window->Viewer().Db().HT.recordCount(), 5);
  EXPECT_TRUE(window->Data().SRT.active());
  EXPECT_EQ(modals, std::vector<std::string>{"fmDBProgress"});
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].frameless);
  EXPECT_EQ(checks[0].size, QSize(400, 316));
  EXPECT_EQ(checks[0].caption, QStringLiteral("\u00A0Подготовка системы к работе..."));
  EXPECT_EQ(checks[0].stage, QStringLiteral("Проверка базы данных"));
  EXPECT_EQ(CurrentDBProgress, nullptr);  // only while the window exists
  // The update folder beside the host program is made by every check.
  EXPECT_TRUE(fs::is_directory(hostFolder / "UPDATE"));
}

TEST_F(StartupTest, WithoutARegistryValueTheHostFoldersDatabaseLoadsWithoutAsking) {
  writeDatabase(hostFolder / "DLEXDB");
  window->OpenDatabase();
  EXPECT_TRUE(window->DatabaseLoaded());
  EXPECT_EQ(window->Viewer().Db().DatabasePath, hostFolder / "DLEXDB");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(modals, std::vector<std::string>{"fmDBProgress"});
}

TEST_F(StartupTest, TheHostsFolderComesFirst) {
  writeDatabase(db);
  writeDatabase(hostFolder / "DLEXDB");
  host::HostDatabasePath = db.string();
  window->OpenDatabase();
  EXPECT_TRUE(window->DatabaseLoaded());
  EXPECT_EQ(window->Viewer().Db().DatabasePath, db);
  EXPECT_EQ(checks.size(), 1u);
}

TEST_F(StartupTest, NoDatabaseAnywhereAsksForAFolderAndCancelClosesTheWindow) {
  // The registry names a folder without archives: no check window, not loaded.
  fs::create_directories(dir / "empty");
  setDatabasePath(dir / "empty");
  window->show();
  window->OpenDatabase();
  EXPECT_FALSE(window->DatabaseLoaded());
  EXPECT_EQ(modals, std::vector<std::string>{"fmConfig"});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Не удается открыть базы данных документов по указанному пути!\r\nУкажите корректное местоположение "
            "архивов с документами или нажмите \"Отмена\" для выхода из системы.");
  EXPECT_EQ(icons[0], MsgIcon::Error);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->Request().Kind, host::RequestKind::None);  // the window was closed
}

TEST_F(StartupTest, AFolderChosenInTheSettingsIsKeptAndLoaded) {
  writeDatabase(db);
  configFolder = db;
  window->OpenDatabase();
  EXPECT_TRUE(window->DatabaseLoaded());
  EXPECT_EQ(settings::ReadDatabasePath(), db.string());
  EXPECT_EQ(modals, (std::vector<std::string>{"fmConfig", "fmDBProgress"}));
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(StartupTest, AShowRequestWhoseStartUpStopsEndsWithoutShowingAnything) {
  host::TDBCallObject& r = window->Request();
  r.CreatedByRequest = true;
  showRequest("7-FZ", "01.02.2003", "", 2);
  EXPECT_EQ(r.Outcome, 0);
  EXPECT_EQ(window->FoundCount(), 0);
  EXPECT_TRUE(window->HostResults().empty());
  EXPECT_EQ(modals, std::vector<std::string>{"fmConfig"});  // no results window after the cancel
  EXPECT_EQ(boxes.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The check window

TEST_F(StartupTest, TheProgressSurfaceWritesTheWindowsComponents) {
  TfmDBProgress check(window->Viewer().Db(), hostFolder / "", window.get());
  DbProgress& progress = check;
  const auto text = [&](const char* name) { return check.findChild<QLabel*>(QString::fromLatin1(name))->text(); };
  EXPECT_EQ(text("L1"), QStringLiteral("Архив документов:"));
  EXPECT_EQ(text("L2"), QStringLiteral("Обработано документов:"));
  EXPECT_EQ(text("L6"), QStringLiteral("Всего документов:"));
  EXPECT_EQ(text("L7"), QStringLiteral("Процесс загрузки:"));
  progress.SetStage(cp("Создание заголовочных файлов"));
  progress.ShowGaugePanel(false);
  for (int n = 1; n <= 6; ++n) progress.SetLabel(n, "v" + std::to_string(n));
  progress.SetGauge(140);
  EXPECT_EQ(text("NG1"), QStringLiteral("Создание заголовочных файлов"));
  for (const char* name : {"L1", "L2", "L3", "L4", "L5", "L6"})
    EXPECT_EQ(text(name), QStringLiteral("v") + QChar(name[1])) << name;
  const QWidget* p2 = check.findChild<QWidget*>(QStringLiteral("P2"));
  EXPECT_TRUE(p2->isHidden());
  EXPECT_EQ(check.findChild<QProgressBar*>(QStringLiteral("G1"))->value(), 100);
  EXPECT_EQ(check.findChild<QLabel*>(QStringLiteral("G1")), nullptr);
  // The captions and values lie on the picture, inside the window.
  for (const char* name : {"NG1", "L1", "L2", "L3", "L4", "L5", "L6"}) {
    const QLabel* label = check.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_TRUE(QRect(0, 0, 400, 316).contains(label->geometry())) << name;
  }
  if (const char* shots = ::getenv("LEX_SHOTS")) check.grab().save(QString::fromUtf8(shots) + "/progress-labels.png");
  progress.ShowGaugePanel(true);
  EXPECT_FALSE(p2->isHidden());
  EXPECT_EQ(CurrentDBProgress, &progress);
}

TEST_F(StartupTest, TheVersionLine) {
  writeDatabase(db);
  struct Case {
    const char* file;  // vltdlex.ver, null: none
    QString line;
    bool red;
  };
  const Case cases[] = {
      {"2.5.1.234\r\n2.5.0.1\r\n", QStringLiteral("Версия 2.5.1.234"), false},
      {"2.5.1.0\r\n2.5.0.1\r\n", QStringLiteral("Необходимо обновление базы данных!"), true},
      {nullptr, QStringLiteral("База данных не найдена!"), true},
      {"мусор\r\n2.5.0.1\r\n", QStringLiteral("База данных не найдена!"), true},
  };
  for (const Case& c : cases) {
    fs::remove(db / "vltdlex.ver");
    if (c.file) lextest::writeText(db / "vltdlex.ver", c.file);
    checks.clear();
    TfmMain fresh;
    fresh.HostFolder = hostFolder / "";
    fresh.Viewer().Db().DatabasePath = db;
    EXPECT_TRUE(fresh.RunDatabaseCheck());
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].version, c.line) << (c.file ? c.file : "no file");
    EXPECT_EQ(checks[0].versionRed, c.red);
    EXPECT_EQ(checks[0].versionPos, c.red ? QPoint(62, 172) : QPoint(286, 156));
    // Version line problems never stop the check.
    EXPECT_TRUE(fresh.DatabaseLoaded());
  }
}

TEST_F(StartupTest, AWaitingPackageHandsOverToTheWizardAndTheWindowCloses) {
  writeDatabase(db);
  setDatabasePath(db);
  installFakeWizard();
  fs::create_directories(hostFolder / "UPDATE");
  lextest::writeText(hostFolder / "UPDATE" / "dlup0001.exe", "package");
  window->Request().CreatedByRequest = true;
  AdoptedProcesses adopted;
  showRequest("7-FZ", "01.02.2003", "", 2);
  // Nothing loaded, the request found nothing, the window closed.
  EXPECT_FALSE(window->DatabaseLoaded());
  EXPECT_EQ(window->Request().Outcome, 0);
  EXPECT_EQ(window->Request().Kind, host::RequestKind::None);
  EXPECT_EQ(modals, std::vector<std::string>{"fmDBProgress"});
  // One argument: the update folder.
  EXPECT_EQ(wizardArguments(), "1\n" + (hostFolder / "UPDATE" / "").string() + "\n");
}

TEST_F(StartupTest, AWizardAlreadyRunningLetsTheDatabaseLoad) {
  writeDatabase(db);
  setDatabasePath(db);
  installFakeWizard();
  fs::create_directories(hostFolder / "UPDATE");
  lextest::writeText(hostFolder / "UPDATE" / "DLUP0001.EXE", "package");
  TopLevelWindowEntry wizard("TfmMain", cp("Мастер обновлений"));
  EXPECT_TRUE(TfmDBProgress::IsUpdateWizardRunning());
  AdoptedProcesses adopted;
  window->OpenDatabase();
  EXPECT_TRUE(window->DatabaseLoaded());
  // A second wizard, had one been started, has written its arguments once every process
  // started meanwhile has ended.
  adopted.WaitForAll();
  EXPECT_FALSE(fs::exists(hostFolder / "argv.txt"));  // no second wizard
}

TEST_F(StartupTest, TheUpdateFolderIsMadeOnEveryCheckAndOtherFilesStartNoWizard) {
  writeDatabase(db);
  installFakeWizard();
  for (const char* name : {"dlup01.exe", "dlup00001.exe", "readme.txt"}) {
    fs::create_directories(hostFolder / "UPDATE");
    lextest::writeText(hostFolder / "UPDATE" / name, "x");
    TfmMain fresh;
    fresh.HostFolder = hostFolder / "";
    fresh.Viewer().Db().DatabasePath = db;
    EXPECT_TRUE(fresh.RunDatabaseCheck()) << name;
    EXPECT_TRUE(fresh.DatabaseLoaded()) << name;
    fs::remove_all(hostFolder / "UPDATE");
  }
  TfmMain fresh;
  fresh.HostFolder = hostFolder / "";
  fresh.Viewer().Db().DatabasePath = db;
  fresh.RunDatabaseCheck();
  EXPECT_TRUE(fs::is_directory(hostFolder / "UPDATE"));
  EXPECT_FALSE(fs::exists(hostFolder / "argv.txt"));
}

// An update script archive that cannot be read is set aside and reported once; the database
// opens as it stands and the request is answered.
TEST_F(StartupTest, AnUnreadableUpdateScriptIsSetAsideAndTheDatabaseOpens) {
  writeDatabase(db);
  setDatabasePath(db);
  lextest::writeText(db / "UPD0001.CDS", "not an archive");
  host::TDBCallObject& r = window->Request();
  r.CreatedByRequest = true;
  showRequest("7-FZ", "01.02.2003", "", 2);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Скрипт обновления UPD0001.CDS не выполнен: ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find((db / "rejected").string()), std::string::npos) << boxes[0];
  EXPECT_EQ(icons[0], MsgIcon::Error);
  EXPECT_TRUE(window->DatabaseLoaded());
  EXPECT_EQ(r.Outcome, 1);
  EXPECT_TRUE(fs::exists(db / "rejected" / "UPD0001.CDS"));
  EXPECT_FALSE(fs::exists(db / "UPD0001.CDS"));
}

// ---------------------------------------------------------------------------------------------
// ExecuteRequest

class RequestTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    writeDatabase(db);
    setDatabasePath(db);
    window->OpenDatabase();
    ASSERT_TRUE(window->DatabaseLoaded());
    modals.clear();
  }
};

TEST_F(RequestTest, ShowModes) {
  struct Case {
    const char* number;
    const char* date;
    const char* find;
    int page;  // -1: the window is not shown
    int doc;
    bool later;  // the view starts below the first line
    const char* box;
  };
  const Case cases[] = {
      {"1-FZ", "01.02.2003", "пошлина", kDocumentPage, kSingle, true, nullptr},
      {"1-FZ", "01.02.2003", "", kDocumentPage, kSingle, false, nullptr},
      {"7-FZ", "01.02.2003", "", kResultsPage, 0, false, nullptr},
      {"99", "01.02.2003", "", -1, 0, false, "Документ не найден в базе данных Лексории!"},
      {"", "", "", -1, 0, false, "Критерии для поиска не заданы."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " " + c.find);
    boxes.clear();
    modals.clear();
    shownPage = -1;
    shownDoc = 0;
    showRequest(c.number, c.date, c.find, 0, c.box && !*c.number ? "пошлина" : "");
    EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(shownPage, c.page);
    if (c.page == kDocumentPage) {
      EXPECT_EQ(shownDoc, c.doc);
      EXPECT_EQ(shownLine > 20, c.later) << shownLine;
    }
    if (c.page == kResultsPage) {
      // Both documents, the table in the results order.
      EXPECT_EQ(window->Data().SRT.recordCount(), 2);
      EXPECT_EQ(window->FoundCount(), 2);
    }
    EXPECT_FALSE(window->findChild<QToolBar*>(QStringLiteral("TB2"))->isVisibleTo(window.get()));
  }
}

TEST_F(RequestTest, CollectAndFirstIdentifierModes) {
  showRequest("7-FZ", "01.02.2003", "", 2);
  EXPECT_EQ(window->Request().Outcome, 1);
  EXPECT_EQ(window->FoundCount(), 2);
  ASSERT_EQ(window->HostResults().size(), 1u);
  EXPECT_EQ(cp1251ToUtf8(window->HostResults()[0]), "7-FZ от  01.02.2003 Утратил силу");

  showRequest("12", "05.06.2004", "", 2);  // all in force
  EXPECT_EQ(window->Request().Outcome, -1);
  EXPECT_EQ(window->FoundCount(), 2);
  EXPECT_TRUE(window->HostResults().empty());

  showRequest("99", "05.06.2004", "", 2);  // nothing
  EXPECT_EQ(window->Request().Outcome, 0);
  EXPECT_EQ(window->FoundCount(), 0);

  showRequest("1-FZ", "01.02.2003", "", 1);
  EXPECT_EQ(window->Request().Outcome, kSingle);
  showRequest("99", "01.02.2003", "", 5);
  EXPECT_EQ(window->Request().Outcome, 0);

  // Neither mode shows the window or a box.
  EXPECT_TRUE(modals.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(RequestTest, AnOwnerNameSelectsItsDocumentsAndATypeNameFindsNothing) {
  host::TDBCallObject& r = window->Request();
  r.Kind = host::RequestKind::ShowByAttributes;
  r.OwnerName = cp("гтк россии");  // found without regard to case
  r.OrderNum = "7-FZ";
  r.DocDate = "01.02.2003";
  r.SetHostResult(2);
  window->ExecuteRequest();
  EXPECT_EQ(window->FoundCount(), 2);
  r.OwnerName = cp("Нет такого");
  r.SetHostResult(2);
  window->ExecuteRequest();  // an unknown owner is no criterion
  EXPECT_EQ(window->FoundCount(), 2);
  r.OwnerName.clear();
  r.TypeName = cp("приказ");
  r.SetHostResult(2);
  window->ExecuteRequest();
  EXPECT_EQ(window->FoundCount(), 0);
}

}  // namespace
