// The window QueldaDT offscreen: its layout, focus and keys, the three
// commands over a stand-in repair routine and file dialog, the password
// dialog over the real routine and small databases the engine makes, files
// dropped on the window, and the window while the routine runs.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "app/app_info.h"
#include "app/database_name.h"
#include "app/password_dialog.h"
#include "app/queldadt.h"
#include "jet/compact/compact.h"
#include "jet/create/create.h"
#include "jet/db/database.h"

namespace {

// The window with its controls in reach and its click handler observed.
class Probe : public QueldaDT {
 public:
  using QueldaDT::QueldaDT;

  QLabel* label() const { return Label1; }
  QLineEdit* text() const { return Text1; }
  // The index goes straight to the array, so it must be one the window has: the tests use 0 for
  // Repair, 1 for Exit and 2 for Browse, the same numbers T_Click gets.
  QPushButton* button(int index) const { return T[index]; }
  QFileDialog* dialog() const { return CD1; }

  // Notes the click before passing it on, because the real handler may sit in a modal dialog for a
  // long time and clicks arriving meanwhile must still land in the list in order.
  void T_Click(qint16 Index) override {
    clicks << Index;
    if (pass_on) QueldaDT::T_Click(Index);
  }

  QList<int> clicks;
  // False cuts the handler off after the note: keys() then sees which button a key reaches without
  // Exit closing the window or Repair and Browse starting.
  bool pass_on = true;
};

// Values copied out of a message box while it is up; the tests compare them after the box has
// closed.
struct SeenBox {
  QString title, text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  bool modal;
};

// Records every message box that comes up, in order, and presses its OK.
class BoxWatcher : public QObject {
 public:
  // Must exist before the action that brings up a box. The click that opens a modal box does not
  // return until the box is gone, so the test cannot dismiss it itself; the timer keeps firing
  // inside the box's own event loop and does it from there.
  BoxWatcher() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box->property("seen").toBool()) return;
      // The mark sits on the box itself, so a later tick cannot record the same box twice, while a
      // new box starts without it.
      box->setProperty("seen", true);
      seen.push_back(
          {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->isModal()});
      // Comes after the record is taken, since the click closes the box. The box must have an OK
      // button: button() gives null for one it lacks.
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(10);
  }
  std::vector<SeenBox> seen;

 private:
  QTimer timer_;
};

// Drops each ampersand, so "&Sfoglia" gives "Sfoglia", the text as it is drawn. A caption with a
// doubled "&&" would lose both.
QString Plain(QString caption) {
  return caption.remove(QLatin1Char('&'));
}

// The screen's logical dpi over 96: the layout below is given at 96 dpi.
qreal Scale() {
  // At 120 dpi this is 1.25. It needs the application object, so it cannot be used in a static
  // initialiser.
  return QApplication::primaryScreen()->logicalDotsPerInchX() / 96.0;
}

// Position and size are rounded each on their own, and the right and bottom edges follow from
// them. At 120 dpi the rectangle 80, 16, 377, 19 becomes 100, 20, 471, 24 (from 471.25 and 23.75).
QRect Scaled(const QRect& r) {
  const qreal f = Scale();
  return QRect(qRound(r.x() * f), qRound(r.y() * f), qRound(r.width() * f), qRound(r.height() * f));
}

// Waits until the window is active, because focusWidget() and access keys mean nothing before
// that. A failed QVERIFY here returns from this helper only: the failure is recorded, but the
// calling test goes on.
void ShowActive(QWidget& w) {
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

// dir/file, a small database in format ("jet4", "ace14") that the engine
// makes and then gives password: an ACE file is encrypted with it, a Jet 4
// one keeps it as Access's database password. "" when that fails.
QString MakeDatabase(const QString& dir, const char* format, const QString& file,
                     const QString& password) {
  // Works in two steps: the database is first made without a password under a "plain-" name, then
  // compacted into its final name, which is where the password is put on.
  const std::string plain = (dir + "/plain-" + file).toStdString();
  const std::string out = (dir + "/" + file).toStdString();
  // The format is spliced in as it stands, with no JSON escaping, so it must be a plain word such
  // as jet4.
  const std::string json = std::string(R"({"format": ")") + format + R"(", "tables": [
    {"name": "Clienti", "columns": [{"name": "ID", "type": "long"},
                                    {"name": "Nome", "type": "text", "size": 30}],
     "generate": 40, "seed": 3}]})";
  jet::Description d;
  if (!jet::ParseDescription(json, &d).ok() ||
      !jet::CreateDatabase(jet::Env::Default(), d, plain).ok())
    return QString();
  // Only the new password is set; none is given for the source, which has none.
  jet::CompactOptions options;
  options.protection.new_password = jet::SecretBytes::FromText(password.toStdString());
  const bool made = jet::CompactDatabase(jet::Env::Default(), plain, out, options).ok();
  // Removed whether or not the compaction worked. password() later lists the folder and expects
  // the one database in it, so a leftover here would make it fail.
  QFile::remove(QString::fromStdString(plain));
  return made ? QString::fromStdString(out) : QString();
}

