// What the application says of itself: its name, version and icon.
#pragma once

#include <QString>

namespace app_info {

inline const QString kName = QStringLiteral("Quelda");
// Version 1.00; as four numbers 1.0.0.0, the project's version, which the
// Debian package carries.
inline const QString kVersion = QStringLiteral("1.00");
// The .desktop entry and the icon are installed under this name.
inline const QString kDesktopName = QStringLiteral("quelda");

// Sets the application's name, version, desktop entry and window icon.
// Needs the QApplication to exist.
void SetUp();

}  // namespace app_info
