/*
 * Turns dataset rows into CSV text. WriteCsv fills one vector of cells from the field names, then
 * refills it for each row with FieldValueText and a NULL flag per field. CsvLine joins each row,
 * quoting fields through CsvField, and each line is converted from Windows-1252 to UTF-8 before it
 * is written.
 */
#include "app/csvtext.h"

#include <ostream>
#include <variant>

#include "base/zntdatetime.h"
#include "base/zntmath.h"
#include "data/dataset.h"
#include "data/field.h"
#include "rtl/win1252.h"
#include "sql/zntvalue.h"

namespace fyn {

// For example, the text a,"b becomes "a,""b"; text without a comma, quote, CR or LF comes back
// unchanged.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

std::string CsvLine(const std::vector<std::string>& cells, const std::vector<bool>& nulls) {
  // A line holding nothing would be skipped by readers and its row lost.
  if (cells.size() == 1 && cells[0].empty()) return "\"\"";
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    // A flag vector shorter than cells treats the missing entries as not NULL.
    const bool null = i < nulls.size() && nulls[i];
    if (null) continue;
    line += cells[i].empty() ? std::string("\"\"") : CsvField(cells[i]);
  }
  return line;
}

std::string FieldValueText(const TField& f, bool padded) {
  const TVariant v = f.Value();
  // The cases assume the variant's alternatives in the order null, bool, int64, double, TMoney,
  // string and TDateTime; an index outside these gives empty text.
  switch (v.index()) {
    case 0:
      return {};
    case 1:
      return std::get<bool>(v) ? "TRUE" : "FALSE";
    case 2:
      return std::to_string(std::get<int64_t>(v));
    case 3:
      return znt::FloatToText(std::get<double>(v));
    case 4: {
      const TMoney m = std::get<TMoney>(v);
      return padded ? m.ToString(f.Scale()) : znt::DecimalToText(m.scaled);
    }
    case 5: {
      const std::string& s = std::get<std::string>(v);
      const TFieldType t = f.DataType();
      // Binary fields are written as hexadecimal text.
      if (t == TFieldType::Blob || t == TFieldType::Bytes || t == TFieldType::VarBytes)
        return znt::BytesToHex(s);
      return s;
    }
    case 6: {
      const TDateTime d = std::get<TDateTime>(v);
      // A Date field writes only its day and a Time field only its milliseconds; anything else is
      // written as a full timestamp.
      if (f.DataType() == TFieldType::Date) return znt::DateToText(d.day);
      if (f.DataType() == TFieldType::Time) return znt::TimeToText(d.msec);
      return znt::TimestampToText(znt::EncodeTimestamp(d.day, d.msec));
    }
  }
  return {};
}

int64_t WriteCsv(TDataSet& ds, std::ostream& out) {
  const int columns = ds.FieldCount();
  std::vector<std::string> cells(static_cast<size_t>(columns));
  std::vector<bool> nulls(static_cast<size_t>(columns), false);
  for (int i = 0; i < columns; ++i) cells[static_cast<size_t>(i)] = ds.Fields(i).FieldName();
  out << Win1252ToUtf8(CsvLine(cells, nulls)) << "\n";
  int64_t rows = 0;
  // The vectors are reused for every row, and each row's values and NULL flags overwrite the
  // previous row's.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    for (int i = 0; i < columns; ++i) {
      const TField& f = ds.Fields(i);
      nulls[static_cast<size_t>(i)] = f.IsNull();
      cells[static_cast<size_t>(i)] = FieldValueText(f, false);
    }
    out << Win1252ToUtf8(CsvLine(cells, nulls)) << "\n";
    ++rows;
  }
  return rows;
}

}  // namespace fyn
