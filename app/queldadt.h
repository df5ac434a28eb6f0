// QueldaDT: the program's only window. A name field, three command buttons
// forming the array T (0 Repair, 1 Exit, 2 Browse) served by one click
// handler, and the Open dialog CD1. The program runs as long as it is open.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "repair/services.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class QueldaDT : public QWidget {
  Q_OBJECT

 public:
  // Stands in for the repair routine: given the window's services (its
  // message boxes and pointer), the database name and its password (empty:
  // none), returns whether the repair reached its end. Called, as the
  // routine is, on a thread of its own.
  using RepairRoutine =
      std::function<bool(repair::Services&, const std::string&, const repair::Secret&)>;
  // Shows the file dialog modally; returns QDialog::Accepted or Rejected.
  using DialogRunner = std::function<int(QFileDialog&)>;

  // The window over the real repair routine and the real dialog.
  explicit QueldaDT(QWidget* parent = nullptr);
  // The same window with either part replaced; an empty function keeps the
  // real one.
  QueldaDT(RepairRoutine repair, DialogRunner run_dialog, QWidget* parent = nullptr);
  ~QueldaDT() override;

  // Puts name in the name field, as typing it would: the database named on
  // the command line.
  void SetDatabaseName(const QString& name);

  // Compacts and repairs the database strDatabaseName, a name relative to
  // the program folder; shows the routine's own error messages. When the
  // database cannot be read without its password, asks for it first. True
  // when the repair sequence reached its end.
  //
  // The routine runs on a thread of its own, its message boxes shown by the
  // window, modal, one after the other. Until it returns the window
  // repaints and answers the desktop, but takes no input: clicks, keys,
  // drops and closing it do nothing.
  bool DbUtil(const QString& strDatabaseName);

 protected:
  // The one click handler of T, told the index of the pressed button.
  // Any index other than 0, 1 and 2 does nothing.
  virtual void T_Click(qint16 Index);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // A database file dragged from a file manager onto the window (the name
  // field included) fills the name field, as Browse does.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  QLabel* Label1;
  QLineEdit* Text1;
  std::array<QPushButton*, 3> T;
  QFileDialog* CD1;

 private:
  void Repair();
  void Browse();
  void ShowOutcome(bool repaired);
  // Runs work on a thread of its own, serving the window's events (but for
  // input to it) until work has ended.
  void RunAside(const std::function<void()>& work);

  RepairRoutine repair_;
  DialogRunner run_dialog_;
  // Created on the first repair and kept until the window goes, so the
  // engine lives for the rest of the program.
  std::unique_ptr<repair::Services> services_;
  bool busy_ = false;
};
