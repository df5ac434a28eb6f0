// QueldaDT: the program's only window. A name field, three command buttons
// forming the array T (0 Repair, 1 Exit, 2 Browse) served by one click
// handler, and the Open dialog CD1. The program runs as long as it is open.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace repair {
class Services;
}

class QueldaDT : public QWidget {
  Q_OBJECT

 public:
  // Stands in for the repair routine: given the database name, returns
  // whether the repair reached its end.
  using RepairRoutine = std::function<bool(const QString&)>;
  // Shows the file dialog modally; returns QDialog::Accepted or Rejected.
  using DialogRunner = std::function<int(QFileDialog&)>;

  // The window over the real repair routine and the real dialog.
  explicit QueldaDT(QWidget* parent = nullptr);
  // The same window with either part replaced; an empty function keeps the
  // real one.
  QueldaDT(RepairRoutine repair, DialogRunner run_dialog, QWidget* parent = nullptr);
  ~QueldaDT() override;

  // Compacts and repairs the database strDatabaseName, a name relative to
  // the program folder; shows the routine's own error messages. True when
  // the repair sequence reached its end.
  bool DbUtil(const QString& strDatabaseName);

 protected:
  // The one click handler of T, told the index of the pressed button.
  // Any index other than 0, 1 and 2 does nothing.
  virtual void T_Click(qint16 Index);

  bool eventFilter(QObject* watched, QEvent* event) override;

  QLabel* Label1;
  QLineEdit* Text1;
  std::array<QPushButton*, 3> T;
  QFileDialog* CD1;

 private:
  void Repair();
  void Browse();
  void ShowOutcome(bool repaired);

  RepairRoutine repair_;
  DialogRunner run_dialog_;
  // Created on the first repair and kept until the window goes, so the
  // engine lives for the rest of the program.
  std::unique_ptr<repair::Services> services_;
};
