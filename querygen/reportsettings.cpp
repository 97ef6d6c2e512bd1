/*
 * Fills a TkivSQGSettings with a fixed definition for querying the _FynDB_ Transactions table
 * joined to its Accounts table. It sets the primary table, the filter key and the session, and
 * empties the forced and preset rows. It then sets one linkage and appends fourteen field entries
 * from a local definition table, in table order. The field list is appended to, not cleared. Each
 * definition row becomes one entry through Add and the entry's setters.
 */
#include "querygen/reportsettings.h"

#include <initializer_list>

#include "app/fynfuncs.h"
#include "querygen/kivsqgcode.h"

namespace fyn {

namespace {

// Every general test; used for the dates and amounts.
const TtlGeneral kAllGeneral = {toEquals, toNotEquals, toGreater, toGreaterOrEqual, toLess,
                                toLessOrEqual, toIsNull, toIsNotNull, toBetween, toNotBetween};
// Equality and emptiness only; used by the text and key fields.
const TtlGeneral kSigns = {toEquals, toNotEquals, toIsNull, toIsNotNull};
// Like, not like and the word tests; the starts-with and ends-with tests are left out.
const TtlAlpha kTextTests = {toLike, toNotLike, toWords, toNotWords};

// One row of the definition table. list_at and sort_by are 1-based default list and sort
// positions, with 0 meaning none.
struct TEntryDefinition {
  const char* caption;
  // The database part is prefixed when the entry is built.
  const char* table_field;  // table part "." field part
  const char* field_class;
  const char* field_type;
  bool multi;
  TtlGeneral general;
  TtlAlpha alpha;
  TtlBool boolean;
  TXref xref;
  int list_at, sort_by;
  bool hide;
};

}  // namespace

// The captions must not already be in settings.FieldList, because SetCaption throws
// std::invalid_argument on the first clash.
void DefineReportSettings(TkivSQGSettings& settings, znt::TZNTSession* session) {
  const std::string db = "_FynDB_";
  settings.PrimaryTable = db + ".Transactions";
  settings.FilterKey = "_ID";
  settings.SetSession(session);
  settings.Forced.clear();
  settings.Preset.clear();
  // The linkage names the Accounts table, the Transactions table and their join condition
  // Transactions._fkAccounts = Accounts._ID, separated by kStatementSeparator.
  settings.SetLinkages({db + ".Accounts" + kStatementSeparator + db + ".Transactions" + kStatementSeparator +
                        db + ".Transactions._fkAccounts = " + db + ".Accounts._ID"});

  // Xrefs: DatabaseName, Key, Show, WhereClause, TableName, SelectClause, OrderClause.
  const TEntryDefinition entries[] = {
      {"Analysis", "Transactions._Analysis", "Alpha", "varchar", true, kSigns, {}, {},
       {"", "_ID", "_ID", "", "AnalysisCodes", "DISTINCT _ID", ""}, 4, 0, false},
      {"Date of transaction", "Transactions._Date", "General", "date", false, kAllGeneral, {}, {}, {}, 3, 1, false},
      {"Expenditure", "Transactions._Expenditure", "General", "decimal", false, kAllGeneral, {}, {}, {}, 6, 0,
       false},
      {"Account", "Transactions._fkAccounts", "General", "integer", true, kSigns, {}, {},
       {"", "_ID", "_Name", "", "Accounts", "_AccNo, _Name, _Balance", "_Name"}, 0, 0, false},
      {"Income", "Transactions._Income", "General", "decimal", false, kAllGeneral, {}, {}, {}, 7, 0, false},
      {"Name (payee or payer)", "Transactions._Name", "Alpha", "varchar", true, kSigns, kTextTests, {},
       {"", "_Name", "", "", "Transactions", "DISTINCT _Name", "_Name"}, 0, 0, false},
      {"Reason", "Transactions._Reason", "Alpha", "varchar", false, kSigns, kTextTests, {},
       {"__", "", "", "", "", "", ""}, 5, 0, false},
      {"Reconciled", "Transactions._Reconciled", "Boolean", "boolean", false, {}, {}, {toTrue, toFalse}, {}, 1, 0,
       false},
      {"Reconciled Date", "Transactions._ReconciledDate", "General", "date", true, kAllGeneral, {}, {}, {}, 0, 0,
       false},
      {"Reference", "Transactions._Reference", "Alpha", "varchar", false, kSigns, {}, {}, {}, 0, 0, false},
      {"Type", "Transactions._Type", "Alpha", "varchar", true, kSigns, {}, {},
       {"", "_Type", "", "", "Transactions", "DISTINCT _Type", "_Type"}, 0, 0, false},
      {"Account Name", "Accounts._Name", "Alpha", "varchar", false, {}, {}, {}, {}, 2, 2, true},
      {"Account Last Reconciled", "Accounts._ReconciledDate", "General", "date", false, {}, {}, {}, {}, 0, 0, true},
      {"Account Balance", "Accounts._ReconciledBalance", "General", "decimal", false, {}, {}, {}, {}, 0, 0, true},
  };
  // The definition is stored settings being loaded: hiding an entry keeps
  // its tests.
  settings.FieldList.loading = true;
  for (const TEntryDefinition& d : entries) {
    TFieldListEntry& e = settings.FieldList.Add();
    e.SetCaption(d.caption);
    e.dtf = db + "." + d.table_field;
    e.FieldClass = d.field_class;
    e.SetFieldType(d.field_type);
    e.MultiSelect = d.multi;
    e.Tests.tlGeneral = d.general;
    e.Tests.tlAlpha = d.alpha;
    e.Tests.tlBool = d.boolean;
    e.Xrefs = d.xref;
    e.CriteriaEditor = TCriteriaEditorType::etAuto;
    e.RunTimeDefaults.AvailableToList = true;
    e.RunTimeDefaults.AvailableForSort = true;
    // Descending is set for every entry, whatever its definition row says.
    e.RunTimeDefaults.Descending = true;
    e.RunTimeDefaults.ListAt = d.list_at;
    e.RunTimeDefaults.SortBy = d.sort_by;
    // The three Accounts entries are hidden and offer no tests. "Account Name" still lists and
    // sorts second.
    e.SetHide(d.hide);
  }
  // Cleared so that hiding an entry in design mode clears its tests again.
  settings.FieldList.loading = false;
}

}  // namespace fyn
