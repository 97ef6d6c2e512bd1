/*
 * Builds and drives the program's single data module: engine, session, database, the four tables
 * with their fields, and helper queries. CreateDataModule constructs a Ttbl, publishes it through
 * the global tbl pointer, then runs DataModuleCreate. That step activates the engine, registers
 * the database if the configuration lacks it, and creates each missing table from its definition
 * text before opening it. The shared routines keep account totals in step with transactions, fill
 * pick lists through GenQry, and run work in one transaction that puts edited rows back on
 * failure. GenQry is borrowed through TGenQryScope so that it is closed and empty between uses.
 */
#include "app/tables.h"

#include <cassert>
#include <stdexcept>

#include "app/fynfuncs.h"
#include "app/tabledefs.h"
#include "base/zntdatetime.h"
#include "base/zntenv.h"
#include "data/dberror.h"
#include "rtl/apppaths.h"
#include "rtl/sysutils.h"
#include "sql/zntexpr.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/qtext.h"

namespace fyn {

// Non-owning view of the module held by Holder(). It is null before CreateDataModule and after
// DestroyDataModule.
Ttbl* tbl = nullptr;

namespace {

// The only owner of the module; a function-local static, so it is built on first use.
std::unique_ptr<Ttbl>& Holder() {
  static std::unique_ptr<Ttbl> holder;
  return holder;
}

// Negates the scaled integer, so the scale itself is untouched.
TMoney Abs(TMoney m) { return m.scaled < 0 ? TMoney{-m.scaled} : m; }

}  // namespace

// The current day with a zero time part.
TDateTime Today() { return TDateTime{znt::TZNTClock::Today(), 0}; }

// Leaves the target in Insert state without posting, so the caller posts or cancels. It answers
// false without inserting when the field counts differ. A target field with no same-named source
// field is skipped when skip_missing is set. Otherwise the insert is cancelled and false returned.
bool CopyRow(TDataSet& source, TDataSet& target, bool skip_missing) {
  target.Open();
  if (source.FieldCount() != target.FieldCount()) return false;
  target.Insert();
  for (int i = 0; i < target.FieldCount(); ++i) {
    TField& to = target.Fields(i);
    if (to.Kind() != TFieldKind::Data) continue;
    const TField* from = source.FindField(to.FieldName());
    if (!from) {
      if (skip_missing) continue;
      target.Cancel();
      return false;
    }
    // The identity of the copy is the storage's to give.
    if (to.ReadOnly() || to.DataType() == TFieldType::AutoInc) continue;
    // An empty source still yields a row, with every copied field set to NULL.
    to.SetValue(source.IsEmpty() ? TVariant{} : from->Value());
  }
  return true;
}

// Closing and clearing on both construction and destruction means GenQry holds no SQL between
// uses, as VerifyInvariants requires.
TGenQryScope::TGenQryScope(znt::TZNTQuery& query) : q_(query) { Reset(); }

TGenQryScope::~TGenQryScope() {
  try {
    Reset();
  } catch (...) {
    // A failing close handler cannot replace the error in flight.
  }
}

// Also called mid-scope to run a second statement on the same query, as RecomputeAccountTotals
// does.
void TGenQryScope::Reset() {
  q_.Close();
  q_.SQL().Clear();
}

std::string DatabaseFolder() { return AppHome() + "Info"; }

// ---------------------------------------------------------------------------
// Components

void ConfigureEngine(znt::TZNTEngine& engine) {
  // The configuration name and extension together give "ZNTConfig.ZNTCfg", the file the report
  // command looks for in the home folder.
  engine.SetEngineType(znt::TZNTEngineType::Client);
  engine.SetSignature("rbz_aewwrecdk");
  engine.SetEncryptionPassword("mirthwandle");
  engine.SetLargeFileSupport(true);
  engine.SetConfigName("ZNTConfig");
  engine.SetConfigExtension(".ZNTCfg");
  engine.SetLockExtension(".ZNTLck");
  engine.SetLogExtension(".ZNTLog");
  engine.SetMaxLogFileSize(1048576);
  engine.SetLogCategories(znt::kZNTLogAllCategories);
  engine.SetCatalogName("ZNTDatabase");
  engine.SetCatalogExtension(".ZNTCat");
  engine.SetBackupExtension(".ZNTBkp");
  engine.SetUpdateExtension(".ZNTUpd");
  engine.SetTableExtension(".ZNTTbl");
  engine.SetTableIndexExtension(".ZNTIdx");
  engine.SetTableBlobExtension(".ZNTBlb");
  engine.SetTablePublishExtension(".ZNTPbl");
  engine.SetUseLocalSessionEngineSettings(false);
}

void ConfigureSession(znt::TZNTSession& session, std::string_view name) {
  session.SetName(name);
  session.SetSessionName(name);
  session.SetSessionType(znt::TZNTSessionType::Local);
  // The session is local and logs in with fixed credentials.
  session.SetLoginUser("Administrator");
  session.SetLoginPassword("Quexpinado");
  session.SetProgressTimeInterval(100);
}

void PointEngineAtHome(znt::TZNTEngine& engine) {
  // Must run before the engine is activated; DataModuleCreate calls it first.
  engine.SetConfigPath(AppHome());
  engine.SetTempTablesPath(znt::TZNTEnvironment::TempPath());
}

// Only wires components and declares fields; nothing is opened here. Opening is left to
// DataModuleCreate.
Ttbl::Ttbl() {
  ConfigureEngine(fynEngine);
  ConfigureSession(FynSession, kSessionName);

  FynDB.SetDatabaseName(kDatabaseName);
  FynDB.SetDatabase(kDatabaseName);
  FynDB.SetSessionName(kSessionName);

  defAnalysisCodes.SetItems(DefAnalysisCodesLines());
  defAccounts.SetItems(DefAccountsLines());
  defTransactions.SetItems(DefTransactionsLines());
  defRepeats.SetItems(DefRepeatsLines());

  struct {
    TkivTable& table;
    const char* name;
    const char* index;
  } tables[] = {{Repeats, "Repeats", ""},
                {Transactions, "Transactions", "DownDate"},
                {Accounts, "Accounts", "Type"},
                {AnalysisCodes, "AnalysisCodes", ""}};
  // Transactions is opened in DownDate order and Accounts in Type order, the two orders
  // VerifyInvariants checks. The other tables use an empty index name.
  for (auto& t : tables) {
    t.table.SetDatabaseName(kDatabaseName);
    t.table.SetSessionName(kSessionName);
    t.table.SetTableName(t.name);
    t.table.SetIndexName(t.index);
  }
  // Upper-cases each analysis code as its row is posted.
  AnalysisCodes.BeforePost = [this](TDataSet& ds) { AnalysisCodesBeforePost(ds); };

  for (znt::TZNTQuery* q : {&SetupQuery, &GenQry}) {
    q->SetDatabaseName(kDatabaseName);
    q->SetSessionName(kSessionName);
  }
  ConfigurationQuery.SetDatabaseName("Configuration");
  ConfigurationQuery.SetSessionName(kSessionName);

  dsAnalaysisCodes.SetDataSet(&AnalysisCodes);
  dsAccounts.SetDataSet(&Accounts);
  dsTransactions.SetDataSet(&Transactions);
  dsRepeats.SetDataSet(&Repeats);

  const TFieldType money = TFieldType::Fixed;
  // The field pointers stay valid for the life of the module, and the routines below use them on
  // the current row of each table.
  Accounts_ID = &Accounts.AddField("_ID", TFieldType::AutoInc);
  Accounts_AccNo = &Accounts.AddField("_AccNo", TFieldType::String, 30);
  Accounts_Name = &Accounts.AddField("_Name", TFieldType::String, 50);
  Accounts_Type = &Accounts.AddField("_Type", TFieldType::String, 15);
  Accounts_Adjustor = &Accounts.AddField("_Adjustor", TFieldType::Integer);
  Accounts_Balance = &Accounts.AddField("_Balance", money, 2);
  Accounts_BalanceDate = &Accounts.AddField("_BalanceDate", TFieldType::Date);
  Accounts_ReconciledDate = &Accounts.AddField("_ReconciledDate", TFieldType::Date);
  Accounts_ReconciledBalance = &Accounts.AddField("_ReconciledBalance", money, 2);
  Accounts_UnReconciledTransactions = &Accounts.AddField("_UnReconciledTransactions", money, 2);
  Accounts_LastCheque = &Accounts.AddField("_LastCheque", TFieldType::Integer);

  Transactions_ID = &Transactions.AddField("_ID", TFieldType::AutoInc);
  Transactions_fkAccounts = &Transactions.AddField("_fkAccounts", TFieldType::Integer);
  Transactions_Type = &Transactions.AddField("_Type", TFieldType::String, 10);
  Transactions_Reference = &Transactions.AddField("_Reference", TFieldType::String, 20);
  Transactions_Name = &Transactions.AddField("_Name", TFieldType::String, 50);
  Transactions_Date = &Transactions.AddField("_Date", TFieldType::Date);
  Transactions_Income = &Transactions.AddField("_Income", money, 2);
  Transactions_Expenditure = &Transactions.AddField("_Expenditure", money, 2);
  Transactions_Reason = &Transactions.AddField("_Reason", TFieldType::String, 100);
  Transactions_Analysis = &Transactions.AddField("_Analysis", TFieldType::String, 20);
  Transactions_Reconciled = &Transactions.AddField("_Reconciled", TFieldType::Boolean);
  Transactions_ReconciledDate = &Transactions.AddField("_ReconciledDate", TFieldType::Date);

  Repeats_ID = &Repeats.AddField("_ID", TFieldType::AutoInc);
  Repeats_Type = &Repeats.AddField("_Type", TFieldType::String, 10);
  Repeats_fkAccounts = &Repeats.AddField("_fkAccounts", TFieldType::Integer);
  Repeats_Reference = &Repeats.AddField("_Reference", TFieldType::String, 20);
  Repeats_Name = &Repeats.AddField("_Name", TFieldType::String, 50);
  Repeats_Frequency = &Repeats.AddField("_Frequency", TFieldType::String, 10);
  Repeats_DateLastApplied = &Repeats.AddField("_DateLastApplied", TFieldType::Date);
  Repeats_DateNextDue = &Repeats.AddField("_DateNextDue", TFieldType::Date);
  Repeats_Income = &Repeats.AddField("_Income", money, 2);
  Repeats_Expenditure = &Repeats.AddField("_Expenditure", money, 2);
  Repeats_Reason = &Repeats.AddField("_Reason", TFieldType::String, 100);
  Repeats_Analysis = &Repeats.AddField("_Analysis", TFieldType::String, 20);

  AnalysisCodes_ID = &AnalysisCodes.AddField("_ID", TFieldType::String, 20);

  AdvAppStyler1.SetAutoThemeAdapt(true);
  AdvAppStyler1.SetStyle(TStyle::Office2003Blue);
}

// Each close runs in its own try, so one failure cannot keep the later datasets, the session or
// the engine open.
Ttbl::~Ttbl() {
  // Tables and queries first, then the session and the engine; nothing may
  // stop the rest from closing.
  for (TDataSet* ds : std::initializer_list<TDataSet*>{&GenQry, &ConfigurationQuery, &SetupQuery,
                                                      &AnalysisCodes, &Accounts, &Transactions,
                                                      &Repeats}) {
    try {
      ds->Close();
    } catch (...) {
    }
  }
  for (znt::TZNTQuery* q : {&GenQry, &ConfigurationQuery, &SetupQuery}) {
    try {
      q->UnPrepare();
    } catch (...) {
    }
  }
  try {
    FynSession.Close();
  } catch (...) {
  }
  try {
    fynEngine.SetActive(false);
  } catch (...) {
  }
}

void Ttbl::AnalysisCodesBeforePost(TDataSet&) {
  // A NULL code is left as NULL; any other code is stored in upper case, so codes typed in any
  // case end up alike.
  if (!AnalysisCodes_ID->IsNull())
    AnalysisCodes_ID->SetAsString(UpperCase(AnalysisCodes_ID->AsString()));
}

// ---------------------------------------------------------------------------
// Bootstrap

void Ttbl::DataModuleCreate() {
  // The engine reads its configuration from the home folder, so this step comes before activation.
  PointEngineAtHome(fynEngine);
  fynEngine.SetActive(true);

  const std::string folder = DatabaseFolder();
  try {
    znt::TZNTEngine::Instance().Manager().DiskFileManager(fynEngine.LargeFileSupport()).MakeFolder(
        folder);
  } catch (...) {
    // Not reported here: CREATE DATABASE, when it runs, fails on the folder.
  }

  FynSession.Open();

  ConfigurationQuery.SQL().SetText("SELECT * FROM Databases WHERE Name=" +
                                   znt::ZNTQuotedStr(kDatabaseName));
  ConfigurationQuery.Open();
  // Any row for the database name means it is registered; otherwise it is created once, pointing
  // at DatabaseFolder().
  const bool known = !ConfigurationQuery.IsEmpty();
  ConfigurationQuery.Close();
  if (!known) {
    ConfigurationQuery.SQL().SetText(std::string("CREATE DATABASE \"") + kDatabaseName +
                                     "\" PATH " + znt::ZNTQuotedStr(folder));
    ConfigurationQuery.ExecSQL();
  }

  // Each table is checked, created if absent and opened, in this order.
  TableStep(AnalysisCodes, defAnalysisCodes.Text());
  TableStep(Accounts, defAccounts.Text());
  TableStep(Transactions, defTransactions.Text());
  TableStep(Repeats, defRepeats.Text());
}

void Ttbl::TableStep(TkivTable& table, const std::string& text) {
  // A definition with an empty first statement, or one holding nothing but blanks and control
  // characters, leaves the table untouched and unopened.
  if (ExtractField(text, kStatementSeparator, 1).empty()) return;
  if (StripSpaces(StripControlChars(text)).empty()) return;
  SetupQuery.Close();
  SetupQuery.SQL().Clear();
  // The run-time library's quoting: single quotes, a quote inside doubled.
  SetupQuery.SQL().SetText("SELECT * FROM Information.Tables WHERE Name=" +
                           znt::QuoteSQLString(table.TableName()));
  SetupQuery.Open();
  // Only the table's presence is checked; an existing table is opened as it is, without running
  // its statements.
  const bool exists = !SetupQuery.IsEmpty();
  SetupQuery.Close();
  if (!exists) {
    // Statements run in the bank's order until the first one that holds
    // nothing but blanks and line breaks (the text after the last separator).
    for (int n = 1;; ++n) {
      // Fields are numbered from 1: statement n is the text between separators n - 1 and n.
      const std::string statement = ExtractField(text, kStatementSeparator, n);
      if (StripSpaces(StripControlChars(statement)).empty()) break;
      SetupQuery.Close();
      SetupQuery.SQL().Clear();
      SetupQuery.SQL().SetText(statement);
      SetupQuery.ExecSQL();
      SetupQuery.Close();
    }
  }
  // Runs whether or not the table was just created.
  table.Open();
}

// ---------------------------------------------------------------------------
// Shared routines

void Ttbl::RecomputeAccountTotals(bool post) {
  // Leaves Accounts in Edit state when post is false, so the caller posts.
  Accounts.Edit();
  // Used to filter both queries on the current account's ID.
  const std::string account = std::to_string(Accounts_ID->AsInteger());
  {
    TGenQryScope scope(GenQry);
    GenQry.SQL().Add("SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) AS _BAL");
    GenQry.SQL().Add("FROM Transactions");
    GenQry.SQL().Add("WHERE _fkAccounts = " + account);
    GenQry.ExecSQL();
    // The balance date is only updated when the sum query answers exactly one row.
    if (GenQry.RecordCount() == 1) {
      Accounts_Balance->SetValue(GenQry.FieldByName("_BAL").Value());
      Accounts_BalanceDate->SetAsDateTime(Today());
    }
    scope.Reset();
    GenQry.SQL().Add(
        "SELECT SUM(ABS(COALESCE(_Income,0))) + SUM(ABS(COALESCE(_Expenditure,0))) AS _BAL");
    GenQry.SQL().Add("FROM Transactions");
    GenQry.SQL().Add("WHERE _fkAccounts = " + account);
    GenQry.SQL().Add("AND (_Reconciled IS NULL OR _Reconciled = FALSE)");
    GenQry.ExecSQL();
    if (GenQry.RecordCount() == 1)
      Accounts_UnReconciledTransactions->SetValue(GenQry.FieldByName("_BAL").Value());
  }
  if (post) Accounts.Post();
}

// The incremental counterpart of RecomputeAccountTotals: it adds the current transaction instead
// of re-summing. An expenditure of 25.00 lowers the balance and raises the unreconciled total by
// 25.00. It always posts, even when Accounts was already being edited or inserted.
void Ttbl::ApplyTransactionToAccount() {
  const TMoney income = Transactions_Income->AsMoney();
  const TMoney expenditure = Transactions_Expenditure->AsMoney();
  if (Accounts.State() != TDataSetState::Edit && Accounts.State() != TDataSetState::Insert)
    Accounts.Edit();
  Accounts_Balance->SetAsMoney(Accounts_Balance->AsMoney() + income - expenditure);
  Accounts_BalanceDate->SetAsDateTime(Today());
  Accounts_UnReconciledTransactions->SetAsMoney(Accounts_UnReconciledTransactions->AsMoney() +
                                                Abs(income) + Abs(expenditure));
  Accounts.Post();
}

// Appends the first column of every result row. When unique is set, a value matching an existing
// line case-insensitively is dropped, so "atm" is not added beside "ATM". The check also covers
// lines added earlier in this loop.
void Ttbl::FillList(TStringList& items, const char* sql, bool unique) {
  TGenQryScope scope(GenQry);
  GenQry.SQL().SetText(sql);
  GenQry.ExecSQL();
  for (GenQry.First(); !GenQry.Eof(); GenQry.Next()) {
    const std::string value = GenQry.Fields(0).AsString();
    bool present = false;
    if (unique) {
      for (const std::string& line : items.Lines()) {
        if (CompareTextNoCase(line, value) == 0) {
          present = true;
          break;
        }
      }
    }
    if (!present) items.Add(value);
  }
}

// The built-in types come first; types found in the data follow only when no line matches them
// case-insensitively.
void Ttbl::FillTypeList(TStringList& items) {
  TGenQryScope scope(GenQry);
  items.BeginUpdate();
  items.Clear();
  for (const char* type : {"ATM", "Charges", "Cheque", "Deposit", "Interest", "Other", "Payement",
                           "Payment", "Purchase", "Refund", "Repeat:", "Withdrawal"})
    items.Add(type);
  // Keeps BeginUpdate and EndUpdate paired when the query fails, then passes the error on.
  try {
    FillList(items, "SELECT DISTINCT _Type FROM Transactions", true);
  } catch (...) {
    items.EndUpdate();
    throw;
  }
  items.EndUpdate();
}

// No duplicate check here; the query's DISTINCT removes repeats.
void Ttbl::FillNameList(TStringList& items) {
  items.Clear();
  FillList(items, "SELECT DISTINCT _Name FROM Transactions", false);
}

void Ttbl::FillAnalysisList(TStringList& items) {
  items.Clear();
  FillList(items, "SELECT _ID FROM AnalysisCodes", false);
}

// ---------------------------------------------------------------------------
// Units of work

void Ttbl::RunAsUnit(const std::function<void()>& work) {
  // A nested call joins the outer unit's transaction; only the outermost call starts, commits or
  // undoes it.
  if (unit_depth_ > 0) {
    work();
    return;
  }
  const std::vector<TTableMark> marks = MarkTables();
  FynDB.StartTransaction();
  ++unit_depth_;
  try {
    work();
    --unit_depth_;
    // If Commit throws, the catch below still rolls back and restores the tables.
    FynDB.Commit();
  } catch (...) {
    // Reset to 0 rather than decremented: on a failure the whole unit is abandoned, however deep
    // the failing call was.
    unit_depth_ = 0;
    try {
      if (FynDB.InTransaction()) FynDB.Rollback();
    } catch (...) {
      // The first failure is the one the user must see; a failing rollback
      // leaves the engine to undo the transaction when the database closes.
    }
    RestoreTables(marks);
    throw;
  }
}

// For each table being edited or inserted, it saves the writable data values once the controls'
// input is in. Auto-increment fields are left out, since storage assigns them. Tables in any other
// state record only their state.
std::vector<Ttbl::TTableMark> Ttbl::MarkTables() {
  std::vector<TTableMark> marks;
  for (TkivTable* t : {&Repeats, &Transactions, &Accounts, &AnalysisCodes}) {
    TTableMark mark{t, t->State(), {}};
    if (mark.state == TDataSetState::Edit || mark.state == TDataSetState::Insert) {
      t->UpdateRecord();  // the controls' pending input belongs to the row
      for (int i = 0; i < t->FieldCount(); ++i) {
        TField& f = t->Fields(i);
        if (f.Kind() != TFieldKind::Data || f.ReadOnly() || f.DataType() == TFieldType::AutoInc) continue;
        mark.values.emplace_back(&f, f.Value());
      }
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Puts each table back to what the user saw before the unit. A row that was being edited and still
// is stays as it is. A row begun by the unit itself is cancelled. Each table is then refreshed. A
// row whose post was rolled back is reopened in its old state with its saved values.
void Ttbl::RestoreTables(const std::vector<TTableMark>& marks) noexcept {
  for (const TTableMark& mark : marks) {
    TkivTable& t = *mark.table;
    // A closed table is skipped; refreshing it would fail.
    if (!t.Active()) continue;
    try {
      const bool pending = mark.state == TDataSetState::Edit || mark.state == TDataSetState::Insert;
      const bool editing = t.State() == TDataSetState::Edit || t.State() == TDataSetState::Insert;
      if (pending && editing) continue;  // the user's row never left
      if (editing) t.Cancel();
      t.Refresh();
      if (pending) {
        // Its post went through and was undone: the row is the user's again.
        if (mark.state == TDataSetState::Insert) {
          t.Insert();
        } else {
          t.Edit();
        }
        for (const auto& [field, value] : mark.values) field->SetValue(value);
      }
    } catch (...) {
      // A table that cannot be read again keeps what it shows; the error
      // that caused the rollback is already on its way to the user.
    }
  }
}

// ---------------------------------------------------------------------------
// Headings

namespace {
// A value of the database inside the program's markup: its characters
// shown as they are, never read as tags.
QString HtmlValue(const TField& field) { return FromEngineText(field.AsString()).toHtmlEscaped(); }
}  // namespace

// The title is inserted as markup unchanged, so the caller must escape any text it holds. The
// account number and name are escaped by HtmlValue.
void Ttbl::ShowAccountHeading(THtmlLabel& label, const QString& title) {
  label.SetHtmlText(
      {QStringLiteral("<FONT  size=\"16\" face=\"BankGothic Md BT\"><P align = \"left\">") + title +
           QStringLiteral("</FONT></P>"),
       QStringLiteral("<P align = \"right\"><FONT  size=\"12\" face=\"BankGothic Md BT\">Account:  ") +
           HtmlValue(*Accounts_AccNo) + QStringLiteral("</FONT>"),
       QStringLiteral("  <FONT  size=\"16\" face=\"BankGothic Md BT\">") + HtmlValue(*Accounts_Name) +
           QStringLiteral("</FONT></P>")});
}

// A negative balance is shown in red inside parentheses, with its magnitude formatted without the
// sign.
void ShowBalance(THtmlLabel& label, TMoney amount) {
  if (amount.scaled >= 0) {
    label.SetHtml(QStringLiteral("<FONT  size=\"9\" face=\"BankGothic Md BT\"><P align = \"right\"><b>B</b>alance: ") +
                  MoneyText(amount).toHtmlEscaped() + QStringLiteral("</P></FONT>"));
  } else {
    label.SetHtml(
        QStringLiteral("<FONT color=\"#FF0000\" size=\"9\" face=\"BankGothic Md BT\"><P align = \"right\"><b>B</b>alance: (") +
        MoneyText(TMoney{-amount.scaled}).toHtmlEscaped() + QStringLiteral(")</P></FONT>"));
  }
}

// ---------------------------------------------------------------------------
// Invariants

std::string Ttbl::VerifyInvariants() const {
  // Answers the first broken invariant, prefixed with its level number, or an empty string when
  // all hold.
  if (!fynEngine.Active()) return "1: the engine is active";
  if (!FynSession.Connected()) return "1: the session is connected";
  for (const TkivTable* t : {&Repeats, &Transactions, &Accounts, &AnalysisCodes})
    if (!t->Active()) return "2: the table " + t->TableName() + " is open";
  if (Transactions.IndexName() != "DownDate") return "2: Transactions in DownDate order";
  if (Accounts.IndexName() != "Type") return "2: Accounts in Type order";
  for (const znt::TZNTQuery* q : {&SetupQuery, &ConfigurationQuery, &GenQry})
    if (q->Active()) return "2: the queries are closed";
  if (GenQry.SQL().Count() != 0) return "3: GenQry holds no SQL";
  return {};
}

void Ttbl::CheckInvariants() const {
#ifndef NDEBUG
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "Ttbl invariant");
  (void)broken;
#endif
}

// ---------------------------------------------------------------------------
// The global data module

void CreateDataModule(const std::function<void(const std::exception&)>& report) {
  // Any previous module is destroyed first, so at most one exists.
  DestroyDataModule();
  try {
    Holder() = std::make_unique<Ttbl>();
  } catch (const std::exception& e) {
    // A failing constructor leaves tbl null.
    report(e);
    return;
  }
  tbl = Holder().get();
  try {
    // tbl is already set here, so a failure in DataModuleCreate leaves a published, half-opened
    // module. Callers must check the report as well as tbl.
    tbl->DataModuleCreate();
  } catch (const std::exception& e) {
    report(e);
  }
}

void DestroyDataModule() noexcept {
  // Cleared before the module is destroyed, so the pointer never refers to a destroyed module.
  tbl = nullptr;
  Holder().reset();
}

// ---------------------------------------------------------------------------
// Repeats

int32_t NextDueDate(std::string_view frequency, int32_t dayNumber) {
  znt::TZNTDateParts d = znt::DecodeDate(dayNumber);
  // Works on the calendar parts of the day number, then encodes them again.
  int year = d.year, month = d.month, day = d.day;
  if (frequency == "ANNUAL") {
    ++year;
  } else if (frequency == "MONTHLY") {
    // A day the new month lacks is moved by the check below: 31 January gives 31 February, which
    // becomes 1 March.
    ++month;
  } else if (frequency == "WEEKLY") {
    // A week is always seven days: the days past the month's end carry into
    // the next month (27 January gives 3 February), so a weekly repeat keeps
    // its weekday instead of drifting to the first of each month.
    day += 7;
    int last = znt::DaysInMonth(year, month);
    if (day > last) {
      day -= last;
      ++month;
    }
  } else {
    ++day;  // "DAILY", "RANDOM" and anything else
  }
  // Month 13 is left out because it is not a valid month for DaysInMonth. December's day carries
  // into January unchanged. Annual repeats hit this check too: 29 February gives 1 March in a
  // common year.
  if (month >= 1 && month <= 12 && day > znt::DaysInMonth(year, month)) {
    day = 1;
    ++month;
  }
  // Covers a monthly repeat from December and a weekly one from late December: 28 December gives
  // day 35, then day 4 of month 13, then 4 January of the next year.
  if (month == 13) {
    ++year;
    month = 1;
  }
  int32_t next = 0;
  // Encoding fails only for dates the engine cannot hold.
  if (!znt::TryEncodeDate(year, month, day, next))
    throw std::out_of_range("The next due date lies beyond the year 9999");
  return next;
}

}  // namespace fyn
