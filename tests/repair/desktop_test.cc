// The window's services (Qt, offscreen): message boxes, the override
// cursor, upper case and the program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <filesystem>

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
