// The SQL shell: statement splitting, CSV quoting, the command line, and
// whole runs over a home folder made by the program's own bootstrap.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tables.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "rtl/apppaths.h"
#include "zntsql/shell.h"

namespace fyn::sqlshell {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Gathers only the text of each piece SplitStatements returns and passes `complete` through, so
// callers that don't care about completeness can leave it null.
Lines Texts(std::string_view script, bool* complete = nullptr) {
  Lines out;
  for (const TStatementPiece& p : SplitStatements(script, complete)) out.push_back(p.text);
  return out;
}

TEST(SplitStatements, CutsAtSeparatorsAndLineEndingSemicolons) {
  struct Case {
    const char* script;
    Lines pieces;
    bool complete;
  };
  // Each case shows one rule. A semicolon cuts only where the line ends, and trailing spaces or a
  // line comment don't stop that. The text after a cut keeps its leading newline or spaces. The
  // separator byte cuts anywhere. Pieces holding only blanks or comments are dropped. An open
  // string or an unended last statement leaves `complete` false.
  const Case cases[] = {
      {"SELECT 1;\nSELECT 2;\n", {"SELECT 1", "\nSELECT 2"}, true},
      {"SELECT 1; SELECT 2", {"SELECT 1; SELECT 2"}, false},  // not at a line's end
      {"SELECT 1;   -- first\r\nSELECT 2", {"SELECT 1", "   -- first\r\nSELECT 2"}, false},
      {"A\xAC" "B\xAC\r\n", {"A", "B"}, true},
      {"SELECT 'a;\nb';\n", {"SELECT 'a;\nb'"}, true},  // inside a string
      {"SELECT CASE WHEN A THEN 1\nEND;\nSELECT 2;", {"SELECT CASE WHEN A THEN 1\nEND", "\nSELECT 2"},
       true},
      {"SELECT 'open", {"SELECT 'open"}, false},
      {"  \n-- nothing\n\xAC  \n", {}, true},
      {"", {}, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check below passes only if
    // SplitStatements really wrote the flag.
    bool complete = !c.complete;
    EXPECT_EQ(Texts(c.script, &complete), c.pieces) << c.script;
    EXPECT_EQ(complete, c.complete) << c.script;
  }
}

TEST(SplitStatements, KeepsTriggerBodiesWhole) {
  const std::string trigger =
      "CREATE TRIGGER \"t\" BEFORE INSERT ON \"T\"\nBEGIN\nSET NEWROW.a = 1;\n"
      "BEGIN\nSET NEWROW.b = CASE WHEN NEWROW.c THEN 1 END;\nEND;\nEND";
  // The inner BEGIN and the CASE ... END must not close the trigger: only the last END, followed
  // by a line-ending semicolon, ends it, so the whole body comes back as one piece.
  bool complete = false;
  EXPECT_EQ(Texts(trigger + ";\nSELECT 1;\n", &complete), (Lines{trigger, "\nSELECT 1"}));
  EXPECT_TRUE(complete);
  // Inside the block the statement is not finished yet.
  Texts("CREATE TRIGGER t BEFORE INSERT ON T\nBEGIN\nSET NEWROW.a = 1;\n", &complete);
  EXPECT_FALSE(complete);
  // The separator always cuts, as the program's banks end their triggers.
  EXPECT_EQ(Texts("BEGIN\nSET a = 1;\nEND\xAC" "SELECT 1"),
            (Lines{"BEGIN\nSET a = 1;\nEND", "SELECT 1"}));
}

// A field is quoted only when it holds a comma, a double quote, LF or CR, and inner quotes are
// doubled. An empty string stays unquoted here; CsvLine decides how empty text and NULL differ.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plain text"), "plain text");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
}

TEST(ParseArguments, OptionsAndFiles) {
  // Repeated -c values collect in order and "-" counts as a file name. A -c with no value, or an
  // unknown option, throws std::invalid_argument instead of returning options.
  TShellOptions o = ParseArguments({"--database", "Configuration", "-c", "SELECT 1", "--csv",
                                    "a.sql", "-", "-c", "SELECT 2"});
  EXPECT_EQ(o.database, "Configuration");
  EXPECT_EQ(o.commands, (Lines{"SELECT 1", "SELECT 2"}));
  EXPECT_EQ(o.files, (Lines{"a.sql", "-"}));
  EXPECT_TRUE(o.csv);
  EXPECT_THROW(ParseArguments({"-c"}), std::invalid_argument);
  EXPECT_THROW(ParseArguments({"--bogus"}), std::invalid_argument);
  EXPECT_TRUE(ParseArguments({"--help"}).show_help);
}

// A home folder in which the program has started once.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which needs the writable buffer std::string::data()
    // gives since C++17.
    std::string templ = (fs::temp_directory_path() / "zntsql-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    home_ = templ;
    SetAppHome(home_);
    std::string failure;
    // Runs the program's own bootstrap in the new home. Any exception it reports is kept so the
    // assertion shows its message.
    CreateDataModule([&](const std::exception& e) { failure = e.what(); });
    ASSERT_EQ(failure, "");
    // The first name holds a comma and double quotes for the CSV tests. The second row leaves
    // balance, date and cheque NULL, which later tests print.
    tbl->FynDB.Execute(
        "INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance, _BalanceDate) VALUES "
        "('12-34', 'Smith, \"J\"', 'Bank Account', 1250.5, DATE '2024-03-01')");
    tbl->FynDB.Execute(
        "INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('99', 'Caf\xE9', 'CASH')");
    // Closes the program's data module so each shell run below opens the files itself.
    DestroyDataModule();
  }
  void TearDown() override {
    SetAppHome("");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  int Run(const Lines& args, const std::string& input = {}) {
    TShellOptions o = ParseArguments(args);
    std::istringstream in(input);
    std::ostringstream out, err;
    // The last argument false runs without prompts, unlike the interactive test, which passes
    // true. Output and errors are kept for the assertions.
    const int status = RunShell(o, in, out, err, false);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  std::string home_, out_, err_;
};

TEST_F(ShellTest, ListsTheFourTablesOfTheProgramsDatabase) {
  // The dash line is as wide as the longest value: "AnalysisCodes" has 13 letters, so 13 dashes.
  // rfind(..., 0) == 0 is a prefix test.
  ASSERT_EQ(Run({"-c", "SELECT Name FROM Information.Tables ORDER BY Name"}), 0) << err_;
  // The time varies; everything before it does not.
  EXPECT_EQ(out_.rfind("Name\n-------------\nAccounts\nAnalysisCodes\nRepeats\nTransactions\n"
                       "(4 rows in ",
                       0),
            0u)
      << out_;
  // .tables prints bare names, with no header and no count line.
  ASSERT_EQ(Run({"-c", ".tables"}), 0) << err_;
  EXPECT_EQ(out_, "Accounts\nAnalysisCodes\nRepeats\nTransactions\n");
}

TEST_F(ShellTest, CsvHoldsOnlyDataInItsExactForm) {
  ASSERT_EQ(Run({"--csv", "-c",
                 "SELECT _AccNo, _Name, _Adjustor, _Balance, _BalanceDate, _LastCheque, "
                 "_Balance > 1000 AS Big FROM Accounts ORDER BY _AccNo;\n"
                 "SELECT _Name FROM Accounts WHERE _ID = 0;\n"
                 "UPDATE Accounts SET _LastCheque = 7 WHERE _AccNo = '99'"}),
            0)
      << err_;
  // In CSV the balance prints as 1250.5, while aligned output gives 1250.50. The boolean prints
  // TRUE and NULLs are empty fields. The query that finds no row still prints its header. The
  // UPDATE adds nothing here.
  EXPECT_EQ(out_,
            "_AccNo,_Name,_Adjustor,_Balance,_BalanceDate,_LastCheque,Big\n"
            "12-34,\"Smith, \"\"J\"\"\",1,1250.5,2024-03-01,,TRUE\n"
            "99,Caf\xC3\xA9,1,,,,\n"
            "_Name\n");
  // Row counts and affected counts go to standard error, so standard output holds data only.
  EXPECT_NE(err_.find("2 rows in"), std::string::npos) << err_;
  EXPECT_NE(err_.find("1 row affected in"), std::string::npos) << err_;
}

TEST(CsvLine, KeepsNullAndEmptyTextApartAndNeverWritesAnEmptyLine) {
  struct Case {
    std::vector<std::string> cells;
    std::vector<bool> nulls;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"a", "", "c"}, {false, true, false}, "a,,c"},        // NULL: an empty field
      {{"a", "", "c"}, {false, false, false}, "a,\"\",c"},   // empty text: quoted
      {{"", ""}, {true, true}, ","},
      {{"", ""}, {false, true}, "\"\","},
      {{""}, {true}, "\"\""},   // one NULL field alone: not an empty line
      {{""}, {false}, "\"\""},  // nor one empty text
      {{"x,y"}, {false}, "\"x,y\""},
  };
  // With one cell, a NULL and an empty text both become "" so a row is never an empty line. With
  // two or more cells, a NULL is an empty field and empty text is quoted.
  for (const Case& c : cases) EXPECT_EQ(CsvLine(c.cells, c.nulls), c.line);
}

