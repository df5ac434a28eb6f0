#include "app/queldadt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

#include "app/caption_font.h"
#include "app/layout.h"
#include "platform/desktop.h"
#include "repair/db_util.h"
#include "repair/services.h"

namespace {

constexpr qint16 kRepair = 0;
constexpr qint16 kExit = 1;
constexpr qint16 kBrowse = 2;

const char* const kCaptions[3] = {"&Ripara", "&Esci", "&Sfoglia"};

int RunModal(QFileDialog& dialog) {
  return dialog.exec();
}

// The text Browse puts in the name field: the bare name when the file lies
// in the program folder (the repair routine reads names relative to it),
// else the full path, which the routine takes as it is.
QString NameForField(const QString& chosen) {
  QFileInfo file(chosen);
  QDir program_folder(QCoreApplication::applicationDirPath());
  if (QDir(file.absolutePath()).canonicalPath() == program_folder.canonicalPath())
    return file.fileName();
  return QDir::toNativeSeparators(file.absoluteFilePath());
}

}  // namespace

QueldaDT::QueldaDT(QWidget* parent) : QueldaDT(RepairRoutine(), DialogRunner(), parent) {}

QueldaDT::QueldaDT(RepairRoutine repair, DialogRunner run_dialog, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      repair_(std::move(repair)),
      run_dialog_(run_dialog ? std::move(run_dialog) : DialogRunner(RunModal)) {
  setWindowTitle(QStringLiteral("Utility di riparazione database"));
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(192, 192, 255));
  setPalette(background);
  setAutoFillBackground(true);

  const qreal dpi = logicalDpiX();
  setFixedSize(layout::ClientSize(dpi));

  // Created in tab order, which the focus chain then follows: Browse,
  // Repair, Exit, the name field. The label takes no focus.
  for (qint16 index : {kBrowse, kRepair, kExit}) {
    QPushButton* button = new QPushButton(QString::fromUtf8(kCaptions[index]), this);
    button->setObjectName(QStringLiteral("T%1").arg(index));
    button->setGeometry(layout::ToPixels(layout::kT[index], dpi));
    button->setFont(CaptionFont(layout::kButtonPoints));
    // Neither a default (Enter) nor a cancel (Escape) button: Enter acts on
    // the focused button only, through eventFilter.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [this, index] { T_Click(index); });
    T[index] = button;
  }

  Text1 = new QLineEdit(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setGeometry(layout::ToPixels(layout::kText1, dpi));

  Label1 = new QLabel(QStringLiteral("Database"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(layout::ToPixels(layout::kLabel1, dpi));
  Label1->setFont(CaptionFont(layout::kLabelPoints));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1->setFocusPolicy(Qt::NoFocus);

  setTabOrder(T[kBrowse], T[kRepair]);
  setTabOrder(T[kRepair], T[kExit]);
  setTabOrder(T[kExit], Text1);

  CD1 = new QFileDialog(this, QStringLiteral("Apri database"), QDir::currentPath());
  CD1->setObjectName(QStringLiteral("CD1"));
  CD1->setAcceptMode(QFileDialog::AcceptOpen);
  CD1->setFileMode(QFileDialog::ExistingFile);

  T[kBrowse]->setFocus();
}

QueldaDT::~QueldaDT() = default;

bool QueldaDT::DbUtil(const QString& strDatabaseName) {
  if (repair_) return repair_(strDatabaseName);
  if (!services_) services_ = platform::MakeDesktopServices(this);
  return repair::DbUtil(*services_, strDatabaseName.toStdString());
}

void QueldaDT::T_Click(qint16 Index) {
  switch (Index) {
    case kRepair:
      Repair();
      break;
    case kExit:
      close();
      break;
    case kBrowse:
      Browse();
      break;
    default:
      break;
  }
}

void QueldaDT::Repair() {
  const QString name = Text1->text();
  ShowOutcome(DbUtil(name));
  // The program ends after every repair, whatever its outcome.
  close();
}

void QueldaDT::ShowOutcome(bool repaired) {
  QMessageBox box(repaired ? QMessageBox::NoIcon : QMessageBox::Warning,
                  QStringLiteral("Ripristino database"),
                  repaired ? QStringLiteral("Ripristino effettuato!")
                           : QStringLiteral("Ripristino NON effettuato!"),
                  QMessageBox::Ok, this);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

void QueldaDT::Browse() {
  // The starting folder is a stored setting: every Browse starts there,
  // wherever the previous one ended.
  CD1->setDirectory(QDir::currentPath());
  CD1->setDefaultSuffix(QStringLiteral("MDB"));
  CD1->setNameFilter(QStringLiteral("MS Access (*.mdb)"));
  if (run_dialog_(*CD1) != QDialog::Accepted) return;  // a cancel keeps the field
  const QStringList chosen = CD1->selectedFiles();
  if (chosen.isEmpty()) return;
  Text1->setText(NameForField(chosen.first()));
}

bool QueldaDT::eventFilter(QObject* watched, QEvent* event) {
  // A focused button takes Enter as a click, as Space is.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier && !key->isAutoRepeat()) {
      for (QPushButton* button : T) {
        if (button == watched) {
          button->click();
          return true;
        }
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
