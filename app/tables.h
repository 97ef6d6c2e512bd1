// The data module: the engine, session and database components, the four
// tables with their field objects and data sources, the queries, and the
// bootstrap that brings the database into being on first start and opens
// the tables on every start. Every window reaches the data through `tbl`.
// The routines every window shares (totals, drop-down lists) live here too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "app/kivmisc.h"
#include "app/kivtable.h"
#include "components/zntcomps.h"
#include "data/datasource.h"
#include "rtl/stringlist.h"
#include "widgets/question.h"
#include "widgets/styler.h"

namespace fyn {

class THtmlLabel;

// The names other windows set on components of their own.
inline constexpr const char* kDatabaseName = "FynDB";
inline constexpr const char* kSessionName = "FynSession";

// The folder of the database: the home folder + "Info", without a trailing
// separator.
std::string DatabaseFolder();

// The engine settings the program runs with (everything but the two
// paths); the engine must be stopped.
void ConfigureEngine(znt::TZNTEngine& engine);
// The engine's configuration path (the home folder) and temporary path (the
// operating system's); the engine must be stopped.
void PointEngineAtHome(znt::TZNTEngine& engine);
// A local session named `name` that logs in as the program does; the session
// must be disconnected.
void ConfigureSession(znt::TZNTSession& session, std::string_view name);

// Leaves a query (GenQry) closed with empty SQL on the way in, on Reset and
// on the way out, whatever happens in between.
class TGenQryScope {
 public:
  explicit TGenQryScope(znt::TZNTQuery& query);
  ~TGenQryScope();
  TGenQryScope(const TGenQryScope&) = delete;
  TGenQryScope& operator=(const TGenQryScope&) = delete;
  void Reset();

 private:
  znt::TZNTQuery& q_;
};

// The data module. Owns its components for its whole life; destroying it
// closes the tables, disconnects the session and stops the engine.
//
// Invariants (CheckInvariants), after a successful bootstrap:
//  1. the engine is active and the session connected;
//  2. the four tables are open, Transactions in "DownDate" and Accounts in
//     "Type" order; SetupQuery, ConfigurationQuery and GenQry are closed;
//  3. GenQry holds no SQL between routines.
class Ttbl : public znt::TZNTComponentOwner {
 public:
  // Creates the components with the settings the program uses; nothing is
  // opened. Raises "An engine component already exists" when another data
  // module is alive.
  Ttbl();
  ~Ttbl();
  Ttbl(const Ttbl&) = delete;
  Ttbl& operator=(const Ttbl&) = delete;

  // The creation handler: the bootstrap. Points the engine at the home
  // folder and the temporary folder, activates it, makes the folder "Info",
  // connects the session, creates the database "FynDB" unless the
  // configuration knows it, creates each table whose bank holds statements
  // and that does not exist yet, and opens the tables. Raises the first
  // failure (as EZNTError or EDatabaseError) with the steps before it done.
  void DataModuleCreate();

  // Before-post handler of AnalysisCodes: the code in capitals (a to z).
  void AnalysisCodesBeforePost(TDataSet& ds);

  // ---- Shared routines on the current rows of Accounts and Transactions
  // Recomputes the current account's balance (income minus expenditure) and
  // unreconciled total (absolute amounts of unreconciled rows) with two SUM
  // queries; sets the balance date to today; posts Accounts when `post`,
  // else leaves it in edit mode.
  void RecomputeAccountTotals(bool post);
  // Adds the current transaction (just posted) to the current account's
  // balance and unreconciled total, dates the balance today and posts.
  void ApplyTransactionToAccount();
  // The items of the drop-downs: the fixed transaction types and those in
  // use (no two alike ignoring case); the names in use; the analysis codes.
  // Each clears `items` first; GenQry is left closed and empty.
  void FillTypeList(TStringList& items);
  void FillNameList(TStringList& items);
  void FillAnalysisList(TStringList& items);
  // The heading of a dialog about the current account: `title` on the
  // left, "Account:  " with the account's number and its name on the right.
  void ShowAccountHeading(THtmlLabel& label, const QString& title);

  // ---- Units of work
  // Runs `work` as one database transaction on FynDB: committed when `work`
  // returns. Every write of money that touches more than one row goes
  // through here, so a failure between two writes leaves every row as it
  // was. When `work` raises, the transaction is rolled back and the tables
  // show what they showed before the unit: a table that was browsing and
  // was left editing is cancelled; a table whose pending row (the user's
  // input) was posted inside the unit is put back into insert or edit mode
  // with the values it had; every browsing table re-reads its row. Then the
  // error is raised again. Inside another unit of work `work` simply runs:
  // the outer unit commits or rolls back.
  void RunAsUnit(const std::function<void()>& work);
  // Whether a unit of work is running.
  bool InUnit() const { return unit_depth_ > 0; }