TEST_F(ShellTest, CsvOfAOneColumnResultKeepsEveryRow) {
  ASSERT_EQ(Run({"--csv", "-c",
                 "SELECT _LastCheque FROM Accounts ORDER BY _AccNo;\n"
                 "SELECT _AccNo, _LastCheque, '' AS E FROM Accounts ORDER BY _AccNo"}),
            0)
      << err_;
  // Both _LastCheque values are NULL. Alone in a row each prints as "", so the two rows stay two
  // lines, while in the three-column result the NULLs are empty and the empty text is quoted.
  EXPECT_EQ(out_,
            "_LastCheque\n\"\"\n\"\"\n"
            "_AccNo,_LastCheque,E\n12-34,,\"\"\n99,,\"\"\n");
}

TEST_F(ShellTest, CheckFindsARemovedKeyAndRecoverRebuildsTheIndexes) {
  ASSERT_EQ(Run({"-c", ".check"}), 0) << err_;
  EXPECT_EQ(out_, "0 problems\n");

  // Behind the shell's back, the key of one analysis code leaves its index.
  std::string failure;
  CreateDataModule([&](const std::exception& e) { failure = e.what(); });
  ASSERT_EQ(failure, "");
  tbl->FynDB.Execute("INSERT INTO AnalysisCodes VALUES ('FOOD')");
  tbl->FynDB.Execute("INSERT INTO AnalysisCodes VALUES ('RENT')");
  {
    // dynamic_cast to a reference throws std::bad_cast if the data module is not on a local
    // database, so the index calls below only ever reach the local engine.
    auto& db = dynamic_cast<znt::TZNTLocalDatabaseManager&>(tbl->FynDB.DatabaseManager());
    znt::TZNTTableManager& t = db.OpenTable("AnalysisCodes");
    // Looks up the index named PK and takes its first key column, so the key built below has that
    // column's type and name.
    const size_t pk = static_cast<size_t>(t.IndexPosition("PK"));
    const znt::TZNTTableKeyColumn& c = t.IndexSpecs()[pk].columns[0];
    znt::TZNTValues key;
    key.AddContained(c.type, znt::TZNTValueKind::Column, c.name).SetString("FOOD");
    // Removes FOOD's entry from the primary key while its row stays in the table, which is the
    // mismatch .check must report.
    t.Indexes().DeleteKey(pk, key, 0);
    // Writes the changed index file out before the table closes, so the shell runs below read the
    // damaged index.
    t.Indexes().File().WriteChanges(true);
    db.CloseTable(t);
  }
  DestroyDataModule();

  // Found problems give exit status 1, both for one named table and for all tables.
  EXPECT_EQ(Run({"-c", ".check AnalysisCodes"}), 1);
  EXPECT_EQ(out_, "AnalysisCodes: Row 1 (__RowID 1) is missing from index PK\n1 problem\n");
  EXPECT_EQ(Run({"-c", ".check"}), 1);
  EXPECT_EQ(out_, "AnalysisCodes: Row 1 (__RowID 1) is missing from index PK\n1 problem\n");
  ASSERT_EQ(Run({"-c", ".recover AnalysisCodes"}), 0) << err_;
  EXPECT_EQ(out_, "The table AnalysisCodes was repaired successfully\n");
  // After .recover, the check passes, and the lowercase lookup 'food' returns the row stored as
  // FOOD.
  ASSERT_EQ(Run({"--csv", "-c", ".check\nSELECT _ID FROM AnalysisCodes WHERE _ID = 'food'"}), 0)
      << err_;
  EXPECT_EQ(out_, "0 problems\n_ID\nFOOD\n");
  // An unknown table name makes .recover fail with status 1 and the engine's error 401 on standard
  // error.
  EXPECT_EQ(Run({"-c", ".recover Nowhere"}), 1);
  EXPECT_NE(err_.find("Zentaro Error #401"), std::string::npos) << err_;
}

