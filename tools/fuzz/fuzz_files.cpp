// Opens a small database of the program's own tables (and one with a CLOB
// column, since theirs have none) in which one file, chosen by the first
// byte of the input, holds the rest of the input instead of what the engine
// wrote: the configuration, its ".Old" copy, the catalog, or a row, index or
// blob file. Then it starts a session, opens the database, runs what the
// program runs (reads in index order, sums, an insert, an update, a delete)
// and the integrity check. An engine error is an answer; anything else (a
// crash, a sanitizer report, another exception, a hang, memory without
// bound) is a failure for libFuzzer to report.
//
// The files the inputs replace are made when the target starts, by the
// engine itself, in a new folder inside FYN_FUZZ_HOME (or /dev/shm). With FYN_FUZZ_SEEDS set to a folder, the target writes one
// seed per file there (its selector byte, then the file as written), for
// scripts/fuzz to hand to libFuzzer as a corpus.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/tabledefs.h"
#include "base/znterror.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntlocal.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "base/zntconsts.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntosfilemgr.h"

namespace {

namespace fs = std::filesystem;
using namespace znt;

// The files an input may stand in for, relative to the home folder.
const std::vector<std::string> kFiles = {
    "ZNTConfig.ZNTCfg",         "ZNTConfig.ZNTCfg.Old",     "Info/ZNTDatabase.ZNTCat",
    "Info/ZNTDatabase.ZNTCat.Old", "Info/Accounts.ZNTTbl",  "Info/Accounts.ZNTIdx",
    "Info/Transactions.ZNTTbl", "Info/Transactions.ZNTIdx", "Info/Notes.ZNTTbl",
    "Info/Notes.ZNTIdx",        "Info/Notes.ZNTBlb",        "Info/AnalysisCodes.ZNTTbl",
};

const char* const kNotes =
    "CREATE TABLE \"Notes\" (\"_ID\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, "
    "INCREMENT BY 1), \"_Title\" VARCHAR(30) COLLATE \"ANSI_CI\", \"_Text\" CLOB, "
    "CONSTRAINT \"PK\" PRIMARY KEY (\"_ID\")) ENCRYPTED BLOB BLOCK SIZE 64";

// What the program and a user of the shell do with the books.
const char* const kStatements[] = {
    "SELECT COUNT(*) FROM Accounts",
    "SELECT * FROM Accounts ORDER BY _Name",
    "SELECT * FROM Transactions WHERE _fkAccounts = 1 ORDER BY _Date DESC",
    "SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) AS _BAL FROM Transactions "
    "WHERE _fkAccounts = 1",
    "SELECT _Name, _Reason FROM Transactions WHERE _Name = 'Grocer' ORDER BY _Name",
    "SELECT * FROM Notes ORDER BY _Title",
    "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) VALUES (1, 'Deposit', "
    "'Salary', DATE '2024-05-01', 1200)",
    "UPDATE Accounts SET _Balance = _Balance + 1 WHERE _ID = 1",
    "UPDATE Notes SET _Text = 'short' WHERE _ID = 1",
    "DELETE FROM Transactions WHERE _Name = 'Grocer'",
    "INSERT INTO Notes (_Title, _Text) VALUES ('again', 'a note that takes more than one block "
    "of sixty-four bytes to hold')",
};

std::string g_home;                     // the folder the engine works in
std::vector<std::string> g_template;    // kFiles' contents as the engine wrote them

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The program's table definitions, statement by statement.
std::vector<std::string> Definitions(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = text.find('\xAC', start)) != std::string::npos; start = at + 1)
    out.push_back(text.substr(start, at - start));
  return out;
}

// Runs `sql` and reads every row of a result, every value included.
void Run(TZNTLocalDatabaseManager& db, const std::string& sql) {
  std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql);
  st->Execute();
  std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
  if (!c) return;
  size_t seen = 0;
  for (bool on = c->First(); on; on = c->Next()) {
    const TZNTValues& v = c->CurrentRow().values;
    for (size_t i = 0; i < v.Count(); ++i) seen += v[i].IsNull() ? 0 : v[i].AsString().size();
  }
  c->RowCount();
  c->Last();
  c->Prior();
  (void)seen;
}

// The disk as the engine sees it here: the operating system's files, but
// only inside the home folder. A fuzzed configuration names its database's
// folder, and the engine makes a missing one: without the fence an input
// could make folders and files anywhere.
struct TOSFiles {
  TZNTEngineLargeOSFileManager os;
};

class TFencedFiles : private TOSFiles, public TZNTFaultFileManager {
 public:
  TFencedFiles() : TZNTFaultFileManager(os) {}
  TZNTFileStream OpenFile(const std::string& path, bool exclusive, bool read_only) override {
    Check(path);
    return TZNTFaultFileManager::OpenFile(path, exclusive, read_only);
  }
  TZNTFileStream CreateFile(const std::string& path, bool exclusive, bool temporary) override {
    Check(path);
    return TZNTFaultFileManager::CreateFile(path, exclusive, temporary);
  }
  void RenameFile(const std::string& from, const std::string& to) override {
    Check(from);
    Check(to);
    TZNTFaultFileManager::RenameFile(from, to);
  }
  void DeleteFile(const std::string& path) override {
    Check(path);
    TZNTFaultFileManager::DeleteFile(path);
  }
  void MakeFolder(const std::string& path) override {
    Check(path);
    TZNTFaultFileManager::MakeFolder(path);
  }

