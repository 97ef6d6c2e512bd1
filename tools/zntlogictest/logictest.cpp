/*
 * Parses sqllogictest scripts into records, prints, sorts and hashes query results, and runs the
 * records against a TDatabase. ParseScript turns the text into TRecord values. RunScript walks
 * them in order and carries two pieces of state from record to record: the current hash threshold
 * and the first result seen for each label. For each query, the values printed by Query pass
 * through SortValues and then ResultLines, and the outcome is compared with the written answer or
 * with the label's earlier result. TTemporaryDatabase starts an engine in a fresh temporary folder
 * and removes that folder when it is destroyed.
 */
#include "logictest.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "base/zntcrypto.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntlocal.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "sql/zntvalue.h"

namespace znt::logictest {
namespace {

namespace fs = std::filesystem;

// Splits on runs of spaces and tabs and never yields an empty word: "query  ITR\trowsort" gives
// query, ITR and rowsort. The views point into line, so the caller's text must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Compares ASCII letters without regard to case, and strings of different length never match, so a
// prefix of a name is not accepted.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// True for an empty line as well as for one of only spaces and tabs.
bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The lines of a script without their line ends (LF or CR LF).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Any skipif naming this engine rejects the record, and every onlyif must name it. A record with
// onlyif lines for two different engines therefore never applies here, and a record with no
// conditions always does.
bool TRecord::Applies() const {
  for (const std::string& e : skipIf)
    if (SameWord(e, kEngineName)) return false;
  for (const std::string& e : onlyIf)
    if (!SameWord(e, kEngineName)) return false;
  return true;
}

// Records are separated by blank lines, and a '#' in the first column marks a comment line between
// records. Every branch below consumes the record up to the next blank line, so an unrecognised
// record takes its remaining lines with it.
std::vector<TRecord> ParseScript(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  std::vector<TRecord> records;
  size_t i = 0;
  // Advances the shared index i through the rest of the record and hands each line to take. It
  // leaves i on the blank line or at the end of the text.
  auto untilBlank = [&](auto&& take) {
    for (; i < lines.size() && !IsBlank(lines[i]); ++i) take(lines[i]);
  };
  while (i < lines.size()) {
    if (IsBlank(lines[i]) || lines[i][0] == '#') {
      ++i;
      continue;
    }
    TRecord r;
    // The number is 1-based and is set before the condition lines are read, so a record with
    // conditions reports the line of its first condition.
    r.line = static_cast<int>(i) + 1;
    // Conditions come first, each on its own line; words after the engine
    // name are a comment.
    for (; i < lines.size(); ++i) {
      std::vector<std::string_view> w = Words(lines[i]);
      if (w.size() >= 2 && w[0] == "skipif") r.skipIf.emplace_back(w[1]);
      else if (w.size() >= 2 && w[0] == "onlyif") r.onlyIf.emplace_back(w[1]);
      else break;
    }
    // Conditions at the very end of the text, with nothing after them, produce no record.
    if (i == lines.size()) break;
    if (IsBlank(lines[i])) {
      // Conditions that govern nothing: kept so that the run reports them.
      r.text = "skipif/onlyif without a record";
      records.push_back(std::move(r));
      continue;
    }
    std::vector<std::string_view> w = Words(lines[i]);
    r.text = std::string(lines[i]);
    ++i;
    // Joins the SQL lines with '\n'. Statements read up to the blank line, so a "----" there
    // becomes SQL. Queries stop at "----" so that the answer can follow it.
    auto sqlLines = [&](bool stopAtDashes) {
      for (; i < lines.size() && !IsBlank(lines[i]); ++i) {
        if (stopAtDashes && lines[i] == "----") break;
        if (!r.sql.empty()) r.sql += '\n';
        r.sql += lines[i];
      }
    };
    // A header not matching one of these exact shapes, such as "statement ok extra" or "query IQ
    // nosort", falls to the last branch and stays Unknown, with its first line kept in text.
    if (w[0] == "statement" && w.size() == 2 && (w[1] == "ok" || w[1] == "error")) {
      r.kind = w[1] == "ok" ? TRecord::Kind::StatementOk : TRecord::Kind::StatementError;
      sqlLines(false);
    } else if (w[0] == "query" && (w.size() == 3 || w.size() == 4) &&
               (w[2] == "nosort" || w[2] == "rowsort" || w[2] == "valuesort") &&
               w[1].find_first_not_of("ITR") == std::string_view::npos) {
      r.kind = TRecord::Kind::Query;
      r.types = std::string(w[1]);
      r.sort = w[2] == "nosort"    ? TSortMode::NoSort
               : w[2] == "rowsort" ? TSortMode::RowSort
                                   : TSortMode::ValueSort;
      if (w.size() == 4) r.label = std::string(w[3]);
      sqlLines(true);
      // Only a "----" line sets hasExpected. The answer then runs to the next blank line, so a
      // "----" followed directly by a blank line expects no values at all.
      if (i < lines.size() && lines[i] == "----") {
        ++i;
        r.hasExpected = true;
        untilBlank([&](std::string_view l) { r.expected.emplace_back(l); });
      }
    } else if (w[0] == "hash-threshold" && w.size() == 2) {
      r.kind = TRecord::Kind::HashThreshold;
      const std::string n(w[1]);
      char* end = nullptr;
      // The whole word must be a decimal number of at least zero: "8" gives 8, while "many" and
      // "8x" leave the record Unknown.
      r.threshold = std::strtoll(n.c_str(), &end, 10);
      if (end == n.c_str() || *end != '\0' || r.threshold < 0) r.kind = TRecord::Kind::Unknown;
      untilBlank([](std::string_view) {});
    } else if (w[0] == "halt" && w.size() == 1) {
      r.kind = TRecord::Kind::Halt;
      untilBlank([](std::string_view) {});
    } else {
      untilBlank([](std::string_view) {});
    }
    records.push_back(std::move(r));
  }
  return records;
}

// NULL prints as "NULL" under every type letter. A Boolean prints as 1 or 0 under I, as 1.000 or
// 0.000 under R, and falls through to its text under T.
std::string FormatValue(const TZNTValue& value, char type) {
  if (value.IsNull()) return "NULL";
  const TZNTDataType& t = value.DataType();
  if (t.code == TZNTTypeCode::Boolean && (type == 'I' || type == 'R'))
    return value.AsBoolean() ? (type == 'I' ? "1" : "1.000") : (type == 'I' ? "0" : "0.000");
  // A FLOAT or DECIMAL printed as %d goes through the engine's conversion to
  // an integer, which truncates toward zero.
  if (type == 'I' && t.IsNumber()) return std::to_string(value.AsBigInt());
  if (type == 'R' && t.IsNumber()) {
    char buf[64];
    // %.3f rounds to three places: 2/3 prints as 0.667 and the integer 7 as 7.000.
    std::snprintf(buf, sizeof buf, "%.3f", value.AsFloat());
    return buf;
  }
  // Text, and what is neither number nor text printed as its text so that a
  // mismatch shows what came back.
  std::string s = value.AsString();
  if (s.empty()) return "(empty)";
  // Replacement is per byte, so a character encoded in several bytes becomes several '@'. Tabs and
  // other control bytes become '@' as well.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '@';
  return s;
}

// Each value is fed in followed by '\n', so {"1","2","3"} hashes the bytes "1\n2\n3\n" and the
// line starts "3 values hashing to ". The hash depends on order, which is why callers sort first.
std::string HashLine(const std::vector<std::string>& values) {
  TZNTDigest digest;
  for (const std::string& v : values) {
    digest.Update(v);
    digest.Update("\n");
  }
  return std::to_string(values.size()) + " values hashing to " + TZNTDigest::ToHex(digest.Final());
}

// Checks the shape only: one line of five words, a count made of digits, the three fixed words,
// and a last word of 32 characters whose content is not examined.
bool IsHashLine(const std::vector<std::string>& lines) {
  if (lines.size() != 1) return false;
  std::vector<std::string_view> w = Words(lines[0]);
  return w.size() == 5 && w[0].find_first_not_of("0123456789") == std::string_view::npos &&
         w[1] == "values" && w[2] == "hashing" && w[3] == "to" && w[4].size() == 32;
}

std::vector<std::string> SortValues(std::vector<std::string> values, size_t columns,
                                    TSortMode sort) {
  // NoSort, and RowSort with zero columns, return the values unchanged.
  if (sort == TSortMode::ValueSort) {
    std::sort(values.begin(), values.end());
  } else if (sort == TSortMode::RowSort && columns > 0) {
    // Rows compare value by value, each value by its bytes.
    const size_t rows = values.size() / columns;
    std::vector<size_t> order(rows);
    std::iota(order.begin(), order.end(), 0);
    // Sorting row indices instead of the flat vector keeps each row's values together. row(r)
    // points at the first value of row r.
    auto row = [&](size_t r) { return values.begin() + static_cast<ptrdiff_t>(r * columns); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::lexicographical_compare(row(a), row(a) + static_cast<ptrdiff_t>(columns), row(b),
                                          row(b) + static_cast<ptrdiff_t>(columns));
    });
    std::vector<std::string> sorted;
    sorted.reserve(values.size());
    for (size_t r : order)
      for (size_t c = 0; c < columns; ++c) sorted.push_back(std::move(values[r * columns + c]));
    values = std::move(sorted);
  }
  return values;
}

std::vector<std::string> ResultLines(const std::vector<std::string>& sorted, int64_t threshold,
                                     const std::vector<std::string>& expected) {
  // With a threshold of 3, three values stay as they are; with a threshold of 2 they become one
  // hash line. An answer written as a hash line forces hashing even at threshold 0.
  if ((threshold > 0 && sorted.size() > static_cast<uint64_t>(threshold)) || IsHashLine(expected))
    return {HashLine(sorted)};
  return sorted;
}

// ---------------------------------------------------------------------------
// The database

namespace {

// Owns a temporary folder that holds the engine's configuration and the database files.
// Construction either finishes with db_ pointing at the open database, or cleans up and rethrows.
class TTemporaryDatabase : public TDatabase {
 public:
  TTemporaryDatabase() {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the directory.
    // That is why the string's own buffer is passed, which is writable since C++17.
    std::string templ = (fs::temp_directory_path() / "zntlogictest-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make " + templ);
    folder_ = templ;
    try {
      engine_.Settings().SetConfigPath(folder_);
      engine_.Start();
      session_ = std::make_unique<TZNTLocalSessionManager>(engine_);
      session_->StartSession("localhost:1", "zntlogictest", "");
      session_->Login("Administrator", "Quexpinado");
      auto& config = static_cast<TZNTLocalDatabaseManager&>(
          session_->OpenDatabase("Configuration", TZNTOpenMode::Shared));
      std::string path = folder_ + "/db";
      // Doubles each single quote so the path fits inside an SQL string constant: a'b becomes
      // a''b. The search resumes at q + 2, past the pair just made.
      for (size_t q = path.find('\''); q != std::string::npos; q = path.find('\'', q + 2))
        path.insert(q, 1, '\'');  // a quote inside the constant is written twice
      config.PrepareStatement("CREATE DATABASE LogicTest PATH '" + path + "'")->Execute();
      db_ = &static_cast<TZNTLocalDatabaseManager&>(
          session_->OpenDatabase("LogicTest", TZNTOpenMode::Shared));
    } catch (...) {
      // A destructor does not run when the constructor throws, so the cleanup has to be called
      // here before rethrowing.
      Close();
      throw;
    }
  }
  ~TTemporaryDatabase() override { Close(); }

