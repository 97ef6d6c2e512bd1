// Results as CSV, shared by the SQL shell and reports run from the command
// line: one header line of field names, one line per row, every field quoted
// as RFC 4180 says only when it must be, NULL as an empty field and empty
// text as "", numbers in their SQL text form, dates as yyyy-mm-dd and
// Booleans as TRUE/FALSE.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace fyn {

class TField;
class TDataSet;

// RFC 4180 quoting of one field: quoted when it holds a comma, a double
// quote, CR or LF (quotes doubled), as it is otherwise.
std::string CsvField(std::string_view text);

// One CSV line of `cells` (Windows-1252) without its line end: NULL (its
// flag in `nulls` set) is an empty field, empty text a quoted empty field
// (""), anything else as CsvField writes it. A row whose only field is NULL
// or empty is written "" too, since readers skip an empty line and the row
// would be lost: in a one-column result the two look alike.
std::string CsvLine(const std::vector<std::string>& cells, const std::vector<bool>& nulls);

// The SQL text form of a field's value (Windows-1252); empty for NULL.
// `padded` writes a decimal with its field's places ("12.50") instead of the
// shortest form ("12.5"), as aligned output does.
std::string FieldValueText(const TField& f, bool padded);

// Writes the open dataset's field names and then every row from the first,
// as UTF-8 with "\n" line ends; leaves the dataset after its last row.
// Answers the number of rows written.
int64_t WriteCsv(TDataSet& ds, std::ostream& out);

}  // namespace fyn