// The engine's error number opening path with password ("": none); 0 when
// it opens.
int OpenError(const QString& path, const QString& password) {
  // The database object is local and so is destroyed on return; the caller gets only the code and
  // no open handle is left on the file.
  jet::OpenOptions options;
  options.password = jet::SecretBytes::FromText(password.toStdString());
  std::unique_ptr<jet::Database> db;
  return jet::Database::Open(jet::Env::Default(), path.toStdString(), options, &db).code();
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a user does in the password dialog once it is up.
struct PasswordAnswer {
  // While this is false the other fields hold only their defaults, so password() looks at them
  // only when the dialog was expected. It also serves as the latch that lets PasswordUser act
  // once.
  bool asked = false;
  QString title, prompt;
  bool masked = false, ok_is_default = false;
  QString ok_caption, cancel_caption;
};

// Answers the password dialog when it comes up: types typed and presses
// Enter (OK), or presses Escape (Annulla) when cancel.
class PasswordUser : public QObject {
 public:
  // Polls from a timer for the same reason as BoxWatcher: the dialog blocks the code that opened
  // it. The text is typed even when cancel is set, so the Annulla case shows that a correct
  // password already in the field is dropped.
  PasswordUser(QString typed, bool cancel) : typed_(std::move(typed)), cancel_(cancel) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* d = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
      // One answer per object. The flag goes up before any key is sent, so no later tick can type
      // into the dialog again, and a second dialog would be left unanswered.
      if (!d || !d->isVisible() || answer.asked) return;
      answer.asked = true;
      // The children are looked up by object name and used without a check, so the dialog has to
      // keep the names password, ok, cancel and prompt.
      auto* field = d->findChild<QLineEdit*>("password");
      auto* ok = d->findChild<QPushButton*>("ok");
      auto* cancel = d->findChild<QPushButton*>("cancel");
      // Everything is read before the keys are sent, because Enter or Escape closes the dialog.
      answer.title = d->windowTitle();
      answer.prompt = d->findChild<QLabel*>("prompt")->text();
      answer.masked = field->echoMode() == QLineEdit::Password;
      answer.ok_is_default = ok->isDefault();
      answer.ok_caption = ok->text();
      answer.cancel_caption = cancel->text();
      // Key by key, as typed (keyClicks takes ASCII only).
      for (QChar c : typed_) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, c, {});
      // The key goes to the field and not to a button: Enter reaches OK because OK is the default
      // button, and Escape rejects the dialog.
      QTest::keyClick(field, cancel_ ? Qt::Key_Escape : Qt::Key_Return);
    });
    timer_.start(10);
  }
  PasswordAnswer answer;

 private:
  QString typed_;
  bool cancel_;
  QTimer timer_;
};

// A drag of urls (and, as file managers give it, their text) onto target.
bool Drop(QWidget* target, const QList<QUrl>& urls, const QString& text = QString()) {
  // The data may live on the stack because sendEvent() delivers at once: both events are handled
  // before this function returns.
  QMimeData data;
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!text.isEmpty()) data.setText(text);
  const QPoint at = target->rect().center();
  // Has to come before the drop. Qt offers the enter event to the target and then to its parents
  // until one that takes drops accepts it, and sends the drop to that widget. This is how a file
  // let go over a button can still reach the window.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A refused enter ends the drag, as it does on a desktop, so false means that either step was
  // refused and the drop event may not have been sent at all.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

