// The window QueldaDT offscreen: its layout, focus and keys, and the three
// commands over a stand-in repair routine and file dialog.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include "app/app_info.h"
#include "app/queldadt.h"

namespace {

// The window with its controls in reach and its click handler observed.
class Probe : public QueldaDT {
 public:
  using QueldaDT::QueldaDT;

  QLabel* label() const { return Label1; }
  QLineEdit* text() const { return Text1; }
  QPushButton* button(int index) const { return T[index]; }
  QFileDialog* dialog() const { return CD1; }

  // Buttons reach the commands through this virtual handler, so the override sees a click before
  // the window acts on it. The index is stored first and stays recorded even when pass_on is false
  // and the window's own handler is not called.
  void T_Click(qint16 Index) override {
    clicks << Index;
    if (pass_on) QueldaDT::T_Click(Index);
  }

  QList<int> clicks;
  // keys() turns this off, so that Alt+E, for example, is recorded as 1 without closing the
  // window.
  bool pass_on = true;
};

// A copy of what a message box showed, taken while it is up. The box itself may be gone once its
// OK is pressed, so the checks read these values instead.
struct SeenBox {
  QString title, text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  bool modal;
};

// Records every message box that comes up, in order, and presses its OK.
class BoxWatcher : public QObject {
 public:
  BoxWatcher() {
    // A modal box blocks the test inside exec(), but timers still fire in the box's own event
    // loop. That is how the watcher can answer a box while the code under test waits for it.
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The property marks a box already handled, so a later tick that still finds it active does
      // not record it twice.
      if (!box || !box->isVisible() || box->property("seen").toBool()) return;
      box->setProperty("seen", true);
      // Copy before clicking: the click ends exec(), and a box made as a temporary is destroyed
      // right after.
      seen.push_back(
          {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->isModal()});
      // The box needs an OK button, since button() returns null for one it does not have.
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(10);
  }
  std::vector<SeenBox> seen;

