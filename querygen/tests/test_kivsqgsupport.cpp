// The field model: derived names, the caption rule, the case rules of the
// stored texts, the tests a field offers, the operator texts, the date
// presets, and the catalog look-up over a real database.
#include <algorithm>

#include "querygen/tests/qg_fixture.h"

namespace fyn {
namespace {

using test::TBooks;
using Lines = std::vector<std::string>;

// Each dotted name splits into a database part, a table and a column. The key joins the first two
// without the dot, e.g. "__" and "Accounts" give "__Accounts". The alias is that key in double
// quotes. ColumnRef puts the alias before the quoted column, and a set casting wraps the whole
// reference in CAST ... AS.
TEST(DerivedNames, FromTheDottedName) {
  // One row per dotted name: the casting text given to SetCasting and the key, full reference and
  // filter reference the helpers must return.
  struct Case {
    const char* dtf;
    const char* casting;
    const char* key;
    const char* ref;
    const char* filter_ref;
  } cases[] = {
      {"_FynDB_.Transactions._Date", "", "_FynDB_Transactions", R"("_FynDB_Transactions"."_Date")", R"("_Date")"},
      {"__.Accounts._Name", "", "__Accounts", R"("__Accounts"."_Name")", R"("_Name")"},
      {"_FynDB_.Transactions._Date", "varchar(10)", "_FynDB_Transactions",
       R"(CAST("_FynDB_Transactions"."_Date" AS VARCHAR(10)))", R"(CAST("_Date" AS VARCHAR(10)))"},
  };
  // Entries are made only through a list's Add(), so each case builds its own list and keeps the
  // cases apart.
  for (const Case& c : cases) {
    TFieldListEntries list;
    TFieldListEntry& e = list.Add();
    e.dtf = c.dtf;
    // An empty casting leaves the reference bare. "varchar(10)" comes out upper-cased inside the
    // CAST, as the third case expects.
    e.SetCasting(c.casting);
    EXPECT_EQ(TableKey(e.dtf), c.key);
    EXPECT_EQ(TableAlias(e.dtf), std::string("\"") + c.key + "\"");
    EXPECT_EQ(ColumnRef(e), c.ref);
    // With true, ColumnRef gives the filter form: the quoted column without the table alias, still
    // cast when a casting is set.
    EXPECT_EQ(ColumnRef(e, true), c.filter_ref);
  }
}

// Captions must be unique within one list, and the comparison respects letter case. Casting and
// field type are stored in fixed case whatever case they are given.
TEST(FieldEntries, CaptionsAreUniqueAndTextsKeepTheirCase) {
  TFieldListEntries list;
  TFieldListEntry& a = list.Add();
  TFieldListEntry& b = list.Add();
  a.SetCaption("Date");
  b.SetCaption("Name");
  // A clash throws std::invalid_argument with the caption in the message, and the entry keeps its
  // old caption, as the next check shows.
  try {
    b.SetCaption("Date");
    FAIL() << "a second caption Date was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "A field with the caption \"Date\" already exists");
  }
  EXPECT_EQ(b.Caption(), "Name");
  a.SetCaption("Date");  // its own caption again changes nothing
  b.SetCaption("date");  // compared with letter case
  // FindByCaption returns the entry's index (b was added second, so 1). A caption that differs
  // only in case finds nothing and gives -1.
  EXPECT_EQ(list.FindByCaption("date"), 1);
  EXPECT_EQ(list.FindByCaption("DATE"), -1);

