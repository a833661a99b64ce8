#include "maintenance/widgets/dbprogress.h"

#include <algorithm>
#include <array>

#include <QApplication>
#include <QShowEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include "database/documentdb.h"
#include "database/reporting.h"
#include "maintenance/core/startup.h"
#include "maintenance/core/updates.h"
#include "maintenance/core/version.h"
#include "platform/cp1251.h"
#include "platform/messages.h"
#include "platform/session.h"
#include "settings/core/registrylayout.h"
#include "ui/widgets/messagebox.h"

namespace lex {

namespace {

constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 316;
const QColor kNavy(0, 0, 128);

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, bool bold) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAttribute(Qt::WA_TranslucentBackground);
  QFont font = label->font();
  font.setBold(bold);
  label->setFont(font);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Keeps a label's width in step with its text: the labels sit on a picture, not in a layout.
void setText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

}  // namespace

QPixmap StartupSplashPicture() {
  QPixmap picture(kPictureWidth, kPictureHeight);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);

  // The band across the top carries the name; the white field below it carries the labels.
  QLinearGradient band(0, 0, kPictureWidth, 140);
  band.setColorAt(0, QColor(18, 42, 102));
  band.setColorAt(1, QColor(46, 96, 168));
  p.fillRect(0, 0, kPictureWidth, 140, band);
  p.fillRect(0, 140, kPictureWidth, 4, QColor(196, 152, 48));

  // An open book: two pages and a spine, left of the name.
  const auto page = [&](bool left) {
    QPainterPath path;
    const double x0 = 58, spine = 58 + (left ? 0 : 0);
    if (left) {
      path.moveTo(spine, 52);
      path.cubicTo(spine - 14, 44, x0 - 36, 44, x0 - 40, 50);
      path.lineTo(x0 - 40, 104);
      path.cubicTo(x0 - 36, 98, spine - 14, 98, spine, 106);
    } else {
      path.moveTo(spine, 52);
      path.cubicTo(spine + 14, 44, x0 + 36, 44, x0 + 40, 50);
      path.lineTo(x0 + 40, 104);
      path.cubicTo(x0 + 36, 98, spine + 14, 98, spine, 106);
    }
    path.closeSubpath();
    p.setPen(QPen(QColor(196, 152, 48), 2));
    p.setBrush(QColor(250, 246, 232));
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 150, 170), 1));
    for (int i = 0; i < 5; ++i) {
      const double y = 60 + i * 8;
      if (left) p.drawLine(QPointF(x0 - 32, y), QPointF(spine - 6, y + 2));
      else p.drawLine(QPointF(spine + 6, y + 2), QPointF(x0 + 32, y));
    }
  };
  page(true);
  page(false);

  QFont title(QStringLiteral("Tahoma"));
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(112, 36, 280, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Лексория"));
  QFont maker(QStringLiteral("Tahoma"));
  maker.setPixelSize(13);
  p.setFont(maker);
  p.setPen(QColor(226, 208, 150));
  p.drawText(QRect(114, 16, 280, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("[Вельт]"));
  QFont subtitle(QStringLiteral("Tahoma"));
  subtitle.setPixelSize(12);
  p.setFont(subtitle);
  p.setPen(QColor(220, 230, 245));
  p.drawText(QRect(114, 78, 280, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Справочная система\nтаможенного законодательства"));

  // A thin frame: the window has no border of its own.
  p.setPen(QPen(QColor(18, 42, 102), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
  return picture;
}

// ---------------------------------------------------------------------------------------------
// FormCreate

TfmDBProgress::TfmDBProgress(DocumentDatabase& db, std::filesystem::path hostFolder, QWidget* parent)
    : QDialog(parent), db_(db), hostFolder_(std::move(hostFolder)) {
  setObjectName(QStringLiteral("fmDBProgress"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);  // 8 pt at the 96 dpi the window was laid out for
  setFont(font);
  buildComponents();
  setFixedSize(picture_.size());
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

  CurrentDBProgress = this;
  wizardStarted_ = false;
  setText(lblCopyright, ui::toQString(GetModuleCopyright()));
}

TfmDBProgress::~TfmDBProgress() {
  if (CurrentDBProgress == this) CurrentDBProgress = nullptr;
}

void TfmDBProgress::buildComponents() {
  picture_ = StartupSplashPicture();
  I = new QLabel(this);
  I->setObjectName(QStringLiteral("I"));
  I->setPixmap(picture_);
  I->setGeometry(0, 0, picture_.width(), picture_.height());

  NG1 = makeLabel(this, "NG1", QStringLiteral("-"), 62, 187, true);
  L1 = makeLabel(this, "L1", QStringLiteral("Архив документов:"), 62, 204, false);
  L2 = makeLabel(this, "L2", QStringLiteral("Обработано документов:"), 62, 220, false);
  L6 = makeLabel(this, "L6", QStringLiteral("Всего документов:"), 62, 240, true);
  L3 = makeLabel(this, "L3", QStringLiteral("-"), 212, 204, false);
  L4 = makeLabel(this, "L4", QStringLiteral("0"), 212, 220, false);
  L5 = makeLabel(this, "L5", QStringLiteral("0"), 212, 240, true);
  L9 = makeLabel(this, "L9", QStringLiteral("Версия "), 286, 156, true);

  P2 = new QFrame(this);
  P2->setObjectName(QStringLiteral("P2"));
  P2->setFrameShape(QFrame::NoFrame);
  P2->setAutoFillBackground(true);
  QPalette white = P2->palette();
  white.setColor(QPalette::Window, Qt::white);
  P2->setPalette(white);
  P2->setGeometry(62, 204, 331, 78);
  L7 = makeLabel(P2, "L7", QStringLiteral("Процесс загрузки:"), 0, 0, false);
  G1 = new QProgressBar(P2);
  G1->setObjectName(QStringLiteral("G1"));
  G1->setGeometry(0, 16, 273, 25);
  G1->setRange(0, 100);
  G1->setValue(0);
  G1->setTextVisible(false);
  G1->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; }"
                                   "QProgressBar::chunk { background: #000080; }"));
  lblCopyright = makeLabel(P2, "lblCopyright", QStringLiteral("Copyright"), 0, 64, false);
  QFont small = lblCopyright->font();
  small.setPixelSize(9);
  lblCopyright->setFont(small);
  lblCopyright->adjustSize();
  P2->show();

  CT = new QTimer(this);
  CT->setObjectName(QStringLiteral("CT"));
  CT->setSingleShot(true);
  CT->setInterval(200);
  connect(CT, &QTimer::timeout, this, [this] { CTTimer(); });
}

QLabel* TfmDBProgress::label(int number) const {
  switch (number) {
    case 1: return L1;
    case 2: return L2;
    case 3: return L3;
    case 4: return L4;
    case 5: return L5;
    case 6: return L6;
    case 7: return L7;
    case 9: return L9;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// FormShow

void TfmDBProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfmDBProgress::FormShow() {
  const std::string version = GetDatabaseVersionText(db_.DatabasePath);
  QString line;
  try {
    const std::array<int32_t, 4> numbers = SplitVersion(version);
    if (numbers[3] != 0) line = QStringLiteral("Версия ") + ui::toQString(version);
    else line = QStringLiteral("Необходимо обновление базы данных!");
  } catch (const std::exception&) {
    // Not four numbers, which includes a missing or unreadable version file: the line says so
    // in red and the check goes on.
    line = QStringLiteral("База данных не найдена!");
  }
  if (!line.startsWith(QStringLiteral("Версия "))) {
    L9->move(62, 172);
    QPalette red = L9->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    L9->setPalette(red);
  }
  setText(L9, line);

  CT->start();
  setWindowTitle(QStringLiteral("\u00A0Подготовка системы к работе..."));
  setText(NG1, QStringLiteral("Проверка базы данных"));
}

// ---------------------------------------------------------------------------------------------
// The check

void TfmDBProgress::CTTimer() {
  CT->stop();
  try {
    FindUpdatePackages();
    if (!wizardStarted_) {
      const std::string failure = LoadDatabase(db_, *this);
      loadFailed_ = !failure.empty() || !db_.Loaded();
    }
  } catch (const std::exception& error) {
    // LoadDatabase tells the failures it survives; anything else that escapes looking for
    // packages, launching the wizard or loading ends the check here, told in its own box. The
    // window closes all the same and the caller finds the database not loaded.
    loadFailed_ = !wizardStarted_;
    boxes_.Tell(cp("Ошибка при загрузке базы данных!\r\n") + errorText(error), MsgIcon::Error);
  }
  checked_ = true;
  close();
}

void TfmDBProgress::closeEvent(QCloseEvent* event) {
  if (!checked_) {
    event->ignore();
    return;
  }
  FormCloseQuery();
  QDialog::closeEvent(event);
}

void TfmDBProgress::reject() {
  if (checked_) QDialog::reject();
}

void TfmDBProgress::FormCloseQuery() {
  if (closing_) return;
  closing_ = true;
  // Nothing to update on a database that did not load: the update steps would work on
  // empty tables. The update stays pending for the next start.
  if (wizardStarted_ || loadFailed_) return;
  try {
    // A script that cannot be read, or commands that fail, are reported by the steps
    // themselves; the database as it stands opens. Only an error of the folder (a file that
    // cannot be written) gets here, with the tables possibly half-changed.
    ApplyUpdateScripts(db_, *this);
    MergeNewArchives(db_, *this);
  } catch (const std::exception& error) {
    updateFailed_ = true;
    // The next start-up check of this window loads the folder again from its files.
    db_.Unload();
    boxes_.Tell(cp("Ошибка при обновлении базы данных!\r\n") + errorText(error), MsgIcon::Error);
  }
}

// ---------------------------------------------------------------------------------------------
// Update packages and the wizard

std::filesystem::path TfmDBProgress::GetUpdateFolder() const { return lex::GetUpdateFolder(hostFolder_); }

void TfmDBProgress::FindUpdatePackages() {
  // Only a package still to install: the wizard keeps the last one it installed in the folder,
  // and handing over for it at every start would keep the module closed for good.
  if (HasPendingUpdatePackages(GetUpdateFolder(), settings::ReadInstalledUpdate())) StartUpdateWizard();
}

bool TfmDBProgress::IsUpdateWizardRunning() {
  return FindTopLevelWindow("TfmMain", cp("Мастер обновлений"));
}

void TfmDBProgress::StartUpdateWizard() {
  if (IsUpdateWizardRunning()) return;
  wizardStarted_ = true;
  // The wizard takes one argument, the folder its packages wait in; whether it started is
  // not checked: the module stays closed for this run either way.
  LaunchUpdateWizard(hostFolder_, GetUpdateFolder());
}

// ---------------------------------------------------------------------------------------------
// The progress surface

void TfmDBProgress::SetStage(std::string_view title) { setText(NG1, ui::toQString(title)); }

void TfmDBProgress::SetLabel(int number, std::string_view text) {
  if (QLabel* l = label(number)) setText(l, ui::toQString(text));
}

void TfmDBProgress::ShowGaugePanel(bool visible) { P2->setVisible(visible); }

void TfmDBProgress::SetGauge(int percent) { G1->setValue(std::clamp(percent, 0, 100)); }

void TfmDBProgress::ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace lex