TEST_F(ShellTest, AlignedOutputPadsColumnsAndShowsNull) {
  ASSERT_EQ(Run({"-c", "SELECT _AccNo, _Balance FROM Accounts ORDER BY _AccNo"}), 0) << err_;
  // Text is left-aligned and numbers are right-aligned with two decimals, so 1250.5 prints as
  // 1250.50 and a NULL as the word NULL. The cut at '(' drops the count line, whose time varies.
  EXPECT_EQ(out_.substr(0, out_.find('(')),
            "_AccNo  _Balance\n"
            "------  --------\n"
            "12-34    1250.50\n"
            "99          NULL\n");
}

TEST_F(ShellTest, ASyntaxErrorPrintsTheEnginesMessageAndStops) {
  EXPECT_EQ(Run({"-c", "SELECT * FORM Accounts;\nUPDATE Accounts SET _LastCheque = 1;\n"}), 1);
  // Column 15 is where "Accounts" starts: "SELECT * FORM " is 14 characters long.
  EXPECT_EQ(err_.rfind("Zentaro Error #700 An error was found in the statement at line 1 and "
                       "column 15 (Expected FROM but instead found Accounts)",
                       0),
            0u)
      << err_;
  EXPECT_EQ(out_, "");  // the UPDATE did not run
  // Counting rows with _LastCheque = 1 proves the UPDATE after the failing statement never ran.
  ASSERT_EQ(Run({"--csv", "-c", "SELECT COUNT(*) AS N FROM Accounts WHERE _LastCheque = 1"}), 0);
  EXPECT_EQ(out_, "N\n0\n");
}

