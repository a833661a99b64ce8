// lex_shotsdemo: a small window for the screenshot tests. A menu bar and a tool bar drawn from
// item trees, a list, a grid, and a button that opens a modal dialog which asks through a
// message box. Run under LEX_SHOTS / LEX_SHOTS_RUN it must finish on its own; what happened is
// written to stdout, one line per event, so that a test can follow the run.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "ui/items/commanditems.h"
#include "ui/widgets/commandview.h"
#include "ui/widgets/messagebox.h"
#include "ui/widgets/shots.h"

namespace {

using namespace lex;
using namespace lex::ui;

// Turns UTF-8 source text into the string type the command items take, going through QString.
std::string cp(const char* utf8) { return fromQString(QString::fromUtf8(utf8)); }

// Flushes after each line, so a test reading the pipe sees every event as soon as it happens.
void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// The dialog asks before it takes a name.
int runDialog(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("dlgDemo"));
  dialog.setWindowTitle(QString::fromUtf8("Имя документа"));
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("edName"));
  edit->setToolTip(QString::fromUtf8("Имя, под которым документ сохраняется"));
  auto* ask = new QPushButton(QString::fromUtf8("&Проверить"), &dialog);
  ask->setObjectName(QStringLiteral("btnAsk"));
  // Only OK is the default button, so Enter in the edit accepts the dialog instead of opening the
  // question box.
  ask->setAutoDefault(false);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(edit);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ask);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  // The connection uses the dialog as its context, so it ends with the dialog; the edit it
  // captures is a child of the dialog.
  QObject::connect(ask, &QPushButton::clicked, &dialog, [edit] {
    const MsgResult answer =
        showMessage(fromQString(QString::fromUtf8("Сохранить «%1»?").arg(edit->text())), MsgIcon::Question,
                    MsgButtons::YesNo);
    say(QStringLiteral("box answered %1").arg(answer == MsgResult::Yes ? QStringLiteral("yes") : QStringLiteral("no")));
  });
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  // Returns 1 (Accepted) through OK and 0 when the dialog is rejected; the line printed next gives
  // this number and the text typed.
  const int result = dialog.exec();
  say(QStringLiteral("dialog closed %1 with \"%2\"").arg(result).arg(edit->text()));
  return result;
}

