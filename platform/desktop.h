// The repair routine's services for the window: Qt message boxes parented
// to the window, Qt's application-wide override cursor, Qt's upper case,
// the executable's folder, the real file system and engine.
#pragma once

#include <memory>

#include "repair/services.h"

class QWidget;

namespace platform {

// Message boxes: OK only; code 48 adds the warning icon. A CR LF in the
// text is shown as a line break.
std::unique_ptr<repair::Services> MakeDesktopServices(QWidget* parent);

}  // namespace platform
