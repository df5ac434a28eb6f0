#include "app/queldadt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "app/caption_font.h"
#include "app/database_name.h"
#include "app/layout.h"
#include "app/password_dialog.h"
#include "platform/desktop.h"
#include "repair/db_util.h"

namespace {

constexpr qint16 kRepair = 0;
constexpr qint16 kExit = 1;
constexpr qint16 kBrowse = 2;

const char* const kCaptions[3] = {"&Ripara", "&Esci", "&Sfoglia"};

int RunModal(QFileDialog& dialog) {
  return dialog.exec();
}

// While installed on the application, input to one window and its
// controls goes nowhere; its other events (paint, expose, the window
// manager's) and other windows (the message boxes) are served as usual.
class InputBlock : public QObject {
 public:
  explicit InputBlock(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~InputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
        break;
      default:
        return false;
    }
    QWidget* target = qobject_cast<QWidget*>(watched);
    // isAncestorOf stops at windows: the message boxes stay out.
    return target && window_->isAncestorOf(target);
  }

 private:
  QWidget* window_;
};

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
  // A file dropped on the field fills it as one dropped on the window does,
  // rather than having its address inserted at the cursor.
  Text1->installEventFilter(this);
  setAcceptDrops(true);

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

void QueldaDT::SetDatabaseName(const QString& name) {
  Text1->setText(name);
}

bool QueldaDT::DbUtil(const QString& strDatabaseName) {
  if (!services_) services_ = platform::MakeDesktopServices(this);
  repair::Services& services = *services_;
  const std::string name = strDatabaseName.toStdString();
  bool result = false;
  RunAside([&] {
    // The password lives in this variable, in the services while the
    // routine runs, and in the engine's compactions; each copy is wiped
    // when let go.
    repair::Secret password;
    if (repair::NeedsPassword(services, name)) {
      QMetaObject::invokeMethod(
          this, [&] { password = AskPassword(strDatabaseName, this); },
          Qt::BlockingQueuedConnection);
    }
    result = repair_ ? repair_(services, name, password) : repair::DbUtil(services, name, password);
  });
  return result;
}

void QueldaDT::RunAside(const std::function<void()>& work) {
  busy_ = true;
  InputBlock block(this);
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
    const auto wake_the_loop_below = [] {};
    QMetaObject::invokeMethod(this, wake_the_loop_below, Qt::QueuedConnection);
  });
  // Served until the work has ended, also should the application be told
  // to quit meanwhile: the work may still wait on a message box.
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  busy_ = false;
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
  // Jet's .mdb files and ACE's .accdb ones, under one entry.
  CD1->setNameFilter(QStringLiteral("MS Access (*.mdb *.accdb)"));
  if (run_dialog_(*CD1) != QDialog::Accepted) return;  // a cancel keeps the field
  const QStringList chosen = CD1->selectedFiles();
  if (chosen.isEmpty()) return;
  Text1->setText(FieldNameForFile(chosen.first()));
}

void QueldaDT::closeEvent(QCloseEvent* event) {
  // Not while a repair runs: the program ends after its outcome.
  if (busy_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void QueldaDT::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void QueldaDT::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void QueldaDT::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  Text1->setText(FieldNameForFile(file));
}

bool QueldaDT::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text1) {
    // Drags of a file go to the window's handlers; others (text) to the
    // field's own.
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (DroppedFile(drag->mimeData()).isEmpty()) return false;
      if (type == QEvent::Drop)
        dropEvent(drag);
      else
        drag->acceptProposedAction();
      return true;
    }
    return false;
  }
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