TEST_F(ShellTest, InteractiveUseGoesOnAfterAnError) {
  TShellOptions o;
  std::istringstream in("SELECT nonsense FROM;\nSELECT COUNT(*) AS N\nFROM Accounts;\n.quit\n");
  std::ostringstream out, err;
  // Interactive mode reports the error and reads on, so the run still ends with status 0 at .quit.
  EXPECT_EQ(RunShell(o, in, out, err, true), 0);
  EXPECT_NE(err.str().find("Zentaro Error #700"), std::string::npos);
  EXPECT_NE(out.str().find("zntsql> "), std::string::npos);
  // The continuation prompt shows because the COUNT statement spans two lines. "N\n-\n2\n" is the
  // aligned result: one dash for the one-letter header.
  EXPECT_NE(out.str().find("   ...> "), std::string::npos);  // the statement went on
  EXPECT_NE(out.str().find("N\n-\n2\n"), std::string::npos) << out.str();
}

TEST_F(ShellTest, ScriptsFromFilesAndStandardInput) {
  const std::string script = home_ + "/script.sql";
  // The file mixes a line-ending semicolon with the two-byte separator, and both must cut. The
  // trailing blank in 'food ' is trimmed before the value is stored.
  std::ofstream(script) << "INSERT INTO AnalysisCodes VALUES ('food ');\n"
                           "INSERT INTO AnalysisCodes VALUES ('Caf\xC3\xA9')\xC2\xAC"
                           "SELECT _ID FROM AnalysisCodes ORDER BY _ID;\n";
  ASSERT_EQ(Run({"--csv", script}), 0) << err_;
  EXPECT_EQ(out_, "_ID\nCAF\xC3\x89\nFOOD\n");  // the trigger's UPPER knows accents
  // "-" as a file name reads the script from standard input, here the string passed to Run.
  ASSERT_EQ(Run({"--csv", "-"}, "SELECT COUNT(*) AS N FROM AnalysisCodes;\n"), 0) << err_;
  EXPECT_EQ(out_, "N\n2\n");
  // A character the database cannot hold is refused, not replaced.
  EXPECT_EQ(Run({"-c", "INSERT INTO AnalysisCodes VALUES ('\xCE\xA9')"}), 1);
  // The refusal names the character by its code point.
  EXPECT_NE(err_.find("U+03A9"), std::string::npos) << err_;
  // A script file that doesn't exist gives exit status 1.
  EXPECT_EQ(Run({home_ + "/missing.sql"}), 1);
}

