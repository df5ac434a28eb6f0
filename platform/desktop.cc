#include "platform/desktop.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "platform/posix_services.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

constexpr int kWarningIcon = 48;

class DesktopServices : public PosixServices {
 public:
  explicit DesktopServices(QWidget* parent)
      : PosixServices(nullptr, ExecutableFolder), parent_(parent) {}

  repair::Error SetPointer(int code) override {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return repair::Error();
    if (code == repair::kBusyPointer) {
      if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
      else
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }
    return repair::Error();
  }

  void MessageBox(const std::string& text, int code, const std::string& title) override {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(code == kWarningIcon ? QMessageBox::Warning : QMessageBox::NoIcon,
                    QString::fromStdString(title), shown, QMessageBox::Ok, parent_.data());
    box.exec();
  }

  std::string UpperCase(const std::string& text) override {
    return QString::fromStdString(text).toUpper().toStdString();
  }

  // On stderr (the desktop session's log), not in a box: nothing to decide.
  void Note(const std::string& text) override {
    std::fprintf(stderr, "quelda: note: %s\n", text.c_str());
  }

 private:
  QPointer<QWidget> parent_;
};

}  // namespace

std::unique_ptr<repair::Services> MakeDesktopServices(QWidget* parent) {
  return std::make_unique<DesktopServices>(parent);
}

}  // namespace platform
