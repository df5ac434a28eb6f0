// The repair routine's services for the window: Qt message boxes parented
// to the window, Qt's application-wide override cursor, Qt's upper case,
// the executable's folder, the real file system and engine.
#pragma once

#include <memory>

#include "repair/services.h"

class QLineEdit;
class QWidget;

namespace platform {

// Message boxes: OK only; code 48 adds the warning icon. A CR LF in the
// text is shown as a line break. The routine may run on a thread of its
// own: its message boxes and the pointer are still set on the window's
// (the application's) thread, and a message box returns once the user has
// dismissed it there.
std::unique_ptr<repair::Services> MakeDesktopServices(QWidget* parent);

// The text typed into a masked field, as UTF-8 in wiped memory. The field
// is left empty, without undo history, and the copies of the text this
// reaches are overwritten; what Qt freed while the text was typed is
// beyond it.
repair::Secret TakeSecretText(QLineEdit* field);

}  // namespace platform