TEST_F(ShellTest, SchemaWritesStatementsThatRebuildTheTable) {
  ASSERT_EQ(Run({"-c", ".schema Transactions"}), 0) << err_;
  const std::string schema = out_;
  EXPECT_EQ(schema.rfind("CREATE TABLE \"Transactions\"\n(\n  \"_ID\" INTEGER GENERATED ALWAYS AS "
                         "IDENTITY (START WITH 0, INCREMENT BY 1)",
                         0),
            0u)
      << schema;
  EXPECT_NE(schema.find("CONSTRAINT \"Value\" CHECK ("), std::string::npos) << schema;
  EXPECT_NE(schema.find("CREATE INDEX \"DownDate\" ON \"Transactions\" (\"_Date\" DESC);"),
            std::string::npos)
      << schema;
  EXPECT_NE(schema.find("CREATE TRIGGER \"biRemoveTrailingBlanks\" BEFORE INSERT ON "
                        "\"Transactions\"\nBEGIN\n"),
            std::string::npos)
      << schema;
  // Fed to the shell in another database, it makes the same table.
  ASSERT_EQ(Run({"--database", "Configuration", "-c",
                 "CREATE DATABASE \"Copy\" PATH '" + home_ + "/Copy'"}),
            0)
      << err_;
  // Creating the Copy database through Configuration and then running the schema there must give a
  // table whose .schema output equals the first exactly.
  ASSERT_EQ(Run({"--database", "Copy", "-c", schema}), 0) << err_;
  ASSERT_EQ(Run({"--database", "Copy", "-c", ".schema Transactions"}), 0) << err_;
  EXPECT_EQ(out_, schema);
  // An unknown table and an unknown dot command both exit with status 1.
  EXPECT_EQ(Run({"-c", ".schema NoSuchTable"}), 1);
  EXPECT_EQ(Run({"-c", ".frobnicate"}), 1);
  EXPECT_NE(err_.find("Unknown command: .frobnicate"), std::string::npos);
}

TEST_F(ShellTest, PlansGoToStandardError) {
  ASSERT_EQ(Run({"--csv", "-c", ".plan on\nSELECT _Name FROM Accounts WHERE _AccNo = '99';\n"
                                ".plan off\nSELECT COUNT(*) AS N FROM Accounts;\n"}),
            0)
      << err_;
  EXPECT_EQ(out_, "_Name\nCaf\xC3\xA9\nN\n2\n");
  EXPECT_NE(err_.find("Accounts"), std::string::npos);
  // After .plan off, "Accounts" must not show up in standard error past the first query's "1 row
  // in" line.
  EXPECT_EQ(err_.find("Accounts", err_.find("1 row in")), std::string::npos);  // off again
}

TEST_F(ShellTest, TheDatabaseIsConfigurationUntilTheProgramMadeItsOwn) {
  // With the configuration file and its .Old copy gone, the shell falls back to the Configuration
  // database. Only that database has a Databases table, and it lists itself alone.
  fs::remove(home_ + "/ZNTConfig.ZNTCfg");
  fs::remove(home_ + "/ZNTConfig.ZNTCfg.Old");
  ASSERT_EQ(Run({"--csv", "-c", "SELECT Name FROM Databases"}), 0) << err_;
  EXPECT_EQ(out_, "Name\nConfiguration\n");  // a table only that database has
}

TEST_F(ShellTest, TheProgramRunsFromTheCommandLine) {
  const std::string out = home_ + "/out.txt", err = home_ + "/err.txt";
  // The home path goes inside single quotes for the shell that std::system starts. Output and
  // errors are sent to files for checking.
  const std::string base = std::string(ZNTSQL_BINARY) + " --home '" + home_ + "' ";
  int status = std::system((base + "--csv -c 'SELECT Name FROM Information.Tables ORDER BY Name' >" +
                            out + " 2>" + err)
                               .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::stringstream got;
  got << std::ifstream(out).rdbuf();
  EXPECT_EQ(got.str(), "Name\nAccounts\nAnalysisCodes\nRepeats\nTransactions\n");
  status = std::system((base + "-c 'SELECT FROM' >" + out + " 2>" + err).c_str());
  // A statement error exits 1, while a bad option exits 2, so scripts can tell the two apart.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::stringstream errors;
  errors << std::ifstream(err).rdbuf();
  EXPECT_EQ(errors.str(),
            "Zentaro Error #700 An error was found in the statement at line 1 and column 11 "
            "(Missing FROM)\n")
      << errors.str();
  status = std::system((base + "--bogus >" + out + " 2>" + err).c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace fyn::sqlshell
