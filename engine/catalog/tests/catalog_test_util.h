// Helpers shared by the catalog tests: raw access to files of an in-memory
// file manager and to the plain header and body of a container file, and the
// program's own table definitions (from fyn_tables.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/zntcommon.h"
#include "base/zntcrypto.h"
#include "base/znterror.h"
#include "catalog/tests/fyn_tables.h"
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

// The program's CREATE TABLE statements, as it sends them.
inline const std::string kAnalysisCodes = AnalysisCodesTable().create;
inline const std::string kAccounts = AccountsTable().create;
inline const std::string kTransactions = TransactionsTable().create;
inline const std::string kRepeats = RepeatsTable().create;

}  // namespace znt::test
