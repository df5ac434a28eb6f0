/*
 * Asks for a database's password in a fixed-size modal dialog and hands it over as a
 * repair::Secret. The constructor lays out the controls; AskPassword runs the dialog, then empties
 * the field through TakePassword before the dialog is destroyed. QueldaDT::DbUtil has this done on
 * the window's thread while its worker thread waits for the answer.
 */
#include "app/password_dialog.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "app/caption_font.h"
#include "app/layout.h"
#include "platform/desktop.h"

namespace {

// Where the dialog's controls stand, in twips as the window's do.
constexpr int kClientWidth = 5400;
constexpr int kClientHeight = 1440;
// Prompt and field run from 120 to 5280, and Cancel ends there too (4185 + 1095), leaving 120 at
// either side.
constexpr layout::Twips kPrompt{120, 120, 5160, 375};
constexpr layout::Twips kField{120, 540, 5160, 285};
constexpr layout::Twips kOk{2985, 960, 1095, 375};
constexpr layout::Twips kCancel{4185, 960, 1095, 375};

// Office takes passwords of up to 255 characters.
constexpr int kMaxPassword = 255;

}  // namespace

PasswordDialog::PasswordDialog(const QString& database, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowTitle(QStringLiteral("Password necessaria"));
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(192, 192, 255));
  setPalette(background);
  setAutoFillBackground(true);
  const qreal dpi = logicalDpiX();
  setFixedSize(layout::ToPixels(kClientWidth, dpi), layout::ToPixels(kClientHeight, dpi));

  prompt_ = new QLabel(this);
  prompt_->setObjectName(QStringLiteral("prompt"));
  prompt_->setGeometry(layout::ToPixels(kPrompt, dpi));
  prompt_->setFont(CaptionFont(layout::kLabelPoints));
  prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QString file = QFileInfo(database).fileName();
  // A path ending in a slash has no file name.
  if (file.isEmpty()) file = database;
  const QString before = QStringLiteral("Immettere la password del database ");
  QFontMetrics metrics(prompt_->font());
  // Measured in the prompt's own font, so setFont has to come first; the fixed words and the colon
  // keep their width and only the name is shortened.
  const int room = prompt_->width() - metrics.horizontalAdvance(before + QStringLiteral(":"));
  prompt_->setText(before + metrics.elidedText(file, Qt::ElideMiddle, room) + QStringLiteral(":"));

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("password"));
  field_->setGeometry(layout::ToPixels(kField, dpi));
  field_->setEchoMode(QLineEdit::Password);
  field_->setMaxLength(kMaxPassword);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("ok"));
  ok_->setGeometry(layout::ToPixels(kOk, dpi));
  ok_->setFont(CaptionFont(layout::kButtonPoints));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Annulla"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setGeometry(layout::ToPixels(kCancel, dpi));
  cancel_->setFont(CaptionFont(layout::kButtonPoints));
  // An auto-default button takes over Enter while it has the focus; with this off, Enter still
  // means OK when Cancel is focused.
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(field_, ok_);
  setTabOrder(ok_, cancel_);
  field_->setFocus();
}

repair::Secret PasswordDialog::TakePassword() {
  return platform::TakeSecretText(field_);
}

repair::Secret AskPassword(const QString& database, QWidget* parent) {
  PasswordDialog dialog(database, parent);
  dialog.setWindowModality(Qt::ApplicationModal);
  const bool given = dialog.exec() == QDialog::Accepted;
  // Taken after a cancel too, so the typed text leaves the field before the dialog goes; the
  // caller then gets an empty Secret, as for OK with nothing typed.
  repair::Secret password = dialog.TakePassword();
  return given ? std::move(password) : repair::Secret();
}
