// Helpers shared by the catalog tests: raw access to files of an in-memory
// file manager and to the plain header and body of a container file, and the
// program's own table definitions.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/zntcommon.h"
#include "base/zntcrypto.h"
#include "base/znterror.h"
#include "catalog/zntconfig.h"
#include "storage/zntmemfilemgr.h"

namespace znt::test {

inline std::string FileBytes(TZNTFileManager& files, const std::string& path) {
  TZNTFileStream s = files.OpenFile(path, false, true);
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  s.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

inline void SetFileBytes(TZNTFileManager& files, const std::string& path,
                         const std::string& bytes) {
  TZNTFileStream s = files.CreateFile(path, false, false);
  s.WriteAt(0, bytes.data(), bytes.size());
}

// A container file split into its deciphered header and body.
struct TPlainFile {
  std::string header;  // 56 bytes
  std::string body;
  std::string trailer;  // what follows the body: its sum; not written back by Bytes

  static TPlainFile Of(const std::string& bytes, const TZNTMetadataSettings& settings,
                       bool encrypted) {
    TPlainFile f{bytes.substr(0, kZNTContainerHeaderSize), bytes.substr(kZNTContainerHeaderSize),
                 {}};
    TZNTBlowfish cipher(settings.password_digest);
    if (encrypted) cipher.Decrypt(f.header.data(), f.header.size());
    const size_t length = static_cast<size_t>(f.Header().body_length);
    if (length <= f.body.size()) {
      f.trailer = f.body.substr(length);
      f.body.resize(length);
    }
    if (encrypted) cipher.Decrypt(f.body.data(), f.body.size() / 8 * 8);
    return f;
  }
  std::string Bytes(const TZNTMetadataSettings& settings, bool encrypted) const {
    std::string h = header, b = body;
    if (encrypted) {
      TZNTBlowfish cipher(settings.password_digest);
      cipher.Encrypt(h.data(), h.size());
      cipher.Encrypt(b.data(), b.size());
    }
    return h + b;
  }
  TZNTContainerHeader Header() const {
    return TZNTContainerHeader::Decode(reinterpret_cast<const unsigned char*>(header.data()));
  }
  void SetHeader(const TZNTContainerHeader& h) {
    h.Encode(reinterpret_cast<unsigned char*>(header.data()));
  }
};

// The code and text of the engine error `f` raises; code 0 when none.
template <class F>
std::pair<int, std::string> ErrorOf(F&& f) {
  try {
    f();
  } catch (const EZNTException& e) {
    return {e.ErrorCode(), e.ErrorMessage()};
  }
  return {0, ""};
}

// The tree's serialised form, to compare two trees field by field.
inline std::string Serialised(const TZNTConfigObject& root) {
  TZNTWriter w;
  root.Write(w);
  return w.TakeBuffer();
}

// `lines` joined by CR LF, as the program sends a statement (without the
// statement separator).
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string sql;
  for (const char* l : lines) sql += std::string(sql.empty() ? "" : "\r\n") + l;
  return sql;
}

// The program's table definitions, line by line as it sends them.
inline const std::string kAnalysisCodes = Lines({
    R"(CREATE TABLE "AnalysisCodes")",
    R"(()",
    R"("_ID" VARCHAR(20) COLLATE "ANSI_CI",)",
    R"(CONSTRAINT "PK" PRIMARY KEY ("_ID"))",
    R"())",
    R"(VERSION 1.00)",
    R"(ENCRYPTED)",
    R"(INDEX PAGE SIZE 4096)",
    R"(BLOB BLOCK SIZE 512)",
    R"(MAX ROW BUFFER SIZE 32768)",
    R"(MAX INDEX BUFFER SIZE 65536)",
    R"(MAX BLOB BUFFER SIZE 32768)",
});

inline const std::string kAccounts = Lines({
    R"(CREATE TABLE "Accounts")",
    R"(()",
    R"("_ID" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, INCREMENT BY 1),)",
    R"("_AccNo" VARCHAR(30) COLLATE "ANSI_CI" NOT NULL,)",
    R"("_Name" VARCHAR(50) COLLATE "ANSI_CI" NOT NULL,)",
    R"("_Type" VARCHAR(15) COLLATE "ANSI_CI" NOT NULL,)",
    R"("_Adjustor" INTEGER DEFAULT 1,)",
    R"("_Balance" DECIMAL(20, 2),)",
    R"("_BalanceDate" DATE,)",
    R"("_ReconciledBalance" DECIMAL(20, 2),)",
    R"("_ReconciledDate" DATE,)",
    R"("_UnReconciledTransactions" DECIMAL(20, 2),)",
    R"("_LastCheque" INTEGER,)",
    "",
    R"(CONSTRAINT "PK" PRIMARY KEY ("_ID"))",
    R"())",
    R"(VERSION 1)",
    R"(ENCRYPTED)",
    R"(INDEX PAGE SIZE 4096)",
    R"(BLOB BLOCK SIZE 512)",
    R"(MAX ROW BUFFER SIZE 32768)",
    R"(MAX INDEX BUFFER SIZE 65536)",
    R"(MAX BLOB BUFFER SIZE 32768)",
});

inline const std::string kTransactions = Lines({
    R"(CREATE TABLE "Transactions")",
    R"(()",
    R"("_ID" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, INCREMENT BY 1),)",
    R"("_fkAccounts" INTEGER,)",
    R"("_Type" VARCHAR(10) COLLATE "ANSI_CI",)",
    R"("_Reference" VARCHAR(20) COLLATE "ANSI_CI",)",
    R"("_Name" VARCHAR(50) COLLATE "ANSI_CI",)",
    R"("_Date" DATE NOT NULL,)",
    R"("_Income" DECIMAL(20,2),)",
    R"("_Expenditure" DECIMAL(20,2),)",
    R"("_Reason" VARCHAR(100) COLLATE "ANSI_CI",)",
    R"("_Analysis" VARCHAR(20) COLLATE "ANSI_CI",)",
    R"("_Reconciled" BOOLEAN DEFAULT FALSE,)",
    R"("_ReconciledDate" DATE,)",
    R"(CONSTRAINT "PK" PRIMARY KEY ("_ID"),)",
    R"(CONSTRAINT "Value" CHECK ((_Income <>0) OR (_Expenditure <>0)))",
    "",
    R"())",
    R"(VERSION 1)",
    R"(ENCRYPTED)",
    R"(INDEX PAGE SIZE 4096)",
    R"(BLOB BLOCK SIZE 512)",
    R"(MAX ROW BUFFER SIZE 32768)",
    R"(MAX INDEX BUFFER SIZE 65536)",
    R"(MAX BLOB BUFFER SIZE 32768)",
});

inline const std::string kRepeats = Lines({
    R"(CREATE TABLE "Repeats")",
    R"(()",
    R"("_ID" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, INCREMENT BY 1),)",
    R"("_fkAccounts" INTEGER,)",
    R"("_Type" VARCHAR(10) COLLATE "ANSI_CI",)",
    R"("_Reference" VARCHAR(20) COLLATE "ANSI_CI",)",
    R"("_Name" VARCHAR(50) COLLATE "ANSI_CI",)",
    R"("_Frequency" VARCHAR(10) COLLATE "ANSI_CI",)",
    R"("_DateLastApplied" DATE,)",
    R"("_DateNextDue" DATE,)",
    R"("_Income" DECIMAL(20,2),)",
    R"("_Expenditure" DECIMAL(20,2),)",
    R"("_Reason" VARCHAR(100) COLLATE "ANSI_CI",)",
    R"("_Analysis" VARCHAR(20) COLLATE "ANSI_CI",)",
    R"(CONSTRAINT "PK" PRIMARY KEY ("_ID"))",
    R"())",
    R"(VERSION 1)",
    R"(ENCRYPTED)",
    R"(INDEX PAGE SIZE 4096)",
    R"(BLOB BLOCK SIZE 512)",
    R"(MAX ROW BUFFER SIZE 32768)",
    R"(MAX INDEX BUFFER SIZE 65536)",
    R"(MAX BLOB BUFFER SIZE 32768)",
});

}  // namespace znt::test