int run(QApplication& app) {
  QMainWindow window;
  window.setObjectName(QStringLiteral("fmDemo"));
  window.setWindowTitle(QString::fromUtf8("Проба окон"));

  // Both trees draw from the same image list.
  ItemImageList images(MainToolbarImages());
  CommandItemTree menu;
  CommandItemTree tools;
  menu.Images = &images;
  tools.Images = &images;

  CommandItem& file = menu.Items().Add(CommandItemKind::Submenu, cp("&Файл"), "mFile");
  CommandItem& open = file.Add(CommandItemKind::Item, cp("&Открыть диалог..."), "miDialog");
  open.SetImageIndex(0);
  open.SetShortCut(0x4000 | 'D');
  open.SetHint(cp("Диалог|Открыть диалог с вопросом"));
  // The void* argument of OnClick is ignored by every handler here.
  open.OnClick = [&window](void*) { runDialog(&window); };
  file.Add(CommandItemKind::Separator, "", "sep1");
  file.Add(CommandItemKind::Item, cp("&Печать..."), "miPrint").SetEnabled(false);
  CommandItem& exit = file.Add(CommandItemKind::Item, cp("В&ыход"), "miExit");
  exit.OnClick = [&window](void*) { window.close(); };
  CommandItem& help = menu.Items().Add(CommandItemKind::Submenu, cp("&?"), "mHelp");
  help.Add(CommandItemKind::Item, cp("&О программе"), "miAbout").SetImageIndex(16);

  // Entries of -1 become separators, and the others are image indexes; the numbering counts only
  // the buttons, so tbButton1 to tbButton15 carry images 0 to 14.
  const int buttons[] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, -1};
  int n = 0;
  for (int image : buttons) {
    if (image < 0) {
      tools.Items().Add(CommandItemKind::Separator, "");
      continue;
    }
    CommandItem& item = tools.Items().Add(CommandItemKind::Item, "", "tbButton" + std::to_string(++n));
    item.SetImageIndex(image);
    item.SetHint(cp("Кнопка ") + std::to_string(image));
  }
  CommandItem& font = tools.Items().Add(CommandItemKind::Submenu, "", "TBSSetFontSize");
  font.SetDropdownCombo(true);
  font.SetImageIndex(15);
  font.SetHint(cp("Размер шрифта"));
  const char* sizes[][2] = {{"TBISetSmallFont", "Мелкий"},
                            {"TBISetMediumFont", "Средний"},
                            {"TBISetLargeFont", "Крупный"},
                            {"TBISetGiantFont", "Гигантский"}};
  // The four sizes share group index 4 and check themselves when clicked.
  for (const auto& [name, caption] : sizes) {
    CommandItem& size = font.Add(CommandItemKind::Item, cp(caption), name);
    size.SetGroupIndex(4);
    size.SetAutoCheck(true);
    // Prints the clicked size's name, as in "font TBISetLargeFont".
    size.OnClick = [&size](void*) { say(QStringLiteral("font ") + QString::fromStdString(size.Name())); };
  }
  // A click on the combo itself is passed to the second entry, the medium size, which also starts
  // out checked.
  font.OnClick = [&font](void*) { font.Item(1).Click(); };
  font.Item(1).SetChecked(true);
  tools.Items().Add(CommandItemKind::Separator, "");
  tools.Items().Add(CommandItemKind::Item, "", "tbAbout").SetImageIndex(16);
  CommandItem& exportItem = tools.Items().Add(CommandItemKind::Item, "", "tbExport");
  exportItem.SetImageIndex(24);
  // Hidden, so its OnClick is not reached from the shown tool bar.
  exportItem.SetVisible(false);
  exportItem.OnClick = [](void*) { say(QStringLiteral("export")); };

  auto* menuBar = new QMenuBar(&window);
  menuBar->setObjectName(QStringLiteral("TB1"));
  window.setMenuBar(menuBar);
  auto* toolBar = window.addToolBar(QString::fromUtf8("Панель инструментов"));
  toolBar->setObjectName(QStringLiteral("TB2"));
  toolBar->setMovable(false);
  toolBar->setIconSize(QSize(16, 16));
  (new ItemActionBinder(menu.Items(), &window))->FillMenuBar(*menuBar);
  (new ItemActionBinder(tools.Items(), &window))->FillToolBar(*toolBar);

  auto* central = new QWidget(&window);
  central->setObjectName(QStringLiteral("P0"));
  auto* list = new QListWidget(central);
  list->setObjectName(QStringLiteral("lwKinds"));
  list->addItems({QString::fromUtf8("Закон"), QString::fromUtf8("Приказ"), QString::fromUtf8("Письмо")});
  list->setCurrentRow(1);
  auto* grid = new QTableWidget(2, 2, central);
  grid->setObjectName(QStringLiteral("grDocs"));
  grid->setHorizontalHeaderLabels({QString::fromUtf8("Номер"), QString::fromUtf8("Название")});
  grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("15")));
  grid->setItem(0, 1, new QTableWidgetItem(QString::fromUtf8("О таможенном тарифе")));
  grid->setItem(1, 0, new QTableWidgetItem(QStringLiteral("7")));
  grid->setItem(1, 1, new QTableWidgetItem(QString::fromUtf8("О пошлинах")));
  grid->horizontalHeader()->setStretchLastSection(true);
  auto* button = new QPushButton(QString::fromUtf8("&Диалог..."), central);
  button->setObjectName(QStringLiteral("btnDialog"));
  QObject::connect(button, &QPushButton::clicked, &window, [&window] { runDialog(&window); });
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(list);
  layout->addWidget(grid, 1);
  layout->addWidget(button, 0, Qt::AlignTop);
  window.setCentralWidget(central);
  window.statusBar()->setObjectName(QStringLiteral("SB"));
  // The status text starts with a no-break space.
  window.statusBar()->showMessage(QString::fromUtf8("\u00a0Готово"));
  window.resize(640, 300);

  installMessageBoxes();
  // A null result means shots are not in use, and the window then runs as a plain program; the
  // callback prints each id it is asked to open and succeeds only for positive ids.
  std::unique_ptr<Shots> shots = Shots::FromEnvironment(window, [](int32_t id) {
    say(QStringLiteral("open %1").arg(id));
    return id > 0;
  });
  window.show();
  // Shots start only after the window is shown.
  if (shots) shots->Start();
  const int status = app.exec();
  // The exit line is the last event printed, after the event loop has returned.
  say(QStringLiteral("exit %1").arg(status));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // With neither a platform nor a display set, Qt draws offscreen, so the demo also runs without a
  // display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setApplicationDisplayName(QString::fromUtf8("Проба"));
  // An exception thrown from run is printed to stderr under the program's name, and the exit
  // status is 1.
  try {
    return run(app);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lex_shotsdemo: %s\n", error.what());
    return 1;
  }
}
