#include "platform/desktop.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "platform/posix_services.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

constexpr int kWarningIcon = 48;

// Runs f on the application's thread and returns when it has ended there.
template <typename F>
void OnWindowThread(F f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(f), Qt::BlockingQueuedConnection);
}

class DesktopServices : public PosixServices {
 public:
  explicit DesktopServices(QWidget* parent)
      : PosixServices(nullptr, ExecutableFolder), parent_(parent) {}

  repair::Error SetPointer(int code) override {
    OnWindowThread([code] {
      if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
      if (code == repair::kBusyPointer) {
        if (QGuiApplication::overrideCursor())
          QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        else
          QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      } else {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
      }
    });
    return repair::Error();
  }

  void MessageBox(const std::string& text, int code, const std::string& title) override {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    OnWindowThread([&] {
      QMessageBox box(code == kWarningIcon ? QMessageBox::Warning : QMessageBox::NoIcon,
                      QString::fromStdString(title), shown, QMessageBox::Ok, parent_.data());
      box.exec();
    });
  }

  std::string UpperCase(const std::string& text) override {
    // Qt's full case mapping can lengthen the text: "ß" becomes "SS".
    return QString::fromStdString(text).toUpper().toStdString();
  }

  // On stderr (the desktop session's log), not in a box: nothing to decide.
  void Note(const std::string& text) override {
    std::fprintf(stderr, "quelda: note: %s\n", text.c_str());
  }

 private:
  // Turns null when the window is destroyed, so a later box opens without a parent instead of
  // using a dangling pointer.
  QPointer<QWidget> parent_;
};

}  // namespace

std::unique_ptr<repair::Services> MakeDesktopServices(QWidget* parent) {
  return std::make_unique<DesktopServices>(parent);
}

repair::Secret TakeSecretText(QLineEdit* field) {
  QString text = field->text();
  // Setting the text drops the field's reference to it and its undo
  // history, which holds the typed characters one by one.
  field->setText(QString());
  QByteArray utf8 = text.toUtf8();
  repair::Secret secret(reinterpret_cast<const uint8_t*>(utf8.constData()),
                        static_cast<size_t>(utf8.size()));
  jet::WipeBytes(utf8.data(), static_cast<size_t>(utf8.size()));
  // Only when no one else shares it: the text is then the field's last copy.
  if (text.isDetached())
    jet::WipeBytes(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
  return secret;
}

}  // namespace platform