 private:
  static void Check(const std::string& path) {
    if (path.compare(0, g_home.size() + 1, g_home + "/") != 0 ||
        path.find("/..") != std::string::npos)
      RaiseZNTError(err::FileManager, {"Access denied to the file " + path});
  }
};

class TFencedEngine : public TZNTEngineManager {
 protected:
  std::unique_ptr<TZNTFileManager> CreateFileManager() override {
    return std::make_unique<TFencedFiles>();
  }
  std::unique_ptr<TZNTFileManager> CreateLargeFileManager() override {
    return std::make_unique<TFencedFiles>();
  }
};

struct TSession {
  TFencedEngine engine;
  std::unique_ptr<TZNTLocalSessionManager> session;
  TZNTLocalDatabaseManager* db = nullptr;

  TSession() {
    engine.Settings().SetConfigPath(g_home);
    engine.Start();
    session = std::make_unique<TZNTLocalSessionManager>(engine);
    session->StartSession("fuzz:1", "fuzz", "");
    session->Login("Administrator", "Quexpinado");
  }
  ~TSession() {
    session.reset();
    engine.Stop();
  }
  void OpenBooks() {
    db = &static_cast<TZNTLocalDatabaseManager&>(
        session->OpenDatabase("FynDB", TZNTOpenMode::Shared));
  }
};

void MakeTemplate() {
  {
    TSession s;
    auto& config = static_cast<TZNTLocalDatabaseManager&>(
        s.session->OpenDatabase("Configuration", TZNTOpenMode::Shared));
    Run(config, "CREATE DATABASE \"FynDB\" PATH '" + g_home + "/Info'");
    s.OpenBooks();
    for (const auto* lines : {&fyn::DefAnalysisCodesLines(), &fyn::DefAccountsLines(),
                              &fyn::DefTransactionsLines(), &fyn::DefRepeatsLines()})
      for (const std::string& sql : Definitions(*lines)) Run(*s.db, sql);
    Run(*s.db, kNotes);
    Run(*s.db, "CREATE INDEX \"Title\" ON \"Notes\" (\"_Title\")");
    Run(*s.db, "INSERT INTO AnalysisCodes VALUES ('FOOD')");
    Run(*s.db, "INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance) VALUES ('12-34', "
               "'Current', 'Bank Account', 100)");
    Run(*s.db, "INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('99', 'Purse', 'Cash')");
    for (int i = 0; i < 40; ++i)
      Run(*s.db, "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Expenditure, "
                 "_Analysis) VALUES (" + std::to_string(1 + i % 2) + ", 'Payment', '" +
                     (i % 3 ? "Grocer" : "Baker") + "', DATE '2024-0" + std::to_string(1 + i % 9) +
                     "-1" + std::to_string(i % 10) + "', " + std::to_string(5 + i) + ", 'FOOD')");
    Run(*s.db, "DELETE FROM Transactions WHERE _ID = 7");
    Run(*s.db, "INSERT INTO Notes (_Title, _Text) VALUES ('long', '" + std::string(300, 'n') + "')");
    Run(*s.db, "INSERT INTO Notes (_Title, _Text) VALUES ('short', 'a few words')");
  }
  for (const std::string& f : kFiles) g_template.push_back(ReadFile(g_home + "/" + f));
}

void Restore() {
  for (const fs::directory_entry& e : fs::directory_iterator(g_home + "/Info"))
    if (e.path().filename().string().find("-journal") != std::string::npos ||
        e.path().filename().string().find("-commit") != std::string::npos ||
        e.path().filename().string().find("-rebuild") != std::string::npos)
      fs::remove(e.path());
  for (size_t i = 0; i < kFiles.size(); ++i) WriteFile(g_home + "/" + kFiles[i], g_template[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer may end the process without running atexit handlers: a
  // caller that gives a folder of its own (scripts/fuzz) removes it after.
  const char* given = std::getenv("FYN_FUZZ_HOME");
  const char* base = given ? given : fs::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string templ = std::string(base) + "/fynfuzz-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  g_home = templ;
  MakeTemplate();
  if (const char* seeds = std::getenv("FYN_FUZZ_SEEDS")) {
    fs::create_directories(seeds);
    for (size_t i = 0; i < kFiles.size(); ++i)
      WriteFile(std::string(seeds) + "/file" + std::to_string(i),
                std::string(1, static_cast<char>(i)) + g_template[i]);
  }
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(g_home, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Restore();
  const size_t which = data[0] % kFiles.size();
  WriteFile(g_home + "/" + kFiles[which],
            std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    TSession s;
    s.OpenBooks();
    for (const char* sql : kStatements) {
      try {
        Run(*s.db, sql);
      } catch (const EZNTException&) {
      }
    }
    for (const char* table : {"Accounts", "Transactions", "Notes", "AnalysisCodes"}) {
      try {
        s.db->CheckTable(table);
      } catch (const EZNTException&) {
      }
    }
    try {
      s.db->RepairTableIndexes(which % 2 ? "Transactions" : "Notes");
      Run(*s.db, "SELECT * FROM Transactions ORDER BY _Date");
    } catch (const EZNTException&) {
    }
  } catch (const EZNTException&) {
    // The engine refused the file: an answer.
  }
  return 0;
}
