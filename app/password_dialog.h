// PasswordDialog: asks for the password of a database that cannot be read
// without it, in the window's language and look (its background, its
// captions' typeface): the prompt naming the database, a masked field, OK
// (also Enter) and Annulla (also Escape and the close box).
#pragma once

#include <QDialog>
#include <QString>

#include "repair/services.h"

class QLabel;
class QLineEdit;
class QPushButton;

class PasswordDialog : public QDialog {
  Q_OBJECT

 public:
  // database: the name as the field holds it; the prompt shows its file
  // name.
  PasswordDialog(const QString& database, QWidget* parent = nullptr);

  // The password typed, as UTF-8 in wiped memory; the field is left empty.
  // Empty when nothing was typed.
  repair::Secret TakePassword();

 private:
  QLabel* prompt_;
  QLineEdit* field_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Shows the dialog modally over parent; the password typed when the user
// pressed OK, else an empty one.
repair::Secret AskPassword(const QString& database, QWidget* parent);