// Lets the icon travel through QTest::addColumn and QFETCH in the repair tests. It must stay at
// global scope and ahead of the first such use.
Q_DECLARE_METATYPE(QMessageBox::Icon)

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once, before the first test, so the application's own setup is done before
  // any window is built. The dpi is logged because the expected sizes depend on it.
  void initTestCase() {
    app_info::SetUp();
    qInfo("logical dpi %g", QApplication::primaryScreen()->logicalDotsPerInchX());
  }

  void window() {
    Probe w(nullptr, nullptr);
    QCOMPARE(w.windowTitle(), QString("Utility di riparazione database"));
    // The smallest and the largest size are both this one, so the window cannot be resized. At 120
    // dpi it is 688 by 130 (687.5 rounded up).
    const QSize client = Scaled(QRect(0, 0, 550, 104)).size();
    QCOMPARE(w.minimumSize(), client);
    QCOMPARE(w.maximumSize(), client);
    QCOMPARE(w.palette().color(QPalette::Window), QColor(192, 192, 255));
    QVERIFY(w.autoFillBackground());
    QList<QSize> sizes = w.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));
    QCOMPARE(QApplication::applicationName(), QString("Quelda"));
    QCOMPARE(QApplication::applicationVersion(), QString("1.00"));
  }

  // The rows are unscaled and layout() scales them; point sizes need no scaling, since points
  // follow the dpi by themselves. The numbers line up: Browse and Exit both end at x 537 (464 + 73
  // and 392 + 145), and the lower buttons end at y 97, inside the height of 104.
  void layout_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");  // at 96 dpi
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qreal>("points");  // 0: the default font
    QTest::newRow("Label1") << "Label1" << QRect(8, 16, 57, 25) << "Database" << 9.75;
    QTest::newRow("Text1") << "Text1" << QRect(80, 16, 377, 19) << "" << 0.0;
    QTest::newRow("T(2) Browse") << "T2" << QRect(464, 16, 73, 25) << "&Sfoglia" << 12.0;
    QTest::newRow("T(0) Repair") << "T0" << QRect(8, 48, 145, 49) << "&Ripara" << 12.0;
    QTest::newRow("T(1) Exit") << "T1" << QRect(392, 48, 145, 49) << "&Esci" << 12.0;
  }

  // Checks place, caption and font, then that the text fits. The fit is measured against room, the
  // part of the control left for text once the style has taken its frame and margins, which each
  // kind of control works out differently. Only the width and height of room count, not its
  // position.
  void layout() {
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(qreal, points);
    Probe w(nullptr, nullptr);
    QWidget* c = w.findChild<QWidget*>(control);
    QVERIFY(c);
    QCOMPARE(c->geometry(), Scaled(geometry));
    QRect room = c->contentsRect();
    if (auto* b = qobject_cast<QPushButton*>(c)) {
      QCOMPARE(b->text(), caption);
      QStyleOptionButton option;
      option.initFrom(b);
      option.text = b->text();
      room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      QCOMPARE(l->text(), caption);
    } else {
      auto* e = qobject_cast<QLineEdit*>(c);
      QCOMPARE(e->text(), caption);
      // QLineEdit's own initStyleOption() is protected, so the option is filled by hand. The style
      // takes the frame off on the strength of rect and lineWidth; with those left unset the room
      // would come out wrong.
      QStyleOptionFrame option;
      option.initFrom(e);
      option.rect = e->contentsRect();
      option.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
      room = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
    }
    if (points > 0) {
      const QString family = c->font().family();
      QVERIFY2(family == "Corbel" || family == "Carlito", qPrintable(family));
      QCOMPARE(QFontInfo(c->font()).family(), family);  // installed, not a stand-in
      QCOMPARE(c->font().pointSizeF(), points);
      QCOMPARE(c->font().weight(), QFont::Normal);
    } else {
      QCOMPARE(c->font(), QApplication::font());
    }
    // Nothing clipped: the caption, or a line of typed text, fits.
    QFontMetrics metrics(c->font());
    // The ampersand of an access key takes no width when drawn, so it is left out of the measure.
    // The empty name field is measured with a typical file name.
    const QString sample = caption.isEmpty() ? QString("Database.mdb") : Plain(caption);
    QVERIFY2(metrics.horizontalAdvance(sample) <= room.width(),
             qPrintable(
                 QString("%1 px in %2").arg(metrics.horizontalAdvance(sample)).arg(room.width())));
    QVERIFY2(metrics.height() <= room.height(),
             qPrintable(QString("%1 px in %2").arg(metrics.height()).arg(room.height())));
  }

  // Tab goes from Browse to Repair, Exit, the name field and back to Browse, so the four steps
  // cover the whole ring and its wrap; one step back from Browse then lands on the name field.
  // Each key goes to whatever holds the focus, so a wrong step fails where it happens.
  void focus_and_tab_order() {
    Probe w(nullptr, nullptr);
    ShowActive(w);
    QCOMPARE(QApplication::focusWidget(), w.button(2));
    const QList<QWidget*> forward = {w.button(0), w.button(1), w.text(), w.button(2)};
    for (QWidget* next : forward) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.text());
    QVERIFY(w.clicks.isEmpty());
  }

  // The expected clicks are a list of button indexes, so a row can also demand that nothing is
  // clicked. Key and modifiers are stored as int and cast back in keys().
  void keys_data() {
    QTest::addColumn<QString>("focus");  // the control holding the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("clicks");
    QTest::newRow("Alt+R") << "T2" << int(Qt::Key_R) << int(Qt::AltModifier) << QList<int>{0};
    QTest::newRow("Alt+E") << "T2" << int(Qt::Key_E) << int(Qt::AltModifier) << QList<int>{1};
    QTest::newRow("Alt+S") << "T2" << int(Qt::Key_S) << int(Qt::AltModifier) << QList<int>{2};
    QTest::newRow("Alt+R in the name field")
        << "Text1" << int(Qt::Key_R) << int(Qt::AltModifier) << QList<int>{0};
    QTest::newRow("Enter on Browse") << "T2" << int(Qt::Key_Return) << 0 << QList<int>{2};
    // The keypad's Enter is a key code of its own, apart from Return, and carries the keypad
    // modifier, so it needs its own row.
    QTest::newRow("keypad Enter on Browse")
        << "T2" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QList<int>{2};
    QTest::newRow("Space on Browse") << "T2" << int(Qt::Key_Space) << 0 << QList<int>{2};
    QTest::newRow("Enter on Exit") << "T1" << int(Qt::Key_Return) << 0 << QList<int>{1};
    // No default and no cancel button.
    QTest::newRow("Enter in the name field") << "Text1" << int(Qt::Key_Return) << 0 << QList<int>{};
    QTest::newRow("Escape") << "T2" << int(Qt::Key_Escape) << 0 << QList<int>{};
    QTest::newRow("R without Alt") << "T2" << int(Qt::Key_R) << 0 << QList<int>{};
  }

  void keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, clicks);
    Probe w(nullptr, nullptr);
    w.pass_on = false;
    ShowActive(w);
    QWidget* target = w.findChild<QWidget*>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Access keys click after a short press animation.
    QTest::qWait(250);
    // The whole list is compared, so a key that clicks twice fails as surely as one that clicks
    // the wrong button.
    QCOMPARE(w.clicks, clicks);
  }

  void browse_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("where");  // "program folder", "elsewhere" or "cancel"
    QTest::newRow("a file beside the program") << "typed.mdb"
                                               << "program folder";
    QTest::newRow("a file elsewhere") << "typed.mdb"
                                      << "elsewhere";
    QTest::newRow("cancel keeps typed text") << "typed.mdb"
                                             << "cancel";
    QTest::newRow("cancel keeps an empty field") << ""
                                                 << "cancel";
  }

  void browse() {
    QFETCH(QString, typed);
    QFETCH(QString, where);
    QTemporaryDir elsewhere;
    // The XXXXXX is replaced, and the file made, only by open(), so fileName() is of use only
    // after the check below. The file is deleted when the object goes.
    QTemporaryFile beside(QApplication::applicationDirPath() + "/browse_XXXXXX.mdb");
    QVERIFY(beside.open());
    const QString chosen =
        where == "program folder" ? beside.fileName() : elsewhere.filePath("Chosen Db.mdb");
    int runs = 0;
    auto run = [&](QFileDialog& d) {
      ++runs;
      [&] {
        QCOMPARE(d.windowTitle(), QString("Apri database"));
        QCOMPARE(d.directory().absolutePath(), QDir::currentPath());
        QCOMPARE(d.defaultSuffix(), QString("MDB"));
        QCOMPARE(d.nameFilters(), QStringList{"MS Access (*.mdb *.accdb)"});
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
      }();
      if (where == "cancel") return int(QDialog::Rejected);
      // The choice stays in the dialog object; the return value says only accepted or not.
      d.selectFile(chosen);
      return int(QDialog::Accepted);
    };
    Probe w(nullptr, run);
    ShowActive(w);
    QTest::keyClicks(w.text(), typed);
    QTest::keyClick(w.text(), Qt::Key_S, Qt::AltModifier);
    // An access key clicks its button a moment after the key press, so the run has to be waited
    // for.
    QTRY_COMPARE(runs, 1);
    QString expected = typed;
    if (where == "program folder") expected = QFileInfo(beside.fileName()).fileName();
    if (where == "elsewhere") expected = chosen;
    QCOMPARE(w.text()->text(), expected);
    QVERIFY(w.isVisible());
  }

  // The real dialog, shown modally, where a user types a name and presses Enter.
  void browse_real_dialog() {
    QTemporaryDir dir;
    // The file is really created, because the dialog accepts existing files only and would stay
    // open on any other name.
    const QString file = dir.filePath("picked.mdb");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    Probe w;
    ShowActive(w);
    bool was_modal = false;
    QTimer user;
    // Runs inside the dialog's event loop. The name fileNameEdit belongs to the widgets of Qt's
    // own file dialog; a native one has no such child, and the tick would find nothing to type in.
    connect(&user, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* edit = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (!edit || !d->isVisible()) return;
      // Stopped before the name goes in, so that it is entered once.
      user.stop();
      was_modal = d == w.dialog();
      edit->setText(file);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    user.start(10);
    // Returns only when the dialog has closed, so the results can be checked straight after.
    w.button(2)->click();
    QVERIFY(was_modal);
    QCOMPARE(w.text()->text(), file);
  }

  // The real dialog lists the .mdb and .accdb files of its folder, under
  // one entry, and no others; an .accdb picked there is what Repair gets.
  void browse_lists_accdb_beside_mdb() {
    QTemporaryDir dir;
    for (const char* name : {"a.mdb", "b.accdb", "C.MDB", "notes.txt", "d.accdb.bak"})
      QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
    // The dialog opens in the current folder, so the test moves there. The folder belongs to the
    // whole process and is put back before the first comparison that could leave the test early.
    const QString old_folder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QStringList listed, filters;
    Probe w;
    ShowActive(w);
    QElapsedTimer waited;
    waited.start();
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* model = d ? d->findChild<QFileSystemModel*>() : nullptr;
      auto* view = d ? d->findChild<QAbstractItemView*>("treeView") : nullptr;
      if (!model || !view || !d->isVisible()) return;
      const QModelIndex root = view->rootIndex();
      QStringList now;
      QModelIndex picked;
      for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex i = model->index(row, 0, root);
        // The model may keep files that do not match the filter and show them disabled, so only
        // enabled rows count as listed.
        if (!(model->flags(i) & Qt::ItemIsEnabled)) continue;
        now << model->fileName(i);
        if (model->fileName(i) == "b.accdb") picked = i;
      }
      now.sort();
      // The model reads the folder in the background and its rows arrive bit by bit. The tick
      // waits for three names, but after five seconds goes on with what there is, so that a
      // missing file fails the comparison and does not hang the test.
      if (now.size() < 3 && waited.elapsed() < 5000) return;  // still being read
      user.stop();
      listed = now;
      filters = d->nameFilters();
      // The dialog has to be closed on this path too, or the click that opened it would never
      // return.
      if (!picked.isValid()) return d->reject();
      // Picked in the list, as with the arrow keys and Enter.
      view->setCurrentIndex(picked);
      QTest::keyClick(view, Qt::Key_Return);
    });
    user.start(20);
    w.button(2)->click();
    QDir::setCurrent(old_folder);
    QCOMPARE(filters, QStringList{"MS Access (*.mdb *.accdb)"});
    // The sort is by character code, which puts capitals first: C.MDB comes before a.mdb.
    QCOMPARE(listed, (QStringList{"C.MDB", "a.mdb", "b.accdb"}));
    QCOMPARE(w.text()->text(), dir.filePath("b.accdb"));
  }

  // own_messages are boxes the routine puts up itself; outcome and icon belong to the window's
  // closing box. That box depends on the routine's result alone: in the last row two messages are
  // shown and the outcome is still success.
  void repair_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("own_messages");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("clean repair") << "Db1.mdb" << true << QStringList{} << "Ripristino effettuato!"
                                  << QMessageBox::NoIcon;
    QTest::newRow("failed repair")
        << "Db1.mdb" << false << QStringList{"Unable to compact and repair DB1.MDB 3356"}
        << "Ripristino NON effettuato!" << QMessageBox::Warning;
    QTest::newRow("empty name") << "" << false << QStringList{"Unable to compact and repair  3024"}
                                << "Ripristino NON effettuato!" << QMessageBox::Warning;
    QTest::newRow("errors passed over")
        << " sub/my db.mdb " << true << QStringList{"first", "second"} << "Ripristino effettuato!"
        << QMessageBox::NoIcon;
  }

  // Whatever the result, the window must call the routine once with the name exactly as typed,
  // outer spaces included, show the routine's messages in order, then the outcome, and close.
  void repair() {
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QStringList, own_messages);
    QFETCH(QString, outcome);
    QFETCH(QMessageBox::Icon, icon);
    QStringList names;
    // Only records and answers; the comparisons wait until the run is over, since the routine is
    // called off the window's thread.
    auto routine = [&](repair::Services& s, const std::string& n, const repair::Secret&) {
      names << QString::fromStdString(n);
      for (const QString& m : own_messages) s.MessageBox(m.toStdString(), 0, "Quelda");
      return result;
    };
    Probe w(routine, nullptr);
    ShowActive(w);
    w.text()->setText(name);
    BoxWatcher boxes;
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    // The window closes after the outcome box is dismissed, so its going out of sight marks the
    // end of the run.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(names, QStringList{name});
    // One more than the routine's own: the outcome box. The count is checked first so that the
    // indexing below stays in range.
    QCOMPARE(int(boxes.seen.size()), int(own_messages.size()) + 1);
    for (int i = 0; i < own_messages.size(); ++i) {
      QCOMPARE(boxes.seen[i].title, QString("Quelda"));
      QCOMPARE(boxes.seen[i].text, own_messages[i]);
    }
    const SeenBox& last = boxes.seen.back();
    QCOMPARE(last.title, QString("Ripristino database"));
    QCOMPARE(last.text, outcome);
    QCOMPARE(last.icon, icon);
    QCOMPARE(last.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(last.modal);
  }

  // An encrypted database through the real routine: the dialog asks for
  // the password; the right one repairs it, leaving both files encrypted
  // with it; a wrong one, or Annulla, gives the routine's 3031 and touches
  // nothing. A Jet 4 database password is not asked for.
  void password_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("password");  // the database's
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("repaired");
    const QString pw = QString::fromUtf8("pässwort 7");
    QTest::newRow("right password") << "ace14" << pw << pw << false << true << true;
    // The wrong password is the right one without its last two characters, so a match on the
    // beginning alone would show up.
    QTest::newRow("wrong password") << "ace14" << pw << "pässwort" << false << true << false;
    QTest::newRow("nothing typed") << "ace14" << pw << "" << false << true << false;
    QTest::newRow("Annulla") << "ace14" << pw << pw << true << true << false;
    QTest::newRow("Jet 4 password") << "jet4"
                                    << "segreta"
                                    << "" << false << false << true;
  }

  void password() {
    QFETCH(QString, format);
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    QFETCH(bool, asked);
    QFETCH(bool, repaired);
    QTemporaryDir dir;
    const QString file = format == "jet4" ? "Soci.mdb" : "Clienti.accdb";
    const QString db = MakeDatabase(dir.path(), format.toLatin1().constData(), file, password);
    QVERIFY(!db.isEmpty());
    const QString backup = dir.filePath("bck_" + file);
    const QByteArray before = Bytes(db);
    Probe w;
    ShowActive(w);
    w.text()->setText(db);
    // Both helpers poll side by side without getting in each other's way: each acts only when the
    // active dialog is of its own type.
    BoxWatcher boxes;
    PasswordUser user(typed, cancel);
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    // Longer than the default wait, because the real routine rebuilds a real database here.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);

    QCOMPARE(user.answer.asked, asked);
    if (asked) {
      QCOMPARE(user.answer.title, QString("Password necessaria"));
      QCOMPARE(user.answer.prompt, "Immettere la password del database " + file + ":");
      QVERIFY(user.answer.masked);
      QVERIFY(user.answer.ok_is_default);
      QCOMPARE(user.answer.ok_caption, QString("OK"));
      QCOMPARE(user.answer.cancel_caption, QString("Annulla"));
    }
    QStringList seen;
    // Joined into one list of strings, so a single comparison covers the number of boxes, their
    // order, titles and texts.
    for (const SeenBox& b : boxes.seen) seen << b.title + ": " + b.text;
    if (repaired) {
      QCOMPARE(seen, QStringList{"Ripristino database: Ripristino effettuato!"});
      for (const QString& f : {db, backup}) {
        QCOMPARE(OpenError(f, password), 0);
        // An ACE file stays encrypted; a Jet 4 one keeps its password, which
        // a reader given another must match.
        QCOMPARE(OpenError(f, format == "jet4" ? "altra" : ""), 3031);
      }
    } else {
      // The routine reports the whole path in capitals, so the expected text is built from the
      // path and not from the file name.
      QCOMPARE(seen, (QStringList{"Quelda: Unable to compact and repair " + db.toUpper() +
                                      " 3031 Not a valid password.",
                                  "Ripristino database: Ripristino NON effettuato!"}));
      QCOMPARE(Bytes(db), before);
      // Hidden files are listed too: neither a backup nor a working file may be left behind by a
      // refused repair.
      QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
    }
  }

  // The password typed reaches the routine as its UTF-8 bytes; after
  // Annulla, or for a database that needs none, it gets none.
  void password_reaches_the_routine() {
    QTemporaryDir dir;
    // Ten characters but thirteen bytes in UTF-8, where ü takes two and the euro sign three, so a
    // conversion through Latin-1 or a cut at the character count would be noticed.
    const QString pw = QString::fromUtf8("Zürich € 7");
    const QString db = MakeDatabase(dir.path(), "ace14", "x.accdb", pw);
    const QString plain = MakeDatabase(dir.path(), "ace14", "y.accdb", "");
    QVERIFY(!db.isEmpty() && !plain.isEmpty());
    struct Run {
      QString name;
      bool cancel;
      std::string expected;
    } runs[] = {{db, false, pw.toStdString()}, {db, true, ""}, {plain, false, ""}};
    for (const Run& r : runs) {
      // A start value no case expects, so a routine that was never called is not mistaken for one
      // that got no password.
      std::string received = "not called";
      Probe w(
          [&](repair::Services&, const std::string&, const repair::Secret& p) {
            received = std::string(p.text());
            return true;
          },
          nullptr);
      ShowActive(w);
      w.text()->setText(r.name);
      BoxWatcher boxes;
      PasswordUser user(pw, r.cancel);
      w.button(0)->click();
      QCOMPARE(received, r.expected);
      QCOMPARE(user.answer.asked, r.name == db);
    }
  }

  // While the routine runs (here, until it is let go) the window serves
  // its events (timers, paint) but takes no input: clicks, keys, access
  // keys, a dropped file and closing it do nothing. The routine runs off
  // the window's thread, and the busy pointer it sets shows.
  void busy_window_answers_but_takes_no_input() {
    // The two semaphores set the order: the routine releases started and then waits on let_go; the
    // user timer sees started, tries each kind of input while the routine is held, and only then
    // releases let_go. All attempts thus fall inside the run.
    QSemaphore started, let_go;
    bool off_thread = false;
    auto routine = [&](repair::Services& s, const std::string&, const repair::Secret&) {
      off_thread = QThread::currentThread() != QApplication::instance()->thread();
      // Asked for before started is released, so that the wait cursor can be there when the timer
      // looks. The value 0 at the end takes it off again.
      s.SetPointer(11);
      started.release();
      // Bounded, so that a window that cannot answer fails rather than hangs.
      const bool released = let_go.tryAcquire(1, 20000);
      s.MessageBox(released ? "let go" : "never let go", 0, "Quelda");
      s.SetPointer(0);
      return released;
    };
    QTemporaryDir dir;
    const QString dropped = dir.filePath("dropped.mdb");
    QVERIFY(QFile(dropped).open(QIODevice::WriteOnly));
    Probe w(routine, nullptr);
    ShowActive(w);
    w.text()->setText("busy.mdb");
    int paints = 0;
    QObject counter;
    // Counts paint events and returns false, so the window still gets them.
    struct PaintCounter : QObject {
      int* n;
      explicit PaintCounter(int* count) : n(count) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*n;
        return false;
      }
    } paint_counter(&paints);
    w.installEventFilter(&paint_counter);

    bool checked = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool close_refused = false, drop_refused = false;
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
      // Must not block: this runs on the window's thread, and waiting here would freeze the very
      // window under test. If the routine has not started, the next tick tries again.
      if (!started.tryAcquire()) return;
      user.stop();
      if (QApplication::overrideCursor()) cursor = QApplication::overrideCursor()->shape();
      QTest::mouseClick(w.button(1), Qt::LeftButton);   // Exit
      QTest::keyClick(w.button(2), Qt::Key_Space);      // Browse has the focus
      QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);  // Exit's access key
      QTest::keyClick(w.text(), Qt::Key_Tab);
      QTest::keyClicks(w.text(), "typed");
      drop_refused = !Drop(&w, {QUrl::fromLocalFile(dropped)});
      // Closes through the window system's path, as the title bar does, and returns false when the
      // window refuses.
      close_refused = !w.windowHandle()->close();
      // Zeroed just before the update, so earlier paints do not count. update() only asks for a
      // paint; the wait below runs the event loop in which it has to arrive.
      paints = 0;
      w.update();
      QTest::qWait(300);  // access keys click after a short animation
      checked = true;
      let_go.release();
    });
    user.start(10);
    BoxWatcher boxes;
    w.button(0)->click();  // returns once the outcome is dismissed

    QVERIFY(checked);
    QVERIFY(off_thread);
    QCOMPARE(cursor, Qt::WaitCursor);
    QVERIFY(drop_refused);
    QVERIFY(close_refused);
    QVERIFY(paints > 0);
    // Only the click that started the repair: the attempts on Exit and Browse never reached the
    // handler.
    QCOMPARE(w.clicks, QList<int>{0});
    QCOMPARE(w.text()->text(), QString("busy.mdb"));
    QStringList seen;
    for (const SeenBox& b : boxes.seen) seen << b.title + ": " + b.text;
    QCOMPARE(seen, (QStringList{"Quelda: let go", "Ripristino database: Ripristino effettuato!"}));
    QVERIFY(!w.isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // A file dragged from a file manager onto the window, or onto its name
  // field, fills the field as Browse does; anything else is refused and
  // leaves it. (A drag between programs is not driven under Xvfb, so the
  // drop is tested here.)
  void drop_data() {
    // Onto "window", "Text1" or "T0"; what: "file here", "file elsewhere",
    // "two files", "folder", "web" (an address) or "text".
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a file beside the program") << "window"
                                               << "file here" << true;
    QTest::newRow("a file elsewhere") << "window"
                                      << "file elsewhere" << true;
    QTest::newRow("onto the name field") << "Text1"
                                         << "file elsewhere" << true;
    QTest::newRow("onto a button") << "T0"
                                   << "file elsewhere" << true;
    QTest::newRow("two files") << "window"
                               << "two files" << false;
    QTest::newRow("a folder") << "window"
                              << "folder" << false;
    QTest::newRow("a web address") << "window"
                                   << "web" << false;
    QTest::newRow("text") << "window"
                          << "text" << false;
  }

  void drop() {
    QFETCH(QString, onto);
    QFETCH(QString, what);
    QFETCH(bool, accepted);
    QTemporaryDir elsewhere;
    // The space in the name must survive the way into a URL and back out to a path.
    const QString far = elsewhere.filePath("Archivio 2024.accdb");
    QVERIFY(QFile(far).open(QIODevice::WriteOnly));
    QTemporaryFile beside(QApplication::applicationDirPath() + "/drop_XXXXXX.mdb");
    QVERIFY(beside.open());
    QList<QUrl> urls;
    QString text;
    if (what == "file here") urls = {QUrl::fromLocalFile(beside.fileName())};
    if (what == "file elsewhere") urls = {QUrl::fromLocalFile(far)};
    if (what == "two files")
      urls = {QUrl::fromLocalFile(far), QUrl::fromLocalFile(beside.fileName())};
    if (what == "folder") urls = {QUrl::fromLocalFile(elsewhere.path())};
    if (what == "web") urls = {QUrl("https://example.org/db.mdb")};
    // A valid path, but as plain text and not as a file URL, so the window has to refuse it.
    if (what == "text") text = far;
    Probe w(nullptr, nullptr);
    ShowActive(w);
    w.text()->setText("typed.mdb");
    QWidget* target = onto == "window" ? static_cast<QWidget*>(&w) : w.findChild<QWidget*>(onto);
    // With a URL its text is sent along too. A line edit takes dropped text by itself, so on the
    // name field this shows that the path goes in and the URL's text does not.
    QCOMPARE(Drop(target, urls, urls.isEmpty() ? text : urls.first().toString()), accepted);
    QString expected = "typed.mdb";
    if (accepted) expected = what == "file here" ? QFileInfo(beside.fileName()).fileName() : far;
    QCOMPARE(w.text()->text(), expected);
    QVERIFY(w.clicks.isEmpty());
  }

  // `quelda FILE`: a full path goes into the field as it is; a relative name
  // is taken from the current folder.
  void command_line_names() {
    const QString program = QApplication::applicationDirPath();
    QTemporaryDir other;
    const QString old_folder = QDir::currentPath();
    // The result depends on the current folder as well as the argument. A relative name is joined
    // to that folder, and shown bare if that is the program's folder; a full path stays untouched,
    // even inside the program's folder or with ".." in it. An empty argument stays empty and does
    // not turn into the folder.
    struct Case {
      QString argument, folder, expected;
    } cases[] = {
        {"/data/Archivio Clienti.accdb", other.path(), "/data/Archivio Clienti.accdb"},
        {"/data/../x.MDB", other.path(), "/data/../x.MDB"},
        {program + "/db.mdb", other.path(), program + "/db.mdb"},
        {"db.mdb", other.path(), other.path() + "/db.mdb"},
        {"sub/db.mdb", other.path(), other.path() + "/sub/db.mdb"},
        {"db.mdb", program, "db.mdb"},
        {"", other.path(), ""},
    };
    for (const Case& c : cases) {
      QVERIFY(QDir::setCurrent(c.folder));
      const QString got = FieldNameForArgument(c.argument);
      // Put back before the comparison, which leaves the test when it fails.
      QDir::setCurrent(old_folder);
      QCOMPARE(got, c.expected);
    }
    Probe w(nullptr, nullptr);
    // The outer spaces stay: the name is set without trimming.
    w.SetDatabaseName(" given.mdb ");
    QCOMPARE(w.text()->text(), QString(" given.mdb "));
  }

  void exit_closes_at_once() {
    int repairs = 0, dialogs = 0;
    Probe w([&](repair::Services&, const std::string&,
                const repair::Secret&) { return ++repairs, true; },
            [&](QFileDialog&) { return ++dialogs, int(QDialog::Rejected); });
    ShowActive(w);
    BoxWatcher boxes;
    w.button(1)->click();
    QVERIFY(!w.isVisible());
    // None of the three counts can be negative, so a sum of 0 means each is 0.
    QCOMPARE(repairs + dialogs + int(boxes.seen.size()), 0);
  }

  void other_indexes_do_nothing() {
    int repairs = 0, dialogs = 0;
    Probe w([&](repair::Services&, const std::string&,
                const repair::Secret&) { return ++repairs, true; },
            [&](QFileDialog&) { return ++dialogs, int(QDialog::Rejected); });
    ShowActive(w);
    w.text()->setText("kept.mdb");
    // The values just outside the valid 0 to 2, and both ends of the qint16 range. They are passed
    // to the handler directly, since no button sends them.
    for (qint16 index : {qint16(3), qint16(-1), qint16(32767), qint16(-32768)}) w.T_Click(index);
    QVERIFY(w.isVisible());
    QCOMPARE(w.text()->text(), QString("kept.mdb"));
    QCOMPARE(repairs + dialogs, 0);
  }

  void window_manager_close_asks_nothing() {
    Probe w(nullptr, nullptr);
    ShowActive(w);
    BoxWatcher boxes;
    // The same call that the busy window refuses; with no routine running it must succeed.
    QVERIFY(w.windowHandle()->close());
    QVERIFY(!w.isVisible());
    QCOMPARE(int(boxes.seen.size()), 0);
    QVERIFY(w.testAttribute(Qt::WA_QuitOnClose));  // and so the program ends
    // Closing from outside does not pass through Exit's handler.
    QVERIFY(w.clicks.isEmpty());
  }
};

// Makes the application object the tests share and runs the private slots in the order they are
// declared, with each _data slot supplying the rows of its test. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