  // Describes the first broken invariant; empty when all hold.
  std::string VerifyInvariants() const;
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants() const;

  // ---- Components, in declaration order
  znt::TZNTEngine fynEngine;
  znt::TZNTSession FynSession{this};
  znt::TZNTDatabase FynDB{this};
  TkivStringBank defAnalysisCodes, defAccounts, defTransactions, defRepeats;
  TkivTable Repeats, Transactions, Accounts, AnalysisCodes;
  znt::TZNTQuery SetupQuery, ConfigurationQuery;
  TDataSource dsAnalaysisCodes, dsAccounts, dsTransactions, dsRepeats;
  znt::TZNTQuery GenQry;
  // The style every dialog follows (the main window's "Sub Forms" themes
  // change it); Office 2003 Blue at start.
  TAppStyler AdvAppStyler1;
  // The task dialog behind ShowQuestion; it keeps the icon of its last use.
  TQuestionBox AskQuestion;

  // ---- Field objects, named table + column; owned by their tables
  TField *Accounts_ID, *Accounts_AccNo, *Accounts_Name, *Accounts_Type, *Accounts_Adjustor,
      *Accounts_Balance, *Accounts_BalanceDate, *Accounts_ReconciledDate,
      *Accounts_ReconciledBalance, *Accounts_UnReconciledTransactions, *Accounts_LastCheque;
  TField *Transactions_ID, *Transactions_fkAccounts, *Transactions_Type, *Transactions_Reference,
      *Transactions_Name, *Transactions_Date, *Transactions_Income, *Transactions_Expenditure,
      *Transactions_Reason, *Transactions_Analysis, *Transactions_Reconciled,
      *Transactions_ReconciledDate;
  TField *Repeats_ID, *Repeats_Type, *Repeats_fkAccounts, *Repeats_Reference, *Repeats_Name,
      *Repeats_Frequency, *Repeats_DateLastApplied, *Repeats_DateNextDue, *Repeats_Income,
      *Repeats_Expenditure, *Repeats_Reason, *Repeats_Analysis;
  TField* AnalysisCodes_ID;

 private:
  // What a table held when a unit of work began.
  struct TTableMark {
    TkivTable* table;
    TDataSetState state;
    std::vector<std::pair<TField*, TVariant>> values;  // of a pending row
  };
  std::vector<TTableMark> MarkTables();
  // After a rollback: the tables back to their marks (see RunAsUnit).
  void RestoreTables(const std::vector<TTableMark>& marks) noexcept;
  int unit_depth_ = 0;

  // Runs the table step for `table` with its bank's text.
  void TableStep(TkivTable& table, const std::string& text);
  // Fills `items` from the first column of `sql` run on GenQry; with
  // `unique`, an entry already present (ignoring case) is not added again.
  void FillList(TStringList& items, const char* sql, bool unique);
};

// The data module of the running program; null before CreateDataModule and
// after DestroyDataModule.
extern Ttbl* tbl;

// Creates the data module into `tbl` and runs its creation handler. A
// failure of the handler goes to `report` (the application's error box) and
// start-up carries on with the steps before it done; a failure to create
// the module itself leaves `tbl` null and is reported likewise.
void CreateDataModule(const std::function<void(const std::exception&)>& report);
// Destroys the data module (tables closed, session disconnected, engine
// stopped). Never raises.
void DestroyDataModule() noexcept;

// Copies the current row of `source` into a new row of `target`, field by
// field name: opens the target, and answers false (nothing inserted) when
// the two have different numbers of fields. A target field the source lacks
// cancels the insert and answers false, unless `skip_missing`. Read-only
// target fields (the identity) are left to the storage, which gives the new
// row its own value. On true the target is left inserting.
bool CopyRow(TDataSet& source, TDataSet& target, bool skip_missing);

// Today, from the program's one clock, as a date without time.
TDateTime Today();

// A balance line in `label`: "Balance: " and the money text of `amount`,
// right-aligned; a negative amount in red and in parentheses.
void ShowBalance(THtmlLabel& label, TMoney amount);

// The day a repeating transaction is next due after `day` (an engine day
// number), for the frequencies "ANNUAL", "DAILY", "MONTHLY" and "WEEKLY"
// (compared exactly); any other frequency steps one day. A day that would
// lie past the end of its month moves to the first of the next month.
// Raises std::out_of_range when the result would lie past the year 9999.
int32_t NextDueDate(std::string_view frequency, int32_t day);

}  // namespace fyn
