// The window's services (Qt, offscreen): message boxes, the override
// cursor, upper case and the program folder, also for a routine on a
// thread of its own; a masked field's text taken as a secret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/desktop.h"
#include "tests/common/test_util.h"

namespace repair_test {
namespace {

// What was read from a box, copied out because the box need not outlive the call. The title stays
// empty if no box was found, which the title check then reports.
struct Shown {
  QString title, text;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
};

// Shows the box and reads it back once it is up, then dismisses it.
Shown ShowBox(repair::Services& s, const std::string& text, int code) {
  Shown shown;
  // Must be queued before MessageBox is called: that call blocks in the box's own event loop, and
  // it is this loop that fires the timer.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = {box->windowTitle(), box->text(), box->standardButtons(), box->icon(),
             box->parentWidget()};
    // Ends the box's event loop, which lets the blocked MessageBox call return.
    box->accept();
  });
  s.MessageBox(text, code, "Quelda");
  return shown;
}

TEST(DesktopServicesTest, MessageBoxes) {
  QWidget window;
  std::unique_ptr<repair::Services> s = platform::MakeDesktopServices(&window);

  // The "\r\n" of the message is expected as a single "\n" in the box.
  Shown plain = ShowBox(*s, "Unable to compact and repair X\r\nDatabase already open X", 0);
  EXPECT_EQ(plain.title, "Quelda");
  EXPECT_EQ(plain.text, "Unable to compact and repair X\nDatabase already open X");
  EXPECT_EQ(plain.buttons, QMessageBox::Ok);
  EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
  EXPECT_EQ(plain.parent, &window);

  EXPECT_EQ(ShowBox(*s, "x", 48).icon, QMessageBox::Warning);
}

TEST(DesktopServicesTest, PointerUpperCaseAndFolder) {
  std::unique_ptr<repair::Services> s = platform::MakeDesktopServices(nullptr);
  // Qt stacks override cursors and each needs its own restore. Setting the busy pointer twice must
  // therefore push only one, or a single SetPointer(0) would leave a wait cursor behind.
  EXPECT_FALSE(s->SetPointer(11).failed());
  EXPECT_FALSE(s->SetPointer(11).failed());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_FALSE(s->SetPointer(0).failed());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one restore ends the busy pointer";

  // Accented and Greek letters take several bytes in UTF-8, so upper-casing byte by byte would
  // fail here.
  EXPECT_EQ(s->UpperCase("perché αβ"), "PERCHÉ ΑΒ");

  std::string folder;
  ASSERT_FALSE(s->ProgramFolder(&folder).failed());
  // Both sides are resolved, so symbolic links in either path do not matter.
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(quelda_test::BinDir()));
}

// A routine on another thread: each box is shown on the application's
// thread, modal, and the call returns only once it is dismissed; the
// pointer is set there too.
TEST(DesktopServicesTest, BoxesAndPointerFromAnotherThread) {
  QWidget window;
  std::unique_ptr<repair::Services> s = platform::MakeDesktopServices(&window);
  struct Seen {
    QString text;
    bool on_app_thread, modal;
  };
  std::vector<Seen> seen;
  std::vector<std::string> returned;
  std::mutex returned_lock;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("seen").toBool()) return;
    box->setProperty("seen", true);
    seen.push_back(
        {box->text(), box->thread() == QApplication::instance()->thread(), box->isModal()});
    {
      std::lock_guard<std::mutex> l(returned_lock);
      returned.push_back("shown " + box->text().toStdString());
    }
    box->accept();
  });
  user.start(10);
  std::atomic<bool> done = false;
  Qt::CursorShape busy = Qt::ArrowCursor;
  std::thread routine([&] {
    s->SetPointer(11);
    busy = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : busy;
    for (const char* text : {"first", "second"}) {
      s->MessageBox(text, 0, "Quelda");
      std::lock_guard<std::mutex> l(returned_lock);
      returned.push_back(std::string("returned ") + text);
    }
    s->SetPointer(0);
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  routine.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "first");
  EXPECT_EQ(seen[1].text, "second");
  for (const Seen& b : seen) EXPECT_TRUE(b.on_app_thread && b.modal);
  EXPECT_EQ(returned, (std::vector<std::string>{"shown first", "returned first", "shown second",
                                                "returned second"}));
  EXPECT_EQ(busy, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// What was typed comes out as UTF-8; the field is left empty, with nothing
// to undo.
TEST(DesktopServicesTest, TakeSecretTextEmptiesTheField) {
  QLineEdit field;
  field.setEchoMode(QLineEdit::Password);
  field.insert(QString::fromUtf8("Zürich"));
  field.insert(QString::fromUtf8(" € 7"));
  repair::Secret secret = platform::TakeSecretText(&field);
  EXPECT_EQ(secret.text(), "Zürich € 7");
  EXPECT_TRUE(field.text().isEmpty());
  EXPECT_FALSE(field.isUndoAvailable());
  EXPECT_TRUE(platform::TakeSecretText(&field).empty());
}

}  // namespace
}  // namespace repair_test

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it has to be set before.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before any test creates a widget, which is why this program has its own main.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
