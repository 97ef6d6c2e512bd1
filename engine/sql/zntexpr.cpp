/*
 * Builds and links parse-tree nodes, names node kinds for messages, and maps built-in function
 * names to operations. SetChild, AddChild, SetLeft and SetRight move ownership of a node into its
 * new parent and point the node's `parent` back at it. LookupFunction upper-cases a name and
 * bisects the sorted name table. FunctionName maps an operation back to a name, and IsAggregate
 * tests the same set of operations the table flags as aggregate.
 */
#include "sql/zntexpr.h"

#include <algorithm>
#include <iterator>

#include "base/zntstring.h"
#include "sql/zntvalue.h"

namespace znt {

// ---------------------------------------------------------------------------
// Nodes

TZNTExprToken::TZNTExprToken() = default;
TZNTExprToken::TZNTExprToken(TZNTNodeKind k, TZNTOp o) : kind(k), op(o) {}
TZNTExprToken::~TZNTExprToken() = default;

// Pads with null slots so that clauses keep fixed positions. Example: slot 5 on a node with no
// children grows the list to 6, with slots 0 to 4 null. Any previous occupant of the slot is
// destroyed.
TZNTExprToken* TZNTExprToken::SetChild(size_t slot, std::unique_ptr<TZNTExprToken> node) {
  if (children.size() <= slot) children.resize(slot + 1);
  if (node) node->parent = this;
  children[slot] = std::move(node);
  return children[slot].get();
}

// A null node is appended as an empty slot, and null is returned.
TZNTExprToken* TZNTExprToken::AddChild(std::unique_ptr<TZNTExprToken> node) {
  if (node) node->parent = this;
  children.push_back(std::move(node));
  return children.back().get();
}

// Any previous left operand is destroyed.
void TZNTExprToken::SetLeft(std::unique_ptr<TZNTExprToken> node) {
  if (node) node->parent = this;
  left = std::move(node);
}

void TZNTExprToken::SetRight(std::unique_ptr<TZNTExprToken> node) {
  if (node) node->parent = this;
  right = std::move(node);
}

// Structural kinds return empty, and callers supply their own word.
std::string_view NodeKindWord(TZNTNodeKind kind) {
  switch (kind) {
    case TZNTNodeKind::BinaryOperator: return "binary operator";
    case TZNTNodeKind::UnaryOperator: return "unary operator";
    case TZNTNodeKind::ExtendedOperator: return "extended binary operator";
    case TZNTNodeKind::Function: return "function name";
    case TZNTNodeKind::TableReference: return "table name";
    case TZNTNodeKind::ColumnReference: return "column name";
    case TZNTNodeKind::Parameter: return "parameter name";
    case TZNTNodeKind::Variable: return "variable name";
    case TZNTNodeKind::Constant: return "constant value";
    case TZNTNodeKind::Query: return "query";
    default: return "";
  }
}

namespace {

struct FunctionEntry {
  const char* name;
  TZNTOp op;
  bool aggregate;
};

// Sorted by name for bisection; synonyms map to one operation.
constexpr FunctionEntry kFunctions[] = {
    {"ABORTED", TZNTOp::FnAborted, false},
    {"ABS", TZNTOp::FnAbs, false},
    {"ACOS", TZNTOp::FnAcos, false},
    {"ALLTRIM", TZNTOp::FnAllTrim, false},
    {"ASIN", TZNTOp::FnAsin, false},
    {"ATAN", TZNTOp::FnAtan, false},
    {"ATAN2", TZNTOp::FnAtan2, false},
    {"AVG", TZNTOp::FnAvg, true},
    {"BOF", TZNTOp::FnBof, false},
    {"CASE", TZNTOp::FnCase, false},
    {"CAST", TZNTOp::FnCast, false},
    {"CEIL", TZNTOp::FnCeiling, false},
    {"CEILING", TZNTOp::FnCeiling, false},
    {"CHARACTER_LENGTH", TZNTOp::FnCharLength, false},
    {"CHAR_LENGTH", TZNTOp::FnCharLength, false},
    {"COALESCE", TZNTOp::FnCoalesce, false},
    {"CONCAT", TZNTOp::FnConcat, false},
    {"COS", TZNTOp::FnCos, false},
    {"COT", TZNTOp::FnCot, false},
    {"COUNT", TZNTOp::FnCount, true},
    {"CURRENT_DATABASE", TZNTOp::FnCurrentDatabase, false},
    {"CURRENT_DATE", TZNTOp::FnCurrentDate, false},
    {"CURRENT_GUID", TZNTOp::FnCurrentGuid, false},
    {"CURRENT_TIME", TZNTOp::FnCurrentTime, false},
    {"CURRENT_TIMESTAMP", TZNTOp::FnCurrentTimestamp, false},
    {"CURRENT_USER", TZNTOp::FnCurrentUser, false},
    {"CURRENT_VERSION", TZNTOp::FnCurrentVersion, false},
    {"DEGREES", TZNTOp::FnDegrees, false},
    {"EOF", TZNTOp::FnEof, false},
    {"ERRORCODE", TZNTOp::FnErrorCode, false},
    {"ERRORMSG", TZNTOp::FnErrorMsg, false},
    {"EXISTS", TZNTOp::FnExists, false},
    {"EXP", TZNTOp::FnExp, false},
    {"EXTRACT", TZNTOp::FnExtract, false},
    {"FLOOR", TZNTOp::FnFloor, false},
    {"IF", TZNTOp::FnIf, false},
    {"IFNULL", TZNTOp::FnIfNull, false},
    {"LCASE", TZNTOp::FnLower, false},
    {"LEFT", TZNTOp::FnLeft, false},
    {"LENGTH", TZNTOp::FnLength, false},
    {"LIST", TZNTOp::FnList, true},
    {"LOADINGUPDATES", TZNTOp::FnLoadingUpdates, false},
    {"LOG", TZNTOp::FnLog, false},
    {"LOG10", TZNTOp::FnLog10, false},
    {"LOWER", TZNTOp::FnLower, false},
    {"LTRIM", TZNTOp::FnLTrim, false},
    {"MAX", TZNTOp::FnMax, true},
    {"MIN", TZNTOp::FnMin, true},
    {"NULLIF", TZNTOp::FnNullIf, false},
    {"OCCURS", TZNTOp::FnOccurs, false},
    {"PI", TZNTOp::FnPi, false},
    {"POS", TZNTOp::FnPosition, false},
    {"POSITION", TZNTOp::FnPosition, false},
    {"POWER", TZNTOp::FnPower, false},
    {"RADIANS", TZNTOp::FnRadians, false},
    {"RAND", TZNTOp::FnRand, false},
    {"REPEAT", TZNTOp::FnRepeat, false},
    {"REPLACE", TZNTOp::FnReplace, false},
    {"RIGHT", TZNTOp::FnRight, false},
    {"ROUND", TZNTOp::FnRound, false},
    {"ROWCOUNT", TZNTOp::FnRowCount, false},
    {"ROWSAFFECTED", TZNTOp::FnRowsAffected, false},
    {"RTRIM", TZNTOp::FnRTrim, false},
    {"RUNSUM", TZNTOp::FnRunSum, true},
    {"SENSITIVE", TZNTOp::FnSensitive, false},
    {"SIGN", TZNTOp::FnSign, false},
    {"SIN", TZNTOp::FnSin, false},
    {"SQRT", TZNTOp::FnSqrt, false},
    {"STDDEV", TZNTOp::FnStdDev, true},
    {"SUBSTR", TZNTOp::FnSubstring, false},
    {"SUBSTRING", TZNTOp::FnSubstring, false},
    {"SUM", TZNTOp::FnSum, true},
    {"TAN", TZNTOp::FnTan, false},
    {"TRIM", TZNTOp::FnTrim, false},
    {"TRUNC", TZNTOp::FnTruncate, false},
    {"TRUNCATE", TZNTOp::FnTruncate, false},
    {"UCASE", TZNTOp::FnUpper, false},
    {"UPPER", TZNTOp::FnUpper, false},
};

}  // namespace

// `e.name < n` compares bytes, so the table must be sorted in byte order. Example:
// "CHARACTER_LENGTH" comes before "CHAR_LENGTH" because 'A' sorts below '_'. On a miss, `op` and
// `aggregate` are left untouched.
bool LookupFunction(std::string_view name, TZNTOp& op, bool& aggregate) {
  std::string upper = ZNTUpperCase(name);
  auto it = std::lower_bound(std::begin(kFunctions), std::end(kFunctions), upper,
                             [](const FunctionEntry& e, const std::string& n) { return e.name < n; });
  // lower_bound yields the first entry not below the name, so an exact comparison is still needed.
  if (it == std::end(kFunctions) || upper != it->name) return false;
  op = it->op;
  aggregate = it->aggregate;
  return true;
}

// Synonyms share one operation, and a plain scan would return the first in table order, such as
// "CEIL" for FnCeiling or "LCASE" for FnLower. The switch fixes the name for those operations.
std::string_view FunctionName(TZNTOp op) {
  // The renderer writes the long form of a synonym.
  switch (op) {
    case TZNTOp::FnCeiling: return "CEILING";
    case TZNTOp::FnCharLength: return "CHAR_LENGTH";
    case TZNTOp::FnLower: return "LOWER";
    case TZNTOp::FnPosition: return "POSITION";
    case TZNTOp::FnSubstring: return "SUBSTRING";
    case TZNTOp::FnTruncate: return "TRUNCATE";
    case TZNTOp::FnUpper: return "UPPER";
    default: break;
  }
  // An operation with no table entry, such as an operator or a clause, gives an empty name.
  for (const FunctionEntry& e : kFunctions)
    if (e.op == op) return e.name;
  return "";
}

// The same eight operations flagged aggregate in kFunctions. A new aggregate must be added in both
// places, or Evaluate would treat it as a plain function.
bool IsAggregate(TZNTOp op) {
  return op == TZNTOp::FnSum || op == TZNTOp::FnAvg || op == TZNTOp::FnMin ||
         op == TZNTOp::FnMax || op == TZNTOp::FnCount || op == TZNTOp::FnStdDev ||
         op == TZNTOp::FnRunSum || op == TZNTOp::FnList;
}

}  // namespace znt
