// The reconciliation window: the user matches the unreconciled transactions
// of the current account against a paper statement. Ticking a row stores
// its _Reconciled at once (so ticks survive "Suspend" and come back at the
// next visit); the window keeps the ticked income and expenditure, takes the
// statement's closing balance and shows what is "Still to find". When that
// is nothing (within 0.004), "Reconcile" stamps every ticked row with today's
// date and stores the account's reconciled balance and date, all as one unit
// of work: a failure leaves no statement half reconciled.
//
// Invariants (CheckInvariants, after every change of a tick):
//  1. TickedIncome and TickedExpenditure are the sums of _Income and
//     _Expenditure over the listed rows whose _Reconciled is TRUE;
//  2. StillToFind = _Adjustor x (LastBalance - NewBalance)
//                   - (TickedExpenditure - TickedIncome).
#pragma once

#include <QString>

#include "app/kivtable.h"
#include "data/datasource.h"
#include "widgets/popupdialog.h"

class QLineEdit;

namespace fyn {

class TDataGrid;
class TEdit;
class TGlowButton;
class THtmlLabel;
struct TCellLook;

class TReconcileForm : public TPopupDialog {
 public:
  explicit TReconcileForm(QWidget* owner);
  ~TReconcileForm() override;

  // ---- Handlers
  // The listing (the account's unreconciled rows by date), the ticks of an
  // earlier visit with their totals, the title, captions and balances.
  void FormCreate();
  // A tick changed: its amounts join or leave the ticked totals.
  void Unreconciled_ReconciledChange();
  // "Uncheck all" (tag 0) and "Check all" (tag 1): every row whose tick
  // differs is changed and stored.
  void BulkReconcile(int tag);
  // "Reconcile": refused unless the statement balances; else stamps the
  // ticked rows and the account (one unit of work) and closes with mrOk.
  void AdjustmentClick();
  // "Suspend": closes; the ticks stay stored.
  void SuspendClick();
  // "Cancel": unticks the whole listing and closes.
  void CancelClick();
  // The statement balance: emptied on entry; only '-', '.' and digits may
  // be typed; on leaving, a number is taken (and shown), anything else
  // sends the focus back without a word.
  void nrBalanceEnter();
  void nrBalanceExit();
  void nrBalanceKeyPress(QChar ch, bool& accept);
  void TransactionListGetDisplText(int col, int row, QString& text);
  void TransactionListGetCellColor(int col, int row, TCellLook& look);
  void TransactionListCanSort(int col, bool& do_sort);

  // An amount in one of the three balance edits: red in parentheses when
  // below zero.
  void ShowAmount(QLineEdit* edit, double amount);
  void RecalcStillToFind();
  void RefreshTotals();

  // Describes the first broken invariant; empty when all hold.
  std::string VerifyInvariants();
  void CheckInvariants();

  // ---- State
  double LastBalance = 0, NewBalance = 0, TickedIncome = 0, TickedExpenditure = 0, StillToFind = 0;

  // ---- Parts
  TkivTable& Unreconciled() { return unreconciled_; }
  THtmlLabel* Title() const { return title_; }
  QLineEdit* lrBalance() const { return lr_balance_; }
  TEdit* nrBalance() const { return nr_balance_; }
  QLineEdit* Outstanding() const { return outstanding_; }
  TDataGrid* TransactionList() const { return grid_; }
  TGlowButton* UncheckAll() const { return uncheck_all_; }
  TGlowButton* CheckAll() const { return check_all_; }
  TGlowButton* Adjustment() const { return reconcile_; }
  TGlowButton* Suspend() const { return suspend_; }
  TGlowButton* Cancel() const { return cancel_; }

 private:
  // The ticked totals as the table holds them (after a failed unit).
  void LoadTickedTotals();
  bool Ticked() const;

  int64_t account_ = 0;
  int adjustor_ = 1;
  TkivTable unreconciled_;
  TDataSource ds_unreconciled_{&unreconciled_};
  THtmlLabel* title_;
  QLineEdit* lr_balance_;
  TEdit* nr_balance_;
  QLineEdit* outstanding_;
  TDataGrid* grid_;
  TGlowButton *uncheck_all_, *check_all_, *reconcile_, *suspend_, *cancel_;
};

}  // namespace fyn