  // The casting is kept upper case and the field type lower case, so "VarChar" is stored as
  // "varchar".
  a.SetCasting("varchar(10)");
  a.SetFieldType("VarChar");
  EXPECT_EQ(a.Casting(), "VARCHAR(10)");
  EXPECT_EQ(a.FieldType(), "varchar");
  // A new entry offers itself for listing and sorting and knows no index yet.
  EXPECT_TRUE(a.RunTimeDefaults.AvailableToList);
  EXPECT_TRUE(a.RunTimeDefaults.AvailableForSort);
  EXPECT_FALSE(a.IndexInfoLoaded);
}

// All four combinations of designing and loading are run. Only designing without loading makes
// SetHide(true) empty the general and alpha test lists. The truth tests and the hide flag survive
// in every case.
TEST(FieldEntries, HidingWhileDesigningDropsTheTestsButNotTheTruthTests) {
  for (const bool designing : {true, false}) {
    for (const bool loading : {true, false}) {
      TFieldListEntries list;
      list.designing = designing;
      list.loading = loading;
      TFieldListEntry& e = list.Add();
      e.Tests.tlGeneral = {toEquals};
      e.Tests.tlAlpha = {toLike};
      e.Tests.tlBool = {toTrue};
      e.SetHide(true);
      // For example, designing with loading also set keeps tlGeneral at {toEquals}.
      const bool emptied = designing && !loading;
      EXPECT_EQ(e.Tests.tlGeneral.Empty(), emptied) << designing << loading;
      EXPECT_EQ(e.Tests.tlAlpha.Empty(), emptied);
      EXPECT_TRUE(e.Tests.tlBool.Has(toTrue));
      EXPECT_TRUE(e.Hide());
    }
  }
}

// OfferedTests turns the set test flags into texts whose wording depends on the field type.
// toGreater reads "is after" on a date and "greater than" on an integer. Alpha tests are offered
// only for the Alpha class, so the General varchar offers nothing. Each expected list is ordered
// without regard to letter case, so "is not False" comes before "is True".
TEST(OfferedTests, ByTypeAndClass) {
  struct Case {
    const char* type;
    const char* cls;
    TtlGeneral general;
    TtlAlpha alpha;
    TtlBool boolean;
    Lines offered;
  } cases[] = {
      {"date", "General", {toGreater}, {}, {}, {"is after"}},
      {"integer", "General", {toGreater}, {}, {}, {"greater than"}},
      {"boolean", "Boolean", {toEquals}, {}, {toTrue}, {"is not False", "is True"}},
      {"boolean", "Boolean", {}, {}, {toFalse, toBoolNull}, {"is empty", "is False", "is not True"}},
      {"varchar", "General", {}, {toLike}, {}, {}},
      {"TimeStamp", "General", {toLess, toLessOrEqual}, {}, {}, {"is before", "is on or before"}},
      {"decimal",
       "General",
       {toEquals, toNotEquals, toGreater, toGreaterOrEqual, toLess, toLessOrEqual, toIsNull, toIsNotNull, toBetween,
        toNotBetween},
       {},
       {},
       {"greater than", "greater than or equals", "is between", "is empty", "is exactly", "is not",
        "is not between", "is not empty", "less than", "less than or equal to"}},
      {"varchar",
       "Alpha",
       {toEquals},
       {toLike, toNotLike, toStarts, toDoesNotStart, toEnds, toDoesNotEnd, toWords, toNotWords},
       {},
       {"contains the words", "does not contain the words", "does not start with", "ends with", "is exactly",
        "is not like", "like", "not ending with", "starts with"}},
  };
  for (const Case& c : cases) {
    TFieldListEntry e;
    // SetFieldType lower-cases its argument, which is why "TimeStamp" gets the date wording.
    e.SetFieldType(c.type);
    e.FieldClass = c.cls;
    e.Tests.tlGeneral = c.general;
    e.Tests.tlAlpha = c.alpha;
    e.Tests.tlBool = c.boolean;
    EXPECT_EQ(OfferedTests(e), c.offered) << c.type << " " << c.cls;
  }
}

// Between tests need two values and the others one. A MultiSelect entry answers -1 for "is
// between".
TEST(OfferedTests, ValueCountAndLookup) {
  TFieldListEntry e;
  EXPECT_EQ(ValueCount(e, "is between"), 2);
  EXPECT_EQ(ValueCount(e, "is not between"), 2);
  EXPECT_EQ(ValueCount(e, "is exactly"), 1);
  e.MultiSelect = true;
  EXPECT_EQ(ValueCount(e, "is between"), -1);

  // UsesLookup is true for etLookup, and for etAuto only when Xrefs.TableName is filled. Manual
  // and pick-list editors never use it in these cases.
  struct Case {
    TCriteriaEditorType editor;
    const char* table;
    bool lookup;
  } cases[] = {
      {TCriteriaEditorType::etLookup, "", true},       {TCriteriaEditorType::etAuto, "Accounts", true},
      {TCriteriaEditorType::etAuto, "", false},        {TCriteriaEditorType::etManual, "Accounts", false},
      {TCriteriaEditorType::etPickList, "Accounts", false},
  };
  for (const Case& c : cases) {
    // One entry is reused across the cases, so each case must set both fields.
    e.CriteriaEditor = c.editor;
    e.Xrefs.TableName = c.table;
    EXPECT_EQ(UsesLookup(e), c.lookup) << static_cast<int>(c.editor) << c.table;
  }
}

// Each test text maps to a SQL fragment and an operator. The like-family fragments show where the
// % goes, e.g. " LIKE x% " for "starts with". The operators for "like" and "is not like" end with
// two blanks, while starts and ends end with one. The look-up respects letter case: "is true" is
// not the table's "is True". A text that is not found comes back unchanged as its fragment, and
// wrapped in blanks as its operator.
TEST(TestVocabulary, FragmentsAndOperators) {
  struct Case {
    const char* test;
    const char* fragment;
    const char* op;
  } cases[] = {
      {"is empty", " IS NULL ", " IS NULL "},
      {"is not empty", " IS NOT NULL ", " IS NOT NULL "},
      {"is True", " = True ", " = True "},
      {"is False", " = False ", " = False "},
      {"is not True", " <> True ", " <> True "},
      {"is not False", " <> False ", " <> False "},
      {"is exactly", " = ", " = "},
      {"is not", " <> ", " <> "},
      {"is after", " > ", " > "},
      {"is on or after", " >= ", " >= "},
      {"is before", " < ", " < "},
      {"is on or before", " <= ", " <= "},
      {"greater than", " > ", " > "},
      {"greater than or equals", " >= ", " >= "},
      {"less than", " < ", " < "},
      {"less than or equal to", " <= ", " <= "},
      {"is between", " BETWEEN ", " BETWEEN "},
      {"is not between", " NOT BETWEEN ", " NOT BETWEEN "},
      {"like", " LIKE %x% ", " LIKE  "},
      {"is not like", " NOT LIKE %x% ", " NOT LIKE  "},
      {"starts with", " LIKE x% ", " LIKE "},
      {"does not start with", " NOT LIKE x% ", " NOT LIKE "},
      {"ends with", " LIKE %x ", " LIKE "},
      {"not ending with", " NOT LIKE %x ", " NOT LIKE "},
      {"contains the words", " CONTAINS ", " CONTAINS "},
      {"does not contain the words", " DOES NOT CONTAIN ", " DOES NOT CONTAIN "},
      // Not in the table: the test itself, without blanks and with them.
      {"is true", "is true", " is true "},
      {"=", "=", " = "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestFragment(c.test), c.fragment) << c.test;
    EXPECT_EQ(TestOperator(c.test), c.op) << c.test;
  }
}

// DatePresetSQL gives, for a day serial, either one date expression ("ds" codes) or a "DATE a AND
// DATE b" range ("dr" codes). Weeks run Monday to Sunday across a year's end. Month ranges write
// the month without padding ("2008-1-01"), while week and year ranges pad it. Next month after
// January 2008 ends on the 29th, after January 2009 on the 28th, and after December it moves into
// January of the following year. An unknown code gives an empty text and is not a preset.
TEST(DatePresets, RangesAroundTheTurnOfMonthsAndYears) {
  struct Case {
    int y, m, d;
    const char* code;
    const char* sql;
  } cases[] = {
      {2008, 6, 15, "dsToday", "CURRENT_DATE"},
      {2008, 6, 15, "dsTomorrow", "CURRENT_DATE + INTERVAL '1' DAY"},
      {2008, 6, 15, "dsYesterday", "CURRENT_DATE - INTERVAL '1' DAY"},
      // 2008-01-02 is a Wednesday: the week runs Monday 31 December to Sunday.
      {2008, 1, 2, "drThisWeek", "DATE '2007-12-31' AND DATE '2008-01-06'"},
      {2008, 1, 2, "drNextWeek", "DATE '2008-01-07' AND DATE '2008-01-13'"},
      {2008, 1, 2, "drLastWeek", "DATE '2007-12-24' AND DATE '2007-12-30'"},
      {2008, 1, 6, "drThisWeek", "DATE '2007-12-31' AND DATE '2008-01-06'"},  // a Sunday
      {2008, 1, 7, "drThisWeek", "DATE '2008-01-07' AND DATE '2008-01-13'"},  // a Monday
      {2008, 1, 31, "drThisMonth", "DATE '2008-1-01' AND DATE '2008-1-31'"},
      {2008, 1, 31, "drLastMonth", "DATE '2007-12-01' AND DATE '2007-12-31'"},
      {2008, 1, 31, "drNextMonth", "DATE '2008-2-01' AND DATE '2008-2-29'"},
      {2009, 1, 1, "drNextMonth", "DATE '2009-2-01' AND DATE '2009-2-28'"},
      {2008, 12, 1, "drNextMonth", "DATE '2009-1-01' AND DATE '2009-1-31'"},
      {2008, 11, 30, "drThisMonth", "DATE '2008-11-01' AND DATE '2008-11-30'"},
      {2008, 12, 31, "drThisYear", "DATE '2008-01-01' AND DATE '2008-12-31'"},
      {2008, 12, 31, "drNextYear", "DATE '2009-01-01' AND DATE '2009-12-31'"},
      {2008, 1, 1, "drLastYear", "DATE '2007-01-01' AND DATE '2007-12-31'"},
      {2008, 1, 1, "dsSomeday", ""},
  };
  for (const Case& c : cases) {
    int32_t day = 0;
    // The ASSERT stops the case if the date cannot be encoded, so day never reaches DatePresetSQL
    // still 0.
    ASSERT_TRUE(znt::TryEncodeDate(c.y, c.m, c.d, day));
    EXPECT_EQ(DatePresetSQL(c.code, day), c.sql) << c.code << " on " << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(IsDatePreset(c.code), c.sql[0] != '\0');
    // Codes with no SQL have nothing to run against the engine.
    if (c.sql[0] == '\0') continue;
    // The engine takes each of them as the generator places it.
    const std::string op = std::string(c.code).substr(0, 2) == "dr" ? " BETWEEN " : " = ";
    // Running the condition shows that the engine accepts both the padded and the unpadded month
    // forms.
    EXPECT_NO_THROW(TBooks::Get().Rows("SELECT _ID FROM Transactions WHERE _Date" + op + c.sql)) << c.sql;
  }
}

// ---- Over the database

TEST(Settings, ResolveDatabase) {
  // The shared books database is set up before the generator's settings are built on it.
  TBooks::Get();
  test::TReportGen g;
  TkivSQGSettings& s = g.settings;
  struct Case {
    const char* part;
    bool component;
    const char* result;
  } cases[] = {
      {"", true, ""},          {"__", true, ""},         {"_FynDB_", true, "FynDB"},
      {"_FynDB_", false, ""},  // the primary table's own database needs no prefix
      {"_Other_", true, ""},   {"_fyndb_", true, "FynDB"},
  };
  // "" and "__" resolve to nothing. "_FynDB_" resolves to FynDB, and so does "_fyndb_", so
  // matching ignores case. An unknown part resolves to nothing. With component false, the primary
  // table's own database also resolves to nothing.
  for (const Case& c : cases) EXPECT_EQ(s.ResolveDatabase(c.part, c.component), c.result) << c.part;
  // Once the primary table sits in another database, _FynDB_ needs its name even with component
  // false.
  s.PrimaryTable = "_Other_.Transactions";
  EXPECT_EQ(s.ResolveDatabase("_FynDB_", false), "FynDB");
  // Without a session, nothing resolves.
  s.SetSession(nullptr);
  EXPECT_EQ(s.ResolveDatabase("_FynDB_", true), "");
}

// LoadIndexInfo opens each of the two catalog queries once per entry: 6 entries × 2 = 12 opens.
// The IndexInfoLoaded flag then stops any further reads for the same entries.
TEST(Settings, LoadIndexInfoReadsTheCatalogOncePerEntry) {
  TBooks::Get();
  test::TReportGen g;
  int opens = 0;
  // The BeforeOpen hooks count every open of either catalog query.
  g.settings.CatalogQueryA().BeforeOpen = [&](TDataSet&) { ++opens; };
  g.settings.CatalogQueryB().BeforeOpen = [&](TDataSet&) { ++opens; };
  struct Case {
    const char* caption;
    const char* collation;
    bool plain;
    const char* index_collation;
  } cases[] = {
      {"Name (payee or payer)", "ANSI_CI", true, "ANSI_CI"},
      {"Reason", "ANSI_CI", true, "ANSI_CI"},  // database part "__": the primary table's database
      {"Date of transaction", "", true, ""},
      {"Income", "", false, ""},
      {"Reference", "ANSI_CI", false, ""},
      {"Account Name", "ANSI_CI", false, ""},
  };
  for (const Case& c : cases) {
    // Entries with a collation but no plain index, such as "Reference", report an empty index
    // collation. The case-insensitive flags are true exactly when the collation text is ANSI_CI.
    TFieldListEntry& e = *g.settings.FieldList.EntryByCaption(c.caption);
    g.settings.LoadIndexInfo(e);
    EXPECT_TRUE(e.IndexInfoLoaded);
    EXPECT_EQ(e.FieldCollation, c.collation) << c.caption;
    EXPECT_EQ(e.FieldCaseInsensitive, std::string(c.collation) == "ANSI_CI");
    EXPECT_EQ(e.HasPlainIndex, c.plain) << c.caption;
    EXPECT_FALSE(e.HasTextIndex);
    EXPECT_EQ(e.IndexCollation, c.index_collation);
    EXPECT_EQ(e.IndexCaseInsensitive, std::string(c.index_collation) == "ANSI_CI");
  }
  EXPECT_EQ(opens, 2 * 6);
  for (const Case& c : cases) g.settings.LoadIndexInfo(*g.settings.FieldList.EntryByCaption(c.caption));
  EXPECT_EQ(opens, 2 * 6) << "a second look-up ran the catalog queries again";
}

// Each column carries an ANSI and an ANSI_CI index, created in opposite orders for _A and _B. Both
// must report the ANSI_CI index, while the column's own collation stays ANSI.
TEST(Settings, CaseInsensitiveIndexWinsWhateverTheOrder) {
  TBooks::Get();
  tbl->FynDB.Execute("CREATE TABLE QgTwoIndexes (_A VARCHAR(10), _B VARCHAR(10))");
  tbl->FynDB.Execute("CREATE INDEX A1 ON QgTwoIndexes (_A COLLATE ANSI)");
  tbl->FynDB.Execute("CREATE INDEX A2 ON QgTwoIndexes (_A COLLATE ANSI_CI)");
  tbl->FynDB.Execute("CREATE INDEX B1 ON QgTwoIndexes (_B COLLATE ANSI_CI)");
  tbl->FynDB.Execute("CREATE INDEX B2 ON QgTwoIndexes (_B COLLATE ANSI)");
  TkivSQGSettings s;
  s.SetSession(&tbl->FynSession);
  s.PrimaryTable = "_FynDB_.QgTwoIndexes";
  for (const char* field : {"_A", "_B"}) {
    TFieldListEntry& e = s.FieldList.Add();
    // The entry gets no caption; only the dotted database.table.column name is needed for the
    // catalog look-up.
    e.dtf = std::string("_FynDB_.QgTwoIndexes.") + field;
    s.LoadIndexInfo(e);
    EXPECT_EQ(e.IndexCollation, "ANSI_CI") << field;
    EXPECT_TRUE(e.IndexCaseInsensitive);
    EXPECT_EQ(e.FieldCollation, "ANSI");
    EXPECT_FALSE(e.FieldCaseInsensitive);
  }
}

TEST(ReportSettings, TheReportsWindowsDefinition) {
  TBooks::Get();
  test::TReportGen g;
  const TkivSQGSettings& s = g.settings;
  EXPECT_EQ(s.PrimaryTable, "_FynDB_.Transactions");
  EXPECT_EQ(s.FilterKey, "_ID");
  EXPECT_EQ(s.SessionName(), "FynSession");
  ASSERT_EQ(s.Linkages().size(), 1u);
  // The linkage holds the linked table, the primary table and the join condition, joined by a
  // separator byte.
  EXPECT_EQ(s.Linkages()[0],
            "_FynDB_.Accounts\xAC_FynDB_.Transactions\xAC_FynDB_.Transactions._fkAccounts = _FynDB_.Accounts._ID");
  // All 14 entries default to descending sort. Only the three Account entries are hidden.
  ASSERT_EQ(s.FieldList.Count(), 14);
  Lines hidden;
  for (int i = 0; i < s.FieldList.Count(); ++i) {
    const TFieldListEntry& e = s.FieldList[i];
    EXPECT_TRUE(e.RunTimeDefaults.Descending);
    if (e.Hide()) hidden.push_back(e.Caption());
  }
  EXPECT_EQ(hidden, (Lines{"Account Name", "Account Last Reconciled", "Account Balance"}));
  // By default a report lists seven columns, newest first, then by account.
  EXPECT_EQ(g.gen.DefaultSortFields(true), (Lines{"Date of transaction!1", "Account Name!1"}));
  // DefaultListFields returns nothing; it fills ListFields.
  g.gen.DefaultListFields();
  EXPECT_EQ(g.gen.ListFields, (Lines{"Reconciled", "Account Name", "Date of transaction", "Analysis", "Reason",
                                     "Expenditure", "Income"}));
  const TFieldListEntry& name = s.FieldList[s.FieldList.FindByCaption("Name (payee or payer)")];
  // Only the tests the report enables for this Alpha field are offered, in the same case-blind
  // order.
  EXPECT_EQ(OfferedTests(name), (Lines{"contains the words", "does not contain the words", "is empty", "is exactly",
                                      "is not", "is not empty", "is not like", "like"}));
  // Name answers true and Reason false, following the editor and cross-reference rules tested
  // above.
  EXPECT_TRUE(UsesLookup(name));
  EXPECT_FALSE(UsesLookup(s.FieldList[s.FieldList.FindByCaption("Reason")]));
}

}  // namespace
}  // namespace fyn
