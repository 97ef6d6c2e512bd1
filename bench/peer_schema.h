// The program's Accounts and Transactions tables as SQLite holds them for the
// benchmarks that compare with it: the same columns, the CHECK constraint,
// the Accounts index and the seven Transactions indexes; text compares
// without case as ANSI_CI does.
#pragma once

namespace fyn::bench {

inline const char* const kPeerSchema[] = {
    "CREATE TABLE Accounts (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _AccNo TEXT NOT NULL "
    "COLLATE NOCASE, _Name TEXT NOT NULL COLLATE NOCASE, _Type TEXT NOT NULL COLLATE NOCASE, "
    "_Adjustor INTEGER DEFAULT 1, _Balance NUMERIC, _BalanceDate INTEGER, _ReconciledBalance "
    "NUMERIC, _ReconciledDate INTEGER, _UnReconciledTransactions NUMERIC, _LastCheque "
    "INTEGER)",
    "CREATE INDEX AType ON Accounts (_Type COLLATE NOCASE)",
    "CREATE TABLE Transactions (_ID INTEGER PRIMARY KEY AUTOINCREMENT, _fkAccounts INTEGER, "
    "_Type TEXT COLLATE NOCASE, _Reference TEXT COLLATE NOCASE, _Name TEXT COLLATE NOCASE, "
    "_Date INTEGER NOT NULL, _Income NUMERIC, _Expenditure NUMERIC, _Reason TEXT COLLATE "
    "NOCASE, _Analysis TEXT COLLATE NOCASE, _Reconciled INTEGER DEFAULT 0, _ReconciledDate "
    "INTEGER, CHECK ((_Income <> 0) OR (_Expenditure <> 0)))",
    "CREATE INDEX TName ON Transactions (_Name COLLATE NOCASE)",
    "CREATE INDEX TAnalysis ON Transactions (_Analysis COLLATE NOCASE)",
    "CREATE INDEX TReason ON Transactions (_Reason COLLATE NOCASE)",
    "CREATE INDEX TDownDate ON Transactions (_Date DESC)",
    "CREATE INDEX TUpDate ON Transactions (_Date ASC)",
    "CREATE INDEX TAccount ON Transactions (_fkAccounts)",
    "CREATE INDEX TType ON Transactions (_Type)",
};

}  // namespace fyn::bench
