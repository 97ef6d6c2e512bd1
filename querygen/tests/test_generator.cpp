// The generator's SQL, filters and counts, checked as text and then run by
// the engine over a small set of books, so that the engine accepting what the
// generator writes is tested rather than assumed.
#include <algorithm>

#include "querygen/tests/qg_fixture.h"

namespace fyn {
namespace {

using test::Row;
using test::TBooks;
using Lines = std::vector<std::string>;

// The generator aliases each table by its database-qualified name with the dot removed:
// "_FynDB_.Transactions" becomes "_FynDB_Transactions", while FROM names the bare "Transactions".
constexpr const char* kName = R"("_FynDB_Transactions"."_Name")";
constexpr const char* kDate = R"("_FynDB_Transactions"."_Date")";
constexpr const char* kIncome = R"("_FynDB_Transactions"."_Income")";

// Fields of the transactions alone, without listing or sorting defaults.
struct TExample {
  // Get runs first so that tbl and its session exist before the settings take them. Each entry's
  // dtf is "database.table.field".
  TExample() : gen(&settings) {
    TBooks::Get();
    settings.SetSession(&tbl->FynSession);
    settings.PrimaryTable = "_FynDB_.Transactions";
    struct {
      const char* caption;
      const char* field;
      const char* cls;
      const char* type;
    } fields[] = {
        {"Date of transaction", "_Date", "General", "date"},
        {"Name (payee or payer)", "_Name", "Alpha", "varchar"},
        {"Reason", "_Reason", "Alpha", "varchar"},
        {"Income", "_Income", "General", "decimal"},
        {"Reconciled", "_Reconciled", "Boolean", "boolean"},
    };
    for (const auto& f : fields) {
      TFieldListEntry& e = settings.FieldList.Add();
      e.SetCaption(f.caption);
      e.dtf = std::string("_FynDB_.Transactions.") + f.field;
      e.FieldClass = f.cls;
      e.SetFieldType(f.type);
    }
  }
  // This assumes the caption exists and dereferences the lookup unchecked.
  TFieldListEntry& Entry(const char* caption) { return *settings.FieldList.EntryByCaption(caption); }
  // The names of the rows the generated statement gives, sorted.
  Lines Names() {
    gen.ListFields = {"Name (payee or payer)"};
    Lines names = TBooks::Get().Column(gen.GetSQL());
    std::sort(names.begin(), names.end());
    return names;
  }
  TkivSQGSettings settings;
  TkivSQGGenerator gen;
};

TEST(Generator, TheWorkedExample) {
  TExample x;
  x.gen.ListFields = {"Date of transaction", "Name (payee or payer)"};
  x.gen.Rows = {Row({{kColField, "Date of transaction"}, {kColTest, "is on or after"}, {kColReal, "2008-1-1"},
                     {kColLink, "AND"}, {kColCase, "-"}}),
                Row({{kColField, "Name (payee or payer)"}, {kColTest, "like"}, {kColReal, "shop"}, {kColCase, "N"}})};
  // Each part of the statement is a list of lines. Text flags such as "N" and "Y" go in kColCase,
  // and "-" stands for a field that is not text.
  const std::string sql = x.gen.GetSQL();
  EXPECT_EQ(x.gen.SQLText, (Lines{"SELECT",
                                  R"("_FynDB_Transactions"."_Date",)",
                                  R"("_FynDB_Transactions"."_Name")",
                                  "",
                                  "FROM",
                                  R"("Transactions" AS "_FynDB_Transactions")",
                                  "",
                                  "WHERE",
                                  R"("_FynDB_Transactions"."_Date" >= DATE '2008-1-1' AND )",
                                  R"("_FynDB_Transactions"."_Name" COLLATE ANSI LIKE  '%shop%')",
                                  ""}));
  std::string lines;
  // GetSQL ends every line with CRLF, including the trailing empty one, so the expected text is
  // rebuilt the same way.
  for (const std::string& l : x.gen.SQLText) lines += l + "\r\n";
  EXPECT_EQ(sql, lines);
  // "Shop" differs in case; only the row of 15 February has "shop".
  EXPECT_EQ(TBooks::Get().Rows(sql), (std::vector<Lines>{{"2008-02-15", "shop"}}));
}

TEST(Generator, SingleConditions) {
  // Fixing the clock on 27 February 2008 makes "drThisMonth" February 2008, which ends on the 29th
  // in that leap year, and "drLastYear" 2007.
  znt::TZNTFixedClock clock(test::Noon(2008, 2, 27));
  struct Case {
    const char* field;
    const char* test;
    const char* value;
    const char* flag;
    std::string condition;
    size_t rows;
  } cases[] = {
      {"Name (payee or payer)", "is exactly", "shop", "Y", std::string(kName) + " = 'shop'", 2},
      {"Name (payee or payer)", "is exactly", "shop", "N", std::string(kName) + " COLLATE ANSI = 'shop'", 1},
      {"Name (payee or payer)", "starts with", "ab", "Y", std::string(kName) + " LIKE 'ab%'", 0},
      {"Name (payee or payer)", "starts with", "fo", "Y", std::string(kName) + " LIKE 'fo%'", 1},
      {"Name (payee or payer)", "ends with", "all", "Y", std::string(kName) + " LIKE '%all'", 1},
      {"Name (payee or payer)", "is not like", "ab", "Y", std::string(kName) + " NOT LIKE  '%ab%'", 5},
      {"Name (payee or payer)", "is empty", "", "Y", std::string(kName) + " IS NULL ", 0},
      {"Name (payee or payer)", "is exactly", "O'Brien", "Y", std::string(kName) + " = 'O''Brien'", 1},
      {"Income", "greater than", "10", "-", std::string(kIncome) + " > 10", 1},
      {"Income", "greater than", " 4.5 ", "-", std::string(kIncome) + " > 4.5", 2},
      {"Income", "is between", "10|20", "-", std::string(kIncome) + " BETWEEN 10 AND 20", 0},
      {"Income", "is between", "1|10", "-", std::string(kIncome) + " BETWEEN 1 AND 10", 1},
      {"Date of transaction", "is before", "2008-1-1", "-", std::string(kDate) + " < DATE '2008-1-1'", 1},
      {"Date of transaction", "is exactly", "dsToday", "-", std::string(kDate) + " = CURRENT_DATE", 0},
      {"Date of transaction", "is not", "drLastYear", "-",
       std::string(kDate) + " NOT BETWEEN DATE '2007-01-01' AND DATE '2007-12-31'", 4},
      {"Date of transaction", "is exactly", "drThisMonth", "-",
       std::string(kDate) + " BETWEEN DATE '2008-2-01' AND DATE '2008-2-29'", 2},
      {"Date of transaction", "is not", "drThisMonth", "-",
       std::string(kDate) + " NOT BETWEEN DATE '2008-2-01' AND DATE '2008-2-29'", 3},
      {"Reconciled", "is True", "", "-", R"("_FynDB_Transactions"."_Reconciled" = True )", 2},
      {"Reconciled", "is not True", "", "-", R"("_FynDB_Transactions"."_Reconciled" <> True )", 3},
  };
  // Each case builds a fresh example because Names changes ListFields and each case replaces the
  // rows.
  for (const Case& c : cases) {
    TExample x;
    x.gen.Rows = {Row({{kColField, c.field}, {kColTest, c.test}, {kColReal, c.value}, {kColCase, c.flag}})};
    x.gen.GenerateSQL();
    EXPECT_EQ(x.gen.WherePart, (Lines{"WHERE", c.condition})) << c.test << " " << c.value;
    EXPECT_EQ(x.Names().size(), c.rows) << c.condition;
  }
}

// With the real cell empty, the shown text supplies the criterion.
TEST(Generator, TheCriterionComesFromCell4WhenCell9IsEmpty) {
  TExample x;
  x.gen.Rows = {Row({{kColField, "Income"}, {kColTest, "greater than"}, {kColShown, "10"}, {kColCase, "-"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart.at(1), std::string(kIncome) + " > 10");
}

// The table is created in the shared books with an ANSI_CI column and a text index. LoadIndexInfo
// must then read both back from the catalog before the word tests can use CONTAINS.
TEST(Generator, WordSearchOnATextIndexUsesContains) {
  TBooks::Get();
  tbl->FynDB.Execute("CREATE TABLE QgNotes (_ID INTEGER, _Text VARCHAR(100) COLLATE ANSI_CI)");
  tbl->FynDB.Execute("CREATE TEXT INDEX Words ON QgNotes (_Text)");
  tbl->FynDB.Execute("INSERT INTO QgNotes VALUES (1, 'the weekly shop')");
  tbl->FynDB.Execute("INSERT INTO QgNotes VALUES (2, 'shopping')");
  TkivSQGSettings settings;
  settings.SetSession(&tbl->FynSession);
  settings.PrimaryTable = "_FynDB_.QgNotes";
  TFieldListEntry& e = settings.FieldList.Add();
  e.SetCaption("Text");
  e.dtf = "_FynDB_.QgNotes._Text";
  e.FieldClass = "Alpha";
  e.SetFieldType("varchar");
  TFieldListEntry& id = settings.FieldList.Add();
  id.SetCaption("ID");
  id.dtf = "_FynDB_.QgNotes._ID";
  settings.LoadIndexInfo(e);
  EXPECT_TRUE(e.HasTextIndex);
  EXPECT_FALSE(e.HasPlainIndex);
  EXPECT_EQ(e.TextIndexCollation, "ANSI_CI");

  struct Case {
    const char* test;
    const char* condition;
    Lines ids;
  } cases[] = {
      {"contains the words", R"("_FynDB_QgNotes"."_Text" CONTAINS 'shop')", {"1"}},
      {"does not contain the words", R"("_FynDB_QgNotes"."_Text" DOES NOT CONTAIN 'shop')", {"2"}},
  };
  // Each case gets a fresh generator over the same settings. Only the case-insensitive word match
  // finds row 1's "the weekly shop" and not "shopping".
  for (const Case& c : cases) {
    TkivSQGGenerator gen(&settings);
    gen.ListFields = {"ID"};
    gen.Rows = {Row({{kColField, "Text"}, {kColTest, c.test}, {kColReal, "shop"}, {kColCase, "Y"}})};
    gen.GenerateSQL();
    EXPECT_EQ(gen.WherePart.at(1), c.condition);
    EXPECT_EQ(TBooks::Get().Column(gen.GetSQL()), c.ids) << c.test;
  }
}

TEST(Generator, ConditionTemplates) {
  TExample x;
  // In a template, $F becomes the column, $T the operator with its spaces, $V the quoted value and
  // $Case the quoted case flag.
  x.Entry("Name (payee or payer)").Tests.Udf = "(UPPER($F)$T$V OR $Case = 'X')";
  x.gen.Rows = {Row({{kColField, "Name (payee or payer)"}, {kColTest, "is exactly"}, {kColReal, "FOOD HALL"},
                     {kColCase, "N"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart.at(1), "(UPPER(" + std::string(kName) + ") = 'FOOD HALL' OR 'N' = 'X')");
  EXPECT_EQ(x.Names(), (Lines{"Food Hall"}));
}

// An open bracket is written before its row's column and a close bracket after its value. The link
// goes at the end of the line with a trailing space.
TEST(Generator, BracketGroupAndFilterMode) {
  TExample x;
  x.gen.Rows = {Row({{kColOpen, "("}, {kColField, "Name (payee or payer)"}, {kColTest, "is exactly"},
                     {kColReal, "shop"}, {kColLink, "OR"}, {kColCase, "Y"}}),
                Row({{kColField, "Name (payee or payer)"}, {kColTest, "is exactly"}, {kColReal, "food hall"},
                     {kColClose, ")"}, {kColCase, "Y"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart,
            (Lines{"WHERE", std::string("(") + kName + " = 'shop' OR ", std::string(kName) + " = 'food hall')"}));
  EXPECT_EQ(x.Names(), (Lines{"Food Hall", "Shop", "shop"}));

  // In filter mode the column is the quoted field alone.
  const std::string filter = x.gen.GetFilter();
  EXPECT_EQ(filter, R"(("_Name" = 'shop' OR "_Name" = 'food hall'))");
  EXPECT_EQ(TBooks::Get().Column("SELECT _Name FROM Transactions WHERE " + filter).size(), 3u);
}

// Rows that hold only a bracket become lines of their own, and a closing row carries the link. A
// condition with no link keeps two trailing spaces.
TEST(Generator, BracketsOnRowsOfTheirOwnAndLinks) {
  TExample x;
  x.gen.Rows = {Row({{kColOpen, "("}}),
                Row({{kColField, "Name (payee or payer)"}, {kColTest, "is exactly"}, {kColReal, "shop"},
                     {kColLink, "OR"}, {kColCase, "Y"}}),
                Row({{kColField, "Name (payee or payer)"}, {kColTest, "is exactly"}, {kColReal, "employer"},
                     {kColCase, "Y"}}),
                Row({{kColClose, ")"}, {kColLink, "AND"}}),
                Row({{kColField, "Income"}, {kColTest, "greater than"}, {kColReal, "10"}, {kColCase, "-"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart, (Lines{"WHERE", "(", std::string(kName) + " = 'shop' OR ",
                                    std::string(kName) + " = 'employer'  ", ") AND ",
                                    std::string(kIncome) + " > 10"}));
  // Only Employer's 1000.00 is over 10 among the names inside the brackets.
  EXPECT_EQ(x.Names(), (Lines{"Employer"}));
}

// With no rows the WHERE part is a single empty line and there is no ORDER BY, so the statement
// selects every column of all five transactions.
TEST(Generator, AnEmptyGridSelectsEverything) {
  TExample x;
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.SQLText, (Lines{"SELECT", "*", "", "FROM", R"("Transactions" AS "_FynDB_Transactions")", "", "",
                                  ""}));
  EXPECT_EQ(x.gen.WherePart, (Lines{""}));
  EXPECT_TRUE(x.gen.OrderPart.empty());
  EXPECT_EQ(TBooks::Get().Rows(x.gen.GetSQL()).size(), 5u);
}

// A "Y" flag needs a case-insensitive collation and "N" a case-sensitive one. A COLLATE is added
// only when the field's collation differs. An empty collation always gets one, while "-" and the
// emptiness tests never do. As "ansi_ci" shows, the suffix is dropped in the collation's own case.
TEST(Generator, CollateByFlagAndCollation) {
  struct Case {
    const char* collation;
    const char* flag;
    const char* test;
    const char* suffix;
  } cases[] = {
      {"ANSI_CI", "Y", "is exactly", ""},
      {"ANSI_CI", "N", "is exactly", " COLLATE ANSI"},
      {"ANSI", "Y", "is exactly", " COLLATE ANSI_CI"},
      {"ANSI", "N", "is exactly", ""},
      {"", "Y", "is exactly", " COLLATE ANSI_CI"},
      {"", "N", "is exactly", " COLLATE ANSI"},
      {"ANSI_CI", "-", "is exactly", ""},
      {"ANSI", "Y", "is empty", ""},
      {"ANSI", "Y", "is not empty", ""},
      {"ansi_ci", "N", "is exactly", " COLLATE ansi"},
  };
  for (const Case& c : cases) {
    TExample x;
    TFieldListEntry& e = x.Entry("Name (payee or payer)");
    // Each case sets the entry's collation directly and marks its index info as loaded.
    e.IndexInfoLoaded = true;
    e.FieldCollation = c.collation;
    EXPECT_EQ(x.gen.ConditionColumn(e, c.flag, false, c.test), kName + std::string(c.suffix))
        << c.collation << " " << c.flag << " " << c.test;
    x.gen.Rows = {Row({{kColField, "Name (payee or payer)"}, {kColTest, c.test}, {kColReal, "shop"},
                       {kColCase, c.flag}})};
    // Every collate form that ConditionColumn writes must also be accepted by the engine.
    EXPECT_NO_THROW(x.Names()) << c.collation << " " << c.flag;
  }
}

TEST(Generator, TomorrowAndYesterdayRunInTheEngine) {
  // On 29 February 2008, tomorrow is 1 March (O'Brien) and yesterday is 28 February (Employer).
  // The dates cross the end of a leap-year month.
  znt::TZNTFixedClock clock(test::Noon(2008, 2, 29));
  struct Case {
    const char* code;
    Lines names;
  } cases[] = {{"dsTomorrow", {"O'Brien"}}, {"dsYesterday", {"Employer"}}, {"dsToday", {}}};
  for (const Case& c : cases) {
    TExample x;
    x.gen.Rows = {Row({{kColField, "Date of transaction"}, {kColTest, "is exactly"}, {kColReal, c.code},
                       {kColCase, "-"}})};
    EXPECT_EQ(x.Names(), c.names) << c.code;
  }
}

// Without a text index, words are matched whole in the Reason column. Several words, with or
// without commas, must all be present.
TEST(Generator, WordTestsFindWholeWords) {
  struct Case {
    const char* test;
    const char* words;
    const char* flag;
    Lines names;
  } cases[] = {
      {"contains the words", "food", "Y", {"Food Hall", "Shop"}},
      {"contains the words", "food", "N", {"Shop"}},
      {"contains the words", "Food", "N", {"Food Hall"}},
      {"contains the words", "shop", "Y", {"Shop"}},  // not "shopping"
      {"contains the words", "shop food", "Y", {"Shop"}},
      {"contains the words", "shop, weekly", "Y", {"Shop"}},
      {"contains the words", "feb", "Y", {"Employer"}},  // "Salary (Feb)"
      {"contains the words", "sal_ry", "Y", {}},         // '_' is no wildcard in a word
      {"contains the words", "it's", "Y", {"Food Hall"}},
      {"does not contain the words", "Shop", "Y", {"Employer", "Food Hall", "O'Brien", "shop"}},
      {"does not contain the words", "food", "N", {"Employer", "Food Hall", "O'Brien", "shop"}},
  };
  for (const Case& c : cases) {
    TExample x;
    x.gen.Rows = {Row({{kColField, "Reason"}, {kColTest, c.test}, {kColReal, c.words}, {kColCase, c.flag}})};
    EXPECT_EQ(x.Names(), c.names) << c.test << " " << c.words << " " << c.flag;
    // The same condition as a filter on the table.
    Lines filtered = TBooks::Get().Column("SELECT _Name FROM Transactions WHERE " + x.gen.GetFilter());
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, c.names) << c.words;
  }
}

TEST(Generator, AChosenSortReachesOrderBy) {
  TExample x;
  // "!0" sorts ascending and "!1" descending. An unknown caption is skipped, and SortFields itself
  // is left as given.
  x.gen.SortFields = {"Income!0", "Name (payee or payer)!1", "Unknown!1"};
  x.gen.ListFields = {"Name (payee or payer)", "Income"};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.OrderPart, (Lines{"ORDER BY ", std::string(kIncome) + " ASCENDING,",
                                    std::string(kName) + " COLLATE ANSI_CI DESCENDING"}));
  EXPECT_EQ(x.gen.SortFields, (Lines{"Income!0", "Name (payee or payer)!1", "Unknown!1"}));
  Lines names = TBooks::Get().Column(x.gen.GetSQL());
  for (std::string& n : names) n = LowerCase(n);  // "Shop" and "shop" are equal here
  // NULL incomes sort first; among them names descending.
  EXPECT_EQ(names, (Lines{"shop", "shop", "food hall", "o'brien", "employer"}));
}

// Without a chosen sort, SortFields is replaced by the report's defaults, written as column
// expressions. The accounts are joined for the account name even though only Income is listed.
TEST(Generator, SortingWithoutAChoiceTakesTheDefaultsAndJoinsTheirTables) {
  TBooks::Get();
  test::TReportGen g;
  g.gen.ListFields = {"Income"};
  g.gen.GenerateSQL();
  EXPECT_EQ(g.gen.SortFields, (Lines{R"("_FynDB_Transactions"."_Date" DESCENDING)",
                                     R"("_FynDB_Accounts"."_Name" DESCENDING)"}));
  EXPECT_TRUE(g.gen.UsedTables.count("_FynDB_Accounts"));
  EXPECT_EQ(g.gen.FromPart.back(),
            R"(JOIN "Accounts" AS "_FynDB_Accounts" ON "_FynDB_Transactions"."_fkAccounts" = "_FynDB_Accounts"."_ID")");
  // Newest date first: 2008-03-01 (5.00), 2008-02-28 (1000.00), then the three rows with no
  // income.
  EXPECT_EQ(TBooks::Get().Column(g.gen.GetSQL()), (Lines{"5.00", "1000.00", "NULL", "NULL", "NULL"}));

  // A chosen sort on a field of the accounts alone joins them too.
  g.gen.SortFields = {"Account Balance!0", "Date of transaction!0"};
  EXPECT_EQ(TBooks::Get().Column(g.gen.GetSQL()), (Lines{"NULL", "NULL", "NULL", "1000.00", "5.00"}));
  EXPECT_EQ(g.gen.SortFields, (Lines{"Account Balance!0", "Date of transaction!0"}));
}

TEST(Generator, TheReportsDefaultQuery) {
  TBooks::Get();
  test::TReportGen g;
  // With no list or sort chosen, the report's defaults give seven columns, and the newest
  // transaction, O'Brien's on Visa, comes first.
  const auto rows = TBooks::Get().Rows(g.gen.GetSQL());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (Lines{"True", "Visa", "2008-03-01", "NULL", "NULL", "NULL", "5.00"}));
  EXPECT_EQ(rows[4][2], "2007-12-31");
  EXPECT_TRUE(Contains(g.gen.PreviewText(), "FILTER generated:\r\nIt is not possible to directly generate a filter"));
}

TEST(Generator, ForcedConditionsFormValidSQL) {
  TExample x;
  // The forced tests are written first, between comment markers and inside brackets. Only "Shop"
  // has a name like "shop" and spends between 10 and 15 (12.50).
  x.settings.Forced = {
      {"", "shop", "_FynDB_.Transactions._Name", "AND", "", "like", "Y"},
      {"", "10|15", "_FynDB_.Transactions._Expenditure", "", "", "is between", ""},
  };
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart, (Lines{"WHERE", "/* ---- Forced tests ---- */", "(",
                                    std::string(kName) + " LIKE  '%shop%' AND ",
                                    R"("_FynDB_Transactions"."_Expenditure" BETWEEN 10 AND 15  )", ")",
                                    "/* ---- Forced tests ---- */", ""}));
  EXPECT_EQ(x.Names(), (Lines{"Shop"}));

  x.gen.Rows = {Row({{kColField, "Date of transaction"}, {kColTest, "is after"}, {kColReal, "2008-1-1"},
                     {kColCase, "-"}})};
  x.gen.GenerateSQL();
  // A user row after the forced block is joined to it by " AND " on a line of its own. "is after"
  // 2008-1-1 then rules out Shop's 1 January.
  EXPECT_EQ(x.gen.WherePart.at(7), " AND ");
  EXPECT_EQ(x.gen.WherePart.at(8), std::string(kDate) + " > DATE '2008-1-1'");
  EXPECT_EQ(x.Names(), Lines{});
  const std::string filter = x.gen.GetFilter();
  // The filter joins all the lines with single spaces, comment markers included, and drops the
  // table alias from each column.
  EXPECT_EQ(filter,
            R"(/* ---- Forced tests ---- */ ( "_Name" LIKE  '%shop%' AND  "_Expenditure" )"
            R"(BETWEEN 10 AND 15   ) /* ---- Forced tests ---- */  AND "_Date" > DATE '2008-1-1')");
  EXPECT_EQ(TBooks::Get().Column("SELECT _Name FROM Transactions WHERE " + filter).size(), 0u);
}

// When none of the listed captions names an entry, the generator falls back to SELECT *.
TEST(Generator, ListFieldsThatNameNoEntryListEverything) {
  TExample x;
  x.gen.ListFields = {"Nothing", "Else"};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.SelectPart, (Lines{"SELECT", "*"}));
  EXPECT_EQ(TBooks::Get().Rows(x.gen.GetSQL()).size(), 5u);
}

// A row with no field gives an empty line, and the AND of the row before it is dropped because
// nothing follows.
TEST(Generator, TheGridsEmptyLastRowTakesNoLink) {
  TExample x;
  x.gen.Rows = {Row({{kColField, "Name (payee or payer)"}, {kColTest, "is exactly"}, {kColReal, "shop"},
                     {kColLink, "AND"}, {kColCase, "Y"}}),
                Row({{kColCase, "Y"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart, (Lines{"WHERE", std::string(kName) + " = 'shop'", ""}));
  EXPECT_EQ(x.Names(), (Lines{"Shop", "shop"}));
}

// A row whose field names no entry loses its condition but keeps its open bracket, so the brackets
// still pair up.
TEST(Generator, UnknownFieldsGiveOnlyTheirBracketsAndLink) {
  TExample x;
  x.gen.Rows = {Row({{kColOpen, "("}, {kColField, "Gone"}, {kColTest, "is exactly"}, {kColReal, "x"}}),
                Row({{kColField, "Income"}, {kColTest, "greater than"}, {kColReal, "10"}, {kColClose, ")"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart, (Lines{"WHERE", "(", std::string(kIncome) + " > 10)"}));
}

// A value that is not a number is quoted as one text literal. The engine then rejects the
// comparison with a decimal, and both running and counting throw. After a failed count the message
// is empty.
TEST(Generator, ValuesThatAreNotNumbersAreQuotedNotRun) {
  TExample x;
  x.gen.Rows = {Row({{kColField, "Income"}, {kColTest, "greater than"}, {kColReal, "0 OR 1=1"}})};
  x.gen.GenerateSQL();
  EXPECT_EQ(x.gen.WherePart.at(1), std::string(kIncome) + " > '0 OR 1=1'");
  EXPECT_THROW(x.Names(), std::exception);
  EXPECT_THROW(x.gen.CountRecords(), std::exception);
  EXPECT_EQ(x.gen.CountMessage(), "");
  x.gen.Rows = {Row({{kColField, "Date of transaction"}, {kColTest, "is exactly"},
                     {kColReal, "2008-1-1' OR '1'='1"}})};
  x.gen.GenerateSQL();
  // A date value's quotes are doubled, so the whole text stays inside the DATE literal.
  EXPECT_EQ(x.gen.WherePart.at(1), std::string(kDate) + " = DATE '2008-1-1'' OR ''1''=''1'");
}

// Entries are listed in order of ListAt, and 0 leaves an entry out. A gap such as 5 keeps its
// order, and of the two at 2, C comes before A.
TEST(Generator, DefaultListPlacement) {
  TExample x;
  x.settings.FieldList.Clear();
  const std::pair<const char*, int> at[] = {{"A", 2}, {"B", 1}, {"C", 2}, {"D", 5}, {"E", 0}};
  for (const auto& [caption, k] : at) {
    TFieldListEntry& e = x.settings.FieldList.Add();
    e.SetCaption(caption);
    e.dtf = "_FynDB_.Transactions._Name";
    e.RunTimeDefaults.ListAt = k;
  }
  x.gen.DefaultListFields();
  EXPECT_EQ(x.gen.ListFields, (Lines{"B", "C", "A", "D"}));
  x.gen.ListFields = {"Kept"};
  // A list that was already chosen is left alone.
  x.gen.DefaultListFields();
  EXPECT_EQ(x.gen.ListFields, (Lines{"Kept"}));
}

// With the accounts joined and no Limiter, the filter is the whole statement. With a Limiter it
// becomes a SELECT of that one column, which here finds only Employer's row.
TEST(Generator, FiltersWithJoins) {
  TBooks::Get();
  test::TReportGen g;
  g.gen.Rows = {Row({{kColField, "Income"}, {kColTest, "greater than"}, {kColReal, "10"}, {kColCase, "-"}})};
  EXPECT_EQ(g.gen.GetFilter(), g.gen.GetSQL());
  g.settings.Limiter = "_FynDB_.Transactions._ID";
  const std::string sub = g.gen.GetFilter();
  EXPECT_TRUE(StartsWith(sub, "SELECT \"_FynDB_Transactions\".\"_ID\"\r\nFROM\r\n")) << sub;
  EXPECT_EQ(TBooks::Get().Column(sub).size(), 1u);
}

// "Shop" and "shop" both match with flag "Y", giving the count of 2 and its message.
TEST(Generator, Counts) {
  TBooks::Get();
  test::TReportGen g;
  g.gen.Rows = {Row({{kColField, "Name (payee or payer)"}, {kColTest, "like"}, {kColReal, "shop"}, {kColCase, "Y"}})};
  EXPECT_EQ(g.gen.CountRecords(), 2);
  EXPECT_EQ(g.gen.CountMessage(), "The current query would generate 2 records");
}

}  // namespace
}  // namespace fyn
