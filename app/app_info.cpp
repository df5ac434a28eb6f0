/*
 * Passes the header's constants to QApplication's static setters; windows without an icon of their
 * own take this one.
 */
#include "app/app_info.h"

#include <QApplication>

#include "app/app_icon.h"

namespace app_info {

void SetUp() {
  QApplication::setApplicationName(kName);
  QApplication::setApplicationVersion(kVersion);
  QApplication::setDesktopFileName(kDesktopName);
  QApplication::setWindowIcon(AppIcon());
}

}  // namespace app_info