  // Engine failures propagate as exceptions. RunScript turns them into failures, or into a pass
  // for statement error records.
  void Execute(const std::string& sql) override { db_->PrepareStatement(sql)->Execute(); }

  std::vector<std::string> Query(const std::string& sql, const std::string& types,
                                 size_t& columns) override {
    std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement(sql);
    st->Execute();
    std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
    if (!c) throw std::runtime_error("the statement gave no result set");
    // Only columns that are not hidden are counted, and they are taken from the result table, so
    // an empty result still reports its column count.
    columns = 0;
    for (const TZNTColumn& col : static_cast<TZNTLocalCursor&>(*c).Table().Table().columns)
      if (!col.Hidden()) ++columns;
    std::vector<std::string> values;
    // Each row contributes exactly columns values, read from index 1 of the row's values onward.
    // The values lie row after row, which is the flat layout SortValues expects.
    for (bool on = c->First(); on; on = c->Next()) {
      const TZNTValues& v = c->CurrentRow().values;
      // Columns beyond the type letters print as text; the count check fails
      // the record anyway.
      for (size_t i = 0; i < columns; ++i)
        values.push_back(FormatValue(v[i + 1], i < types.size() ? types[i] : 'T'));
    }
    return values;
  }

 private:
  // The session is dropped before the engine stops. A std::exception while closing is printed and
  // swallowed, and the folder is then removed whatever happened, with errors ignored.
  void Close() noexcept {
    try {
      session_.reset();
      engine_.Stop();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zntlogictest: closing the database: %s\n", e.what());
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string folder_;
  TZNTEngineManager engine_;
  std::unique_ptr<TZNTLocalSessionManager> session_;
  TZNTLocalDatabaseManager* db_ = nullptr;
};

}  // namespace

std::unique_ptr<TDatabase> NewTemporaryDatabase() { return std::make_unique<TTemporaryDatabase>(); }

// ---------------------------------------------------------------------------
// Running

TScriptResult RunScript(const std::vector<TRecord>& records, TDatabase& db) {
  TScriptResult result;
  // A value of 0 means no hashing by size. A hash-threshold record replaces it, and the new value
  // holds for all later records of the script.
  int64_t threshold = 0;
  // The result of each label as first met: the script's answer when it wrote
  // one, otherwise what the engine gave.
  std::map<std::string, std::string> labels;

  for (const TRecord& r : records) {
    // Hash-threshold and halt records are never counted as run, passed or failed.
    const bool control = r.kind == TRecord::Kind::HashThreshold || r.kind == TRecord::Kind::Halt;
    // A hash-threshold record that does not apply leaves the threshold unchanged, and a halt that
    // does not apply does not stop the script.
    if (!r.Applies()) {
      // Only records that would have run count as skipped.
      if (!control) ++result.skipped;
      continue;
    }
    if (r.kind == TRecord::Kind::HashThreshold) {
      threshold = r.threshold;
      continue;
    }
    if (r.kind == TRecord::Kind::Halt) {
      // Records after a halt are neither run nor counted as skipped.
      result.haltedAt = r.line;
      break;
    }
    ++result.run;
    const bool query = r.kind == TRecord::Kind::Query;
    if (query) ++result.queriesRun;
    // f gathers the outcome of the record. An empty message at the end means the record passed.
    TFailure f;
    f.line = r.line;
    f.sql = r.sql;
    try {
      switch (r.kind) {
        case TRecord::Kind::Unknown:
          f.message = "unrecognised record: " + r.text;
          break;
        case TRecord::Kind::StatementOk:
          db.Execute(r.sql);
          break;
        case TRecord::Kind::StatementError:
          try {
            db.Execute(r.sql);
            // Only EZNTException counts as the expected error. Any other exception reaches the
            // outer catch and fails the record with its message.
            f.message = "the statement succeeded but an error was expected";
          } catch (const EZNTException&) {
          }
          break;
        case TRecord::Kind::Query: {
          size_t columns = 0;
          std::vector<std::string> values = db.Query(r.sql, r.types, columns);
          // A column count mismatch fails the record before any comparison and leaves the label
          // unrecorded.
          if (columns != r.types.size()) {
            f.message = std::to_string(columns) + " result columns for " +
                        std::to_string(r.types.size()) + " type letters";
            break;
          }
          const std::vector<std::string> sorted = SortValues(std::move(values), columns, r.sort);
          const std::vector<std::string> lines = ResultLines(sorted, threshold, r.expected);
          // True when ResultLines replaced the values with a hash line, whether because of the
          // threshold or because the answer was written as a hash.
          const bool hashed = lines != sorted;
          // Labelled results compare as hashes: each with the first result
          // of its label.
          const std::string mine = hashed ? lines[0] : HashLine(sorted);
          // The written answer is checked first; the label is compared only when that answer
          // matched or none was written.
          if (r.hasExpected && lines != r.expected) {
            f.message = "wrong result";
            f.expected = r.expected;
            f.actual = lines;
          } else if (!r.label.empty()) {
            auto it = labels.find(r.label);
            if (it != labels.end() && it->second != mine) {
              f.message = "the result differs from the earlier one of label " + r.label;
              f.expected = {it->second};
              f.actual = {mine};
            }
          }
          // A failed hashed result carries its sorted values, so the report can show what the hash
          // stands for.
          if (hashed && !f.message.empty()) f.actualValues = sorted;
          // The first record of a label fixes the reference even if it has just failed on its
          // answer. A written answer is stored as a hash, or as written when it already is a hash
          // line, so later records always compare hash to hash.
          if (!r.label.empty() && !labels.contains(r.label)) {
            if (!r.hasExpected)
              labels[r.label] = mine;
            else
              labels[r.label] = IsHashLine(r.expected) ? r.expected[0] : HashLine(r.expected);
          }
          break;
        }
        default:
          break;
      }
    } catch (const std::exception& e) {
      // This also catches failures from Query and engine errors raised under statement ok; the
      // exception's text becomes the failure message.
      f.message = e.what();
    }
    if (f.message.empty()) {
      ++result.passed;
      if (query) ++result.queriesPassed;
    } else {
      ++result.failed;
      result.failures.push_back(std::move(f));
    }
  }
  return result;
}

}  // namespace znt::logictest