 private:
  QTimer timer_;
};

// The caption as drawn, without its access key mark: "&Sfoglia" becomes "Sfoglia". Measuring the
// ampersand as well would make the text look wider than it is.
QString Plain(QString caption) {
  return caption.remove(QLatin1Char('&'));
}

// The screen's logical dpi over 96: the layout below is given at 96 dpi.
qreal Scale() {
  return QApplication::primaryScreen()->logicalDotsPerInchX() / 96.0;
}

// Position and size are rounded separately. At 120 dpi the factor is 1.25, so (8, 16, 57, 25)
// becomes (10, 20, 71, 31), with 71.25 and 31.25 rounded down.
QRect Scaled(const QRect& r) {
  const qreal f = Scale();
  return QRect(qRound(r.x() * f), qRound(r.y() * f), qRound(r.width() * f), qRound(r.height() * f));
}

// Key events and focus checks need an active window. A failed QVERIFY here returns from this
// helper alone: the test is marked as failed, but its caller runs on.
void ShowActive(QWidget& w) {
  w.show();
  w.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

// Lets repair_data() use the icon as a column type and repair() fetch it. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(QMessageBox::Icon)

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this slot once before the other tests, so the application is set up before the
  // first window is built.
  void initTestCase() {
    app_info::SetUp();
    qInfo("logical dpi %g", QApplication::primaryScreen()->logicalDotsPerInchX());
  }

  void window() {
    Probe w(nullptr, nullptr);
    QCOMPARE(w.windowTitle(), QString("Utility di riparazione database"));
    // Minimum and maximum are both compared with this one size, which means the window cannot be
    // resized. At 120 dpi it is 688 by 130, as 687.5 rounds up.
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

  // The first column is the object name that layout() looks up, so button T(2) must carry the name
  // "T2". Geometry is given unscaled and goes through Scaled() before the comparison.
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

  void layout() {
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(qreal, points);
    Probe w(nullptr, nullptr);
    QWidget* c = w.findChild<QWidget*>(control);
    QVERIFY(c);
    QCOMPARE(c->geometry(), Scaled(geometry));
    // The space left for text. A label keeps its contents rectangle, while for a button or a line
    // edit the style is asked for the smaller area inside its borders.
    QRect room = c->contentsRect();
    if (auto* b = qobject_cast<QPushButton*>(c)) {
      QCOMPARE(b->text(), caption);
      QStyleOptionButton option;
      // initFrom() copies what widgets have in common, such as rectangle, state and font metrics.
      // The caption belongs to buttons alone and is set by hand.
      option.initFrom(b);
      option.text = b->text();
      room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
    } else if (auto* l = qobject_cast<QLabel*>(c)) {
      QCOMPARE(l->text(), caption);
    } else {
      auto* e = qobject_cast<QLineEdit*>(c);
      QCOMPARE(e->text(), caption);
      QStyleOptionFrame option;
      option.initFrom(e);
      option.rect = e->contentsRect();
      // The frame's width is not part of what initFrom() fills in, and the style needs it to work
      // out the inner text area.
      option.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
      room = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
    }
    if (points > 0) {
      const QString family = c->font().family();
      QVERIFY2(family == "Corbel" || family == "Carlito", qPrintable(family));
      // font() tells what was asked for, QFontInfo what the system really matched. They differ
      // when the family is missing and another is substituted.
      QCOMPARE(QFontInfo(c->font()).family(), family);  // installed, not a stand-in
      QCOMPARE(c->font().pointSizeF(), points);
      QCOMPARE(c->font().weight(), QFont::Normal);
    } else {
      QCOMPARE(c->font(), QApplication::font());
    }
    // Nothing clipped: the caption, or a line of typed text, fits.
    QFontMetrics metrics(c->font());
    // Text1 starts out empty, so a typical file name stands for its contents. The other controls
    // are measured with their own captions.
    const QString sample = caption.isEmpty() ? QString("Database.mdb") : Plain(caption);
    QVERIFY2(metrics.horizontalAdvance(sample) <= room.width(),
             qPrintable(
                 QString("%1 px in %2").arg(metrics.horizontalAdvance(sample)).arg(room.width())));
    QVERIFY2(metrics.height() <= room.height(),
             qPrintable(QString("%1 px in %2").arg(metrics.height()).arg(room.height())));
  }

  // Focus starts on Browse and four Tabs go round the whole ring: Repair, Exit, the name field,
  // Browse again. One Backtab from there must lead back to the name field, and moving the focus
  // must not click anything.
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

  // The last column lists the indexes T_Click must receive, in order. An empty list means that the
  // key must press no button. Key and modifiers travel as plain ints and are cast back in keys().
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
    // This test is about which button a key reaches. Without the window's own handler no command
    // runs, so no dialog opens and Exit leaves the window up.
    w.pass_on = false;
    ShowActive(w);
    QWidget* target = w.findChild<QWidget*>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Access keys click after a short press animation.
    QTest::qWait(250);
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
    // The file has to lie in the program's folder, because for that case the window is expected to
    // show the bare name. It is deleted when the object goes out of scope.
    QTemporaryFile beside(QApplication::applicationDirPath() + "/browse_XXXXXX.mdb");
    // The XXXXXX part is replaced when the file is opened, so fileName() below depends on this
    // call.
    QVERIFY(beside.open());
    const QString chosen =
        where == "program folder" ? beside.fileName() : elsewhere.filePath("Chosen Db.mdb");
    int runs = 0;
    // Takes the place of running the dialog: it checks how the window prepared it, then selects a
    // file or reports a cancel. No dialog comes up, so the file named elsewhere need not exist.
    auto run = [&](QFileDialog& d) {
      ++runs;
      // QCOMPARE leaves its function with a plain return on failure, which does not compile in a
      // lambda returning int. The inner lambda returns nothing and gives it a place to do so.
      [&] {
        QCOMPARE(d.windowTitle(), QString("Apri database"));
        QCOMPARE(d.directory().absolutePath(), QDir::currentPath());
        QCOMPARE(d.defaultSuffix(), QString("MDB"));
        QCOMPARE(d.nameFilters(), QStringList{"MS Access (*.mdb)"});
        QCOMPARE(d.acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
      }();
      if (where == "cancel") return int(QDialog::Rejected);
      d.selectFile(chosen);
      return int(QDialog::Accepted);
    };
    Probe w(nullptr, run);
    ShowActive(w);
    QTest::keyClicks(w.text(), typed);
    QTest::keyClick(w.text(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(runs, 1);
    // Cancel must leave the typed text alone. A file beside the program shortens to its name
    // without the folder, and one elsewhere keeps its full path.
    QString expected = typed;
    if (where == "program folder") expected = QFileInfo(beside.fileName()).fileName();
    if (where == "elsewhere") expected = chosen;
    QCOMPARE(w.text()->text(), expected);
    QVERIFY(w.isVisible());
  }

  // The real dialog, shown modally, where a user types a name and presses Enter.
  void browse_real_dialog() {
    QTemporaryDir dir;
    const QString file = dir.filePath("picked.mdb");
    // Opening for writing creates the file, and the temporary QFile closes it at once. The dialog
    // accepts existing files only, so it must be there before the name is entered.
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    Probe w;
    ShowActive(w);
    bool was_modal = false;
    QTimer user;
    // The click further down does not return until the dialog closes, so the user's part must be
    // set up beforehand and run from a timer inside the dialog's event loop.
    connect(&user, &QTimer::timeout, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // This is the object name of the name field in Qt's own dialog. Until that dialog is up and
      // visible, the tick does nothing and the next one tries again.
      auto* edit = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (!edit || !d->isVisible()) return;
      // Stopped before typing, so that no further tick enters the name a second time.
      user.stop();
      was_modal = d == w.dialog();
      edit->setText(file);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    user.start(10);
    w.button(2)->click();
    QVERIFY(was_modal);
    QCOMPARE(w.text()->text(), file);
  }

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
    // The spaces around the name must reach the routine untouched. The messages do not decide the
    // outcome: the routine returns true, so success is reported in spite of them.
    QTest::newRow("errors passed over")
        << " sub/my db.mdb " << true << QStringList{"first", "second"} << "Ripristino effettuato!"
        << QMessageBox::NoIcon;
  }

  void repair() {
    QFETCH(QString, name);
    QFETCH(bool, result);
    QFETCH(QStringList, own_messages);
    QFETCH(QString, outcome);
    QFETCH(QMessageBox::Icon, icon);
    QStringList names;
    // Notes the name it was given, then shows its boxes one after another. Each exec() waits until
    // the BoxWatcher has pressed OK.
    auto routine = [&](const QString& n) {
      names << n;
      for (const QString& m : own_messages)
        QMessageBox(QMessageBox::NoIcon, "Quelda", m, QMessageBox::Ok).exec();
      return result;
    };
    Probe w(routine, nullptr);
    ShowActive(w);
    w.text()->setText(name);
    BoxWatcher boxes;
    QTest::keyClick(&w, Qt::Key_R, Qt::AltModifier);
    // The window closes after its last message, so its disappearance tells that the whole command
    // is over and the records are complete.
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(names, QStringList{name});
    // One more than the routine's own boxes, for the outcome. The failed repair shows two: its
    // error text and then the warning. This check also ensures that back() below has an element.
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

  void exit_closes_at_once() {
    int repairs = 0, dialogs = 0;
    // The comma operator counts the call and then yields the value the callback must return.
    Probe w([&](const QString&) { return ++repairs, true; },
            [&](QFileDialog&) { return ++dialogs, int(QDialog::Rejected); });
    ShowActive(w);
    BoxWatcher boxes;
    // click() runs the handler before it returns, without the delay of an access key, so the
    // result can be checked at once.
    w.button(1)->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(repairs + dialogs + int(boxes.seen.size()), 0);
  }

  void other_indexes_do_nothing() {
    int repairs = 0, dialogs = 0;
    Probe w([&](const QString&) { return ++repairs, true; },
            [&](QFileDialog&) { return ++dialogs, int(QDialog::Rejected); });
    ShowActive(w);
    w.text()->setText("kept.mdb");
    // The buttons have indexes 0 to 2. These calls bypass them to try the values just outside that
    // range and both ends of qint16, with the window's own handler running.
    for (qint16 index : {qint16(3), qint16(-1), qint16(32767), qint16(-32768)}) w.T_Click(index);
    QVERIFY(w.isVisible());
    QCOMPARE(w.text()->text(), QString("kept.mdb"));
    QCOMPARE(repairs + dialogs, 0);
  }

  void window_manager_close_asks_nothing() {
    Probe w(nullptr, nullptr);
    ShowActive(w);
    BoxWatcher boxes;
    // Closes through the native window, as a title bar button would, and not through Exit. The
    // handle exists once the window has been shown, and close() returns false if the window
    // refuses.
    QVERIFY(w.windowHandle()->close());
    QVERIFY(!w.isVisible());
    QCOMPARE(int(boxes.seen.size()), 0);
    QVERIFY(w.testAttribute(Qt::WA_QuitOnClose));  // and so the program ends
    QVERIFY(w.clicks.isEmpty());
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
