/*
 * Turns a parsed SQL tree of TZNTExprToken nodes back into SQL text. Render resets the single
 * output buffer out_ and then recurses: Operand adds parentheses and interval qualifiers around
 * Node, and Node sends each node kind to a dedicated writer. Statement, clause and query writers
 * add keywords and use Break for layout, while leaf writers quote names and literals through the
 * two free quoting helpers. Every writer appends to the shared out_, so one builder instance
 * renders one tree at a time and is not reentrant.
 */
#include "sql/zntexpr.h"

#include <initializer_list>
#include <string>

namespace znt {

// Wraps text in single quotes and doubles each embedded single quote, so it's becomes 'it''s'.
// Other characters, including control bytes, pass through unchanged.
std::string QuoteSQLString(std::string_view text) {
  std::string r = "'";
  for (char c : text) {
    r += c;
    if (c == '\'') r += '\'';
  }
  r += '\'';
  return r;
}

// Wraps a name in double quotes and doubles both quote characters. For example, a"b'c becomes
// "a""b''c".
std::string QuoteSQLName(std::string_view name) {
  // The scanner collapses doubled single quotes inside quoted names as well
  // as doubled double quotes, so both are doubled here.
  std::string r = "\"";
  for (char c : name) {
    r += c;
    if (c == '"' || c == '\'') r += c;
  }
  r += '"';
  return r;
}

// Clears out_ first so text left from an earlier call never leaks in, renders the tree at indent
// level 0, and moves the buffer out to the caller. The moved-from out_ is cleared again at the
// start of the next call.
std::string TZNTExprBuilder::Render(const TZNTExprToken& node) {
  out_.clear();
  Operand(node, 0);
  return std::move(out_);
}

// In multi-line mode, starts a new CRLF line indented by three spaces per level, so level 2 gives
// six spaces. Otherwise a single space keeps the words apart on one line.
void TZNTExprBuilder::Break(int level) {
  if (multi_line_) {
    out_ += "\r\n";
    out_.append(static_cast<size_t>(level) * 3, ' ');
  } else {
    out_ += ' ';
  }
}

void TZNTExprBuilder::Name(std::string_view name) { out_ += QuoteSQLName(name); }

// A null list writes nothing. The separator goes before every child except the first, even when
// that child is null and renders nothing, so the slot is still counted.
void TZNTExprBuilder::List(const TZNTExprToken* list, int level, std::string_view sep) {
  if (list == nullptr) return;
  bool first = true;
  for (const auto& c : list->children) {
    if (!first) out_ += sep;
    first = false;
    if (c) Operand(*c, level);
  }
}

// GUID is a subtype of Char and prints with no size. Decimal always prints a fixed precision of 20
// with the stored scale. Any other code falls back to the type's upper-case name.
void TZNTExprBuilder::DataType(const TZNTDataType& t) {
  switch (t.code) {
    case TZNTTypeCode::Char:
      if (t.subtype == kSubtypeGuid) out_ += "GUID";
      else if (t.subtype == kSubtypeFixed) out_ += "CHAR(" + std::to_string(t.size) + ")";
      else out_ += "VARCHAR(" + std::to_string(t.size) + ")";
      break;
    case TZNTTypeCode::Byte:
      out_ += (t.subtype == kSubtypeFixed ? "BYTE(" : "VARBYTE(") + std::to_string(t.size) + ")";
      break;
    case TZNTTypeCode::Decimal: out_ += "DECIMAL(20," + std::to_string(t.scale) + ")"; break;
    default: out_ += TypeNameUpper(t); break;
  }
}

// The interval qualifier is appended after any closing parenthesis, so a parenthesised interval
// prints as (expr) qualifier.
void TZNTExprBuilder::Operand(const TZNTExprToken& n, int level) {
  // Parentheses as written keep the rendered text equivalent to the source.
  bool paren = (n.flags & kNodeParenthesised) != 0;
  if (paren) out_ += '(';
  Node(n, level);
  if (paren) out_ += ')';
  // substr(9) keeps only the qualifier that follows the INTERVAL prefix of the type name.
  if (n.flags & kNodeIntervalQualified) out_ += " " + TypeNameUpper(n.type).substr(9);
}

// A null node writes nothing, not even the line break. The keyword starts a line at the caller's
// level, and its content is indented one level deeper.
void TZNTExprBuilder::Clause(int level, std::string_view keyword, const TZNTExprToken* node,
                             bool list) {
  if (node == nullptr) return;
  Break(level);
  out_ += keyword;
  if (list) List(node, level + 1);
  else Operand(*node, level + 1);
}

// Set operations print left operand, keyword and right operand on separate lines at the same
// level. A plain query spec prints SELECT and FROM and then the optional clauses. ORDER BY, RANGE
// and the join-optimizer hints are shared by both forms, so they follow either branch.
void TZNTExprBuilder::Query(const TZNTExprToken& n, int level) {
  if (n.op != TZNTOp::QuerySpec) {
    if (n.left) Operand(*n.left, level);
    Break(level);
    out_ += n.op == TZNTOp::QueryUnion       ? "UNION"
            : n.op == TZNTOp::QueryIntersect ? "INTERSECT"
                                             : "EXCEPT";
    if (n.flags & kNodeAll) out_ += " ALL";
    Break(level);
    if (n.right) Operand(*n.right, level);
  } else {
    out_ += "SELECT ";
    if (n.flags & kNodeDistinct) out_ += "DISTINCT ";
    List(n.Child(qslot::Select), level + 1);
    Break(level);
    out_ += "FROM ";
    List(n.Child(qslot::From), level + 1);
    Clause(level, "WHERE ", n.Child(qslot::Where), false);
    Clause(level, "GROUP BY ", n.Child(qslot::GroupBy), true);
    Clause(level, "HAVING ", n.Child(qslot::Having), false);
  }
  Clause(level, "ORDER BY ", n.Child(qslot::OrderBy), true);
  // TO is written only inside RANGE, so a last bound with no first bound is dropped.
  if (const TZNTExprToken* r = n.Child(qslot::RangeFirst)) {
    Break(level);
    out_ += "RANGE ";
    Operand(*r, level);
    if (const TZNTExprToken* last = n.Child(qslot::RangeLast)) {
      out_ += " TO ";
      Operand(*last, level);
    }
  }
  if (n.flags & kNodeNoJoinOptimize) out_ += " NOJOINOPTIMIZE";
  if (n.flags & kNodeJoinOptimizeCosts) out_ += " JOINOPTIMIZECOSTS";
}

namespace {

// Each text carries its own spaces. An operator not listed prints " ? " rather than nothing, so
// both operands stay apart.
const char* BinaryText(TZNTOp op) {
  switch (op) {
    case TZNTOp::Or: return " OR ";
    case TZNTOp::And: return " AND ";
    case TZNTOp::Equal: return " = ";
    case TZNTOp::NotEqual: return " <> ";
    case TZNTOp::Less: return " < ";
    case TZNTOp::LessEqual: return " <= ";
    case TZNTOp::Greater: return " > ";
    case TZNTOp::GreaterEqual: return " >= ";
    case TZNTOp::Add: return " + ";
    case TZNTOp::Subtract: return " - ";
    case TZNTOp::Multiply: return " * ";
    case TZNTOp::Divide: return " / ";
    case TZNTOp::Mod: return " MOD ";
    default: return " ? ";
  }
}

// Options and referential actions without an entry map to an empty string. Callers then emit only
// their surrounding spaces and text.
const char* OptionText(TZNTOp op) {
  switch (op) {
    case TZNTOp::OptDescription: return "DESCRIPTION";
    case TZNTOp::OptVersion: return "VERSION";
    case TZNTOp::OptEncrypted: return "ENCRYPTED";
    case TZNTOp::OptUnencrypted: return "UNENCRYPTED";
    case TZNTOp::OptIndexPageSize: return "INDEX PAGE SIZE";
    case TZNTOp::OptBlobBlockSize: return "BLOB BLOCK SIZE";
    case TZNTOp::OptPublishBlockSize: return "PUBLISH BLOCK SIZE";
    case TZNTOp::OptPublishCompression: return "PUBLISH COMPRESSION";
    case TZNTOp::OptMaxRowBufferSize: return "MAX ROW BUFFER SIZE";
    case TZNTOp::OptMaxIndexBufferSize: return "MAX INDEX BUFFER SIZE";
    case TZNTOp::OptMaxBlobBufferSize: return "MAX BLOB BUFFER SIZE";
    case TZNTOp::OptMaxPublishBufferSize: return "MAX PUBLISH BUFFER SIZE";
    case TZNTOp::OptIndexedWordLength: return "INDEXED WORD LENGTH";
    case TZNTOp::OptFilterTypeColumn: return "FILTER TYPE COLUMN";
    case TZNTOp::OptWordGenerator: return "WORD GENERATOR";
    case TZNTOp::OptLikeIncluding: return "INCLUDING";
    case TZNTOp::OptLikeExcluding: return "EXCLUDING";
    case TZNTOp::ActionCascade: return "CASCADE";
    case TZNTOp::ActionSetNull: return "SET NULL";
    case TZNTOp::ActionSetDefault: return "SET DEFAULT";
    case TZNTOp::ActionRestrict: return "RESTRICT";
    case TZNTOp::ActionNoAction: return "NO ACTION";
    default: return "";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Statements: one function for each statement whose rendering takes more
// than a line or two.

void TZNTExprBuilder::Statement(const TZNTExprToken& n, int level) {
  // Statement kinds not listed here render nothing.
  switch (n.op) {
    case TZNTOp::StSelect:
      if (n.Child(0)) Node(*n.Child(0), level);
      break;
    case TZNTOp::StInsert: InsertStatement(n, level); break;
    case TZNTOp::StUpdate:
      out_ += "UPDATE ";
      if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
      Break(level);
      out_ += "SET ";
      List(n.Child(1), level + 1);
      Clause(level, "WHERE ", n.Child(2), false);
      break;
    case TZNTOp::StDelete:
      out_ += "DELETE FROM ";
      if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
      Clause(level, "WHERE ", n.Child(1), false);
      break;
    case TZNTOp::StCreateDatabase: CreateDatabase(n, level); break;
    case TZNTOp::StCreateTable: CreateTable(n, level); break;
    case TZNTOp::StCreateIndex:
    case TZNTOp::StCreateTextIndex: CreateIndex(n, level); break;
    case TZNTOp::StCreateTrigger: CreateTrigger(n, level); break;
    case TZNTOp::RtSet:
      out_ += "SET ";
      List(n.Child(0), level);
      break;
    case TZNTOp::RtSetLogMessage:
    case TZNTOp::RtSetProgress:
    case TZNTOp::RtSetStatusMessage:
      out_ += n.op == TZNTOp::RtSetLogMessage    ? "SET LOG MESSAGE TO "
              : n.op == TZNTOp::RtSetProgress    ? "SET PROGRESS TO "
                                                 : "SET STATUS MESSAGE TO ";
      if (n.Child(0)) Operand(*n.Child(0), level);
      break;
    default: break;
  }
}

// Child slots are 0 table, 1 optional column list, 2 VALUES list and 3 source query. When both 2
// and 3 are present, VALUES wins and the query is not printed.
void TZNTExprBuilder::InsertStatement(const TZNTExprToken& n, int level) {
  out_ += "INSERT INTO ";
  if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
  if (const TZNTExprToken* cols = n.Child(1)) {
    out_ += " (";
    List(cols, level);
    out_ += ")";
  }
  Break(level);
  if (const TZNTExprToken* values = n.Child(2)) {
    out_ += "VALUES (";
    List(values, level + 1);
    out_ += ")";
  } else if (const TZNTExprToken* q = n.Child(3)) {
    Operand(*q, level);
  }
}

void TZNTExprBuilder::CreateDatabase(const TZNTExprToken& n, int level) {
  out_ += "CREATE DATABASE ";
  Name(n.object_name);
  // IN MEMORY and PATH exclude each other: the in-memory flag suppresses the path child even when
  // one is present.
  if (n.flags & kNodeInMemory) {
    out_ += " IN MEMORY";
  } else if (const TZNTExprToken* p = n.Child(0)) {
    out_ += " PATH ";
    Operand(*p, level);
  }
  if (n.flags & kNodeEncryptedCatalog) out_ += " ENCRYPTED CATALOG";
  if (const TZNTExprToken* d = n.Child(1)) {
    out_ += " DESCRIPTION ";
    Operand(*d, level);
  }
}

// Slot 1 is a list of column and constraint elements, slot 2 an AS query, and slot 3 a LIKE
// source. These are tried in that order, so at most one of them is printed. Options in slot 4
// follow on their own lines.
void TZNTExprBuilder::CreateTable(const TZNTExprToken& n, int level) {
  out_ += n.flags & kNodeTemporary ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ";
  if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
  if (const TZNTExprToken* elements = n.Child(1)) {
    Break(level);
    out_ += "(";
    bool first = true;
    // Each element goes on its own line one level in, with the comma placed before the break so it
    // ends the previous line.
    for (const auto& e : elements->children) {
      if (!first) out_ += ",";
      first = false;
      Break(level + 1);
      Node(*e, level + 1);
    }
    Break(level);
    out_ += ")";
  } else if (const TZNTExprToken* q = n.Child(2)) {
    out_ += " AS ";
    Operand(*q, level);
    out_ += n.flags & kNodeWithData ? " WITH DATA" : " WITH NO DATA";
  } else if (const TZNTExprToken* like = n.Child(3)) {
    out_ += " (LIKE ";
    if (like->left) Node(*like->left, level);
    // Each LIKE option prints its keyword followed by the option's raw text, without quoting.
    for (const auto& o : like->children) out_ += std::string(" ") + OptionText(o->op) + " " + o->text;
    out_ += ")";
  }
  if (const TZNTExprToken* options = n.Child(4)) {
    for (const auto& o : options->children) {
      Break(level);
      Node(*o, level);
    }
  }
}

void TZNTExprBuilder::CreateIndex(const TZNTExprToken& n, int level) {
  // An ordinary index takes a comma list of columns from slot 1, but a text index takes a single
  // node there.
  out_ += n.op == TZNTOp::StCreateIndex ? "CREATE INDEX " : "CREATE TEXT INDEX ";
  Name(n.object_name);
  out_ += " ON ";
  if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
  out_ += " (";
  if (n.op == TZNTOp::StCreateIndex) List(n.Child(1), level);
  else if (n.Child(1)) Node(*n.Child(1), level);
  out_ += ")";
  if (const TZNTExprToken* d = n.Child(2)) {
    out_ += " DESCRIPTION ";
    Operand(*d, level);
  }
  if (const TZNTExprToken* options = n.Child(3)) {
    for (const auto& o : options->children) {
      out_ += ' ';
      Node(*o, level);
    }
  }
}

void TZNTExprBuilder::CreateTrigger(const TZNTExprToken& n, int level) {
  // Index 0 of both tables is empty, so an unset timing or event field renders as nothing.
  static constexpr const char* kTiming[] = {"", "BEFORE", "AFTER", "ERROR"};
  static constexpr const char* kEvent[] = {"", "INSERT", "UPDATE", "DELETE"};
  out_ += "CREATE TRIGGER ";
  Name(n.object_name);
  // aux packs the timing in bits 4 and 5 and the event in bits 0 and 1. For example, aux 34 gives
  // (34/16)&3 = 2, AFTER, and 34&3 = 2, UPDATE.
  out_ += std::string(" ") + kTiming[(n.aux / 16) & 3] + " " + kEvent[n.aux & 3];
  if (const TZNTExprToken* cols = n.Child(1)) {
    out_ += " OF ";
    List(cols, level);
  }
  out_ += " ON ";
  if (const TZNTExprToken* t = n.Child(0)) Node(*t, level);
  if (const TZNTExprToken* w = n.Child(2)) {
    out_ += " WHEN ";
    Operand(*w, level);
  }
  // The trigger body in slot 3 starts on a new line at the trigger's own level.
  Break(level);
  if (const TZNTExprToken* b = n.Child(3)) Node(*b, level);
  if (const TZNTExprToken* d = n.Child(4)) {
    out_ += " DESCRIPTION ";
    Operand(*d, level);
  }
}

// ---------------------------------------------------------------------------
// Nodes: Node hands each kind to a function of its own.

void TZNTExprBuilder::Node(const TZNTExprToken& n, int level) {
  // Binary operators rely on each operand's parenthesised flag for grouping; no precedence is
  // computed here.
  switch (n.kind) {
    case TZNTNodeKind::Constant: Constant(n); break;
    case TZNTNodeKind::BinaryOperator:
      if (n.left) Operand(*n.left, level);
      out_ += BinaryText(n.op);
      if (n.right) Operand(*n.right, level);
      break;
    case TZNTNodeKind::UnaryOperator: UnaryOperator(n, level); break;
    case TZNTNodeKind::ExtendedOperator: ExtendedOperator(n, level); break;
    case TZNTNodeKind::Function: Function(n, level); break;
    case TZNTNodeKind::UserFunction:
      Name(n.object_name);
      out_ += '(';
      List(n.Child(0), level);
      out_ += ')';
      break;
    case TZNTNodeKind::TableReference: TableReference(n, level); break;
    case TZNTNodeKind::ColumnReference: ColumnReference(n, level); break;
    // Variable and parameter names are emitted raw, not quoted through Name.
    case TZNTNodeKind::Variable: out_ += n.object_name; break;
    case TZNTNodeKind::Parameter: out_ += n.object_name; break;
    case TZNTNodeKind::DynamicParameter: out_ += '?'; break;
    case TZNTNodeKind::Query: Query(n, level); break;
    case TZNTNodeKind::DataType:
      DataType(n.type);
      if (n.Child(0)) {
        out_ += ' ';
        Node(*n.Child(0), level);
      }
      break;
    case TZNTNodeKind::CollationName:
      out_ += "COLLATE ";
      Name(n.object_name);
      break;
    case TZNTNodeKind::ClauseList: List(&n, level); break;
    case TZNTNodeKind::Join: Join(n, level); break;
    case TZNTNodeKind::SelectItem:
      if (n.Child(0)) Operand(*n.Child(0), level);
      if (!n.correlation_name.empty()) {
        out_ += " AS ";
        Name(n.correlation_name);
      }
      break;
    case TZNTNodeKind::OrderItem: OrderItem(n, level); break;
    case TZNTNodeKind::Statement: Statement(n, level); break;
    case TZNTNodeKind::RoutineBlock: RoutineBlock(n, level); break;
    case TZNTNodeKind::Declaration:
      if (n.op == TZNTOp::DeclColumn) ColumnDeclaration(n, level);
      else if (n.op == TZNTOp::DeclVariable) VariableDeclaration(n, level);
      else Constraint(n, level);
      break;
    // The assignment target goes through Node, so it never gets parentheses, while the value goes
    // through Operand and keeps them.
    case TZNTNodeKind::Assignment:
      if (n.left) Node(*n.left, level);
      out_ += " = ";
      if (n.right) Operand(*n.right, level);
      break;
    case TZNTNodeKind::Option: Option(n, level); break;
  }
}

void TZNTExprBuilder::Constant(const TZNTExprToken& n) {
  // The NULL flag is checked before the type, so a typed NULL still prints as plain NULL.
  if (n.flags & kNodeNullConstant) {
    out_ += "NULL";
    return;
  }
  switch (n.type.code) {
    case TZNTTypeCode::Char:
      // aux 1 marks a one-character literal written by code. It prints as # followed by the
      // decimal value of the first byte, so "A" gives #65. The cast to unsigned char keeps bytes
      // above 127 in the range 128 to 255 instead of negative numbers.
      if (n.aux == 1) out_ += "#" + std::to_string(static_cast<unsigned char>(n.text[0]));
      else out_ += QuoteSQLString(n.text);
      break;
    case TZNTTypeCode::Byte: out_ += "X" + QuoteSQLString(n.text); break;
    case TZNTTypeCode::Date: out_ += "DATE " + QuoteSQLString(n.text); break;
    case TZNTTypeCode::Time: out_ += "TIME " + QuoteSQLString(n.text); break;
    case TZNTTypeCode::Timestamp: out_ += "TIMESTAMP " + QuoteSQLString(n.text); break;
    case TZNTTypeCode::YearMonthInterval:
    case TZNTTypeCode::DayTimeInterval:
      out_ += "INTERVAL " + QuoteSQLString(n.text) + " " +
              TypeNameUpper(n.type).substr(9);  // the qualifier after "INTERVAL "
      break;
    // Numeric and other kinds print their stored text as is.
    default: out_ += n.text; break;
  }
}

void TZNTExprBuilder::UnaryOperator(const TZNTExprToken& n, int level) {
  // Any unary op other than Not is rendered as a minus sign.
  out_ += n.op == TZNTOp::Not ? "NOT " : "-";
  // Two minus signs in a row would start a comment.
  if (n.op == TZNTOp::Negate && n.left && !(n.left->flags & kNodeParenthesised) &&
      n.left->kind == TZNTNodeKind::UnaryOperator && n.left->op == TZNTOp::Negate)
    out_ += ' ';
  // Without the space above, a minus applied to an unparenthesised minus would print as --x. With
  // the space it prints - -x; a parenthesised inner operand already gives -(-x).
  if (n.left) Operand(*n.left, level);
}

// The left operand is always printed first. An operator not handled below leaves only that operand
// in the output.
void TZNTExprBuilder::ExtendedOperator(const TZNTExprToken& n, int level) {
  if (n.left) Operand(*n.left, level);
  bool neg = n.flags & kNodeNegated;
  switch (n.op) {
    case TZNTOp::Between:
      out_ += neg ? " NOT BETWEEN " : " BETWEEN ";
      if (n.Child(0)) Operand(*n.Child(0), level);
      out_ += " AND ";
      if (n.Child(1)) Operand(*n.Child(1), level);
      break;
    case TZNTOp::Like:
      out_ += neg ? " NOT LIKE " : " LIKE ";
      if (n.right) Operand(*n.right, level);
      if (n.Child(0)) {
        out_ += " ESCAPE ";
        Operand(*n.Child(0), level);
      }
      break;
    case TZNTOp::In:
      out_ += neg ? " NOT IN (" : " IN (";
      // A value list prints its items inside the parentheses; anything else, such as a subquery,
      // is printed there as a single node.
      if (n.right && n.right->kind == TZNTNodeKind::ClauseList) List(n.right.get(), level);
      else if (n.right) Node(*n.right, level);
      out_ += ")";
      break;
    case TZNTOp::IsNull: out_ += neg ? " IS NOT NULL" : " IS NULL"; break;
    case TZNTOp::Contains:
      out_ += neg ? " DOES NOT CONTAIN " : " CONTAINS ";
      if (n.right) Operand(*n.right, level);
      break;
    default: break;
  }
}

// CASE has its own layout and never passes through FunctionName.
void TZNTExprBuilder::Function(const TZNTExprToken& n, int level) {
  if (n.op == TZNTOp::FnCase) {
    CaseExpression(n, level);
    return;
  }
  out_ += FunctionName(n.op);
  switch (n.op) {
    // These date and time functions take no parentheses, and only the UTC flag adds (UTC).
    case TZNTOp::FnCurrentDate:
    case TZNTOp::FnCurrentTime:
    case TZNTOp::FnCurrentTimestamp:
      if (n.flags & kNodeUTC) out_ += "(UTC)";
      return;
    // These functions are written bare, with no argument list.
    case TZNTOp::FnCurrentUser:
    case TZNTOp::FnCurrentDatabase:
    case TZNTOp::FnCurrentVersion:
    case TZNTOp::FnCurrentGuid: return;
    default: break;
  }
  out_ += '(';
  FunctionArguments(n, level);
  out_ += ')';
}

void TZNTExprBuilder::CaseExpression(const TZNTExprToken& n, int level) {
  out_ += "CASE";
  if (n.Child(0)) {
    out_ += ' ';
    Operand(*n.Child(0), level);
  }
  if (const TZNTExprToken* whens = n.Child(1)) {
    for (const auto& w : whens->children) {
      out_ += " WHEN ";
      Operand(*w->left, level);
      out_ += " THEN ";
      Operand(*w->right, level);
    }
  }
  if (n.Child(2)) {
    out_ += " ELSE ";
    Operand(*n.Child(2), level);
  }
  out_ += " END";
}

// arg skips indexes past the end and null children, so a short or sparse argument list prints
// fewer arguments instead of failing.
void TZNTExprBuilder::FunctionArguments(const TZNTExprToken& n, int level) {
  const TZNTExprToken* args = n.Child(0);
  auto arg = [&](size_t i) {
    if (args && i < args->children.size() && args->children[i])
      Operand(*args->children[i], level);
  };
  size_t count = args ? args->children.size() : 0;
  // The arguments after the first are introduced by the words in turn; any
  // beyond the words follow with commas.
  auto withWords = [&](std::initializer_list<const char*> words) {
    size_t i = 0;
    for (const char* w : words) {
      if (i >= count) break;
      if (i > 0) out_ += std::string(" ") + w + " ";
      arg(i++);
    }
    for (; i < count; ++i) {
      out_ += ", ";
      arg(i);
    }
  };
  switch (n.op) {
    case TZNTOp::FnLeft:
    case TZNTOp::FnRight:
    case TZNTOp::FnRepeat: withWords({"", "FOR"}); break;
    case TZNTOp::FnConcat: withWords({"", "WITH"}); break;
    case TZNTOp::FnSubstring: withWords({"", "FROM", "FOR"}); break;
    case TZNTOp::FnReplace: withWords({"", "WITH", "IN"}); break;
    case TZNTOp::FnPosition:
    case TZNTOp::FnOccurs: withWords({"", "IN"}); break;
    case TZNTOp::FnRound:
    case TZNTOp::FnTruncate:
    case TZNTOp::FnPower: withWords({"", "TO"}); break;
    case TZNTOp::FnIf:
    case TZNTOp::FnIfNull: withWords({"", "THEN", "ELSE"}); break;
    case TZNTOp::FnList: withWords({"", "USING"}); break;
    case TZNTOp::FnCast:
      arg(0);
      out_ += " AS ";
      // The target type is the second child and goes through Node, so it prints as a data type
      // with no parentheses.
      if (count > 1) Node(*args->children[1], level);
      break;
    // Any aux value other than Leading or Trailing prints BOTH.
    case TZNTOp::FnTrim:
      out_ += n.aux == static_cast<int>(TZNTTrimSide::Leading)    ? "LEADING "
              : n.aux == static_cast<int>(TZNTTrimSide::Trailing) ? "TRAILING "
                                                                  : "BOTH ";
      withWords({"", "FROM"});
      break;
    case TZNTOp::FnExtract: {
      static constexpr const char* kFieldWords[] = {"",        "YEAR",      "MONTH",
                                                    "WEEK",    "DAY",       "DAYOFWEEK",
                                                    "DAYOFYEAR", "HOUR",    "MINUTE",
                                                    "SECOND",  "MSECOND"};
      // An aux outside 0 to 10 falls back to the empty entry, so only " FROM " and the argument
      // remain.
      out_ += kFieldWords[n.aux >= 0 && n.aux <= 10 ? n.aux : 0];
      out_ += " FROM ";
      arg(0);
      break;
    }
    case TZNTOp::FnRand:
      // RAND with no arguments writes nothing between the parentheses Function adds.
      if (count > 0) {
        out_ += "RANGE ";
        arg(0);
      }
      break;
    case TZNTOp::FnCount:
      // COUNT(*) is driven by a flag, not by an argument node.
      if (n.flags & kNodeCountStar) out_ += '*';
      else arg(0);
      break;
    default:
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) out_ += ", ";
        arg(i);
      }
      break;
  }
}

void TZNTExprBuilder::TableReference(const TZNTExprToken& n, int level) {
  // A derived table's query is one level deeper so its line breaks indent inside the parentheses.
  if (n.op == TZNTOp::TableDerived) {
    out_ += '(';
    if (n.Child(0)) Node(*n.Child(0), level + 1);
    out_ += ')';
  } else {
    // Empty database and schema names are left out along with their dots, so a reference can print
    // as db.schema.obj, schema.obj or obj.
    if (!n.database_name.empty()) {
      Name(n.database_name);
      out_ += '.';
    }
    if (!n.schema_name.empty()) {
      Name(n.schema_name);
      out_ += '.';
    }
    Name(n.object_name);
  }
  if (!n.correlation_name.empty()) {
    out_ += ' ';
    Name(n.correlation_name);
  }
}

// Trigger row prefixes come first, then the correlation name, then the column or *. A subscript in
// slot 1 and a trailing node in slot 0 follow, in that order.
void TZNTExprBuilder::ColumnReference(const TZNTExprToken& n, int level) {
  if (n.flags & kNodeNewRow) out_ += "NEWROW.";
  if (n.flags & kNodeOldRow) out_ += "OLDROW.";
  if (!n.correlation_name.empty()) {
    Name(n.correlation_name);
    out_ += '.';
  }
  if (n.flags & kNodeWildcard) out_ += '*';
  else Name(n.object_name);
  if (n.Child(1)) {
    out_ += '[';
    Operand(*n.Child(1), level);
    out_ += ']';
  }
  if (n.Child(0)) {
    out_ += ' ';
    Node(*n.Child(0), level);
  }
}

void TZNTExprBuilder::Join(const TZNTExprToken& n, int level) {
  // With aux 1, the operand held in right is printed before the keyword and the one in left after
  // it. ON is always written, even when no condition child exists.
  if (n.aux == 1) {
    // Written as a right join: render it as written.
    if (n.right) Node(*n.right, level);
    out_ += " RIGHT OUTER JOIN ";
    if (n.left) Node(*n.left, level);
  } else {
    if (n.left) Node(*n.left, level);
    out_ += n.op == TZNTOp::JoinInner ? " INNER JOIN " : " LEFT OUTER JOIN ";
    if (n.right) Node(*n.right, level);
  }
  out_ += " ON ";
  if (n.Child(0)) Operand(*n.Child(0), level);
}

void TZNTExprBuilder::OrderItem(const TZNTExprToken& n, int level) {
  if (n.Child(0)) Operand(*n.Child(0), level);
  if (n.Child(1)) {
    out_ += ' ';
    Node(*n.Child(1), level);
  }
  // ASC appears only when the source wrote it, so an implicit ascending order stays implicit.
  if (n.flags & kNodeDescending) out_ += " DESC";
  else if (n.flags & kNodeAscendingWritten) out_ += " ASC";
}

// Slot 0 and then slot 1 are printed, each statement on its own line one level in and ended by a
// semicolon. END returns to the block's own level.
void TZNTExprBuilder::RoutineBlock(const TZNTExprToken& n, int level) {
  if (!n.correlation_name.empty()) {
    Name(n.correlation_name);  // the block's label
    out_ += ": ";
  }
  out_ += "BEGIN";
  for (size_t slot : {size_t{0}, size_t{1}}) {
    if (const TZNTExprToken* list = n.Child(slot)) {
      for (const auto& st : list->children) {
        Break(level + 1);
        Node(*st, level + 1);
        out_ += ';';
      }
    }
  }
  Break(level);
  out_ += "END";
}

// Parts follow a fixed order: name, type, COMPRESSION, slot 2 generation option, NOT NULL,
// constraints, DESCRIPTION.
void TZNTExprBuilder::ColumnDeclaration(const TZNTExprToken& n, int level) {
  Name(n.object_name);
  out_ += ' ';
  if (n.Child(0)) Node(*n.Child(0), level);
  if (n.Child(1)) {
    out_ += " COMPRESSION ";
    Operand(*n.Child(1), level);
  }
  if (const TZNTExprToken* g = n.Child(2)) {
    out_ += ' ';
    Node(*g, level);
  }
  if (n.flags & kNodeNotNull) out_ += " NOT NULL";
  if (const TZNTExprToken* cs = n.Child(3)) {
    for (const auto& c : cs->children) {
      out_ += ' ';
      Node(*c, level);
    }
  }
  if (n.Child(4)) {
    out_ += " DESCRIPTION ";
    Operand(*n.Child(4), level);
  }
}

// Several names can share one declared type and default, written as a comma list before them.
void TZNTExprBuilder::VariableDeclaration(const TZNTExprToken& n, int level) {
  out_ += "DECLARE ";
  if (const TZNTExprToken* names = n.Child(0)) {
    for (size_t i = 0; i < names->children.size(); ++i) {
      if (i > 0) out_ += ", ";
      Name(names->children[i]->object_name);
    }
  }
  out_ += ' ';
  if (n.Child(1)) Node(*n.Child(1), level);
  if (n.Child(2)) {
    out_ += " DEFAULT ";
    Operand(*n.Child(2), level);
  }
}

void TZNTExprBuilder::Constraint(const TZNTExprToken& n, int level) {
  if (!n.object_name.empty()) {
    out_ += "CONSTRAINT ";
    Name(n.object_name);
    out_ += ' ';
  }
  // FOREIGN KEY is written only when a column list exists, because the list in slot 0 follows it.
  // CHECK returns early, since its slot 0 is a condition rather than a column list.
  switch (n.op) {
    case TZNTOp::ConstraintPrimaryKey: out_ += "PRIMARY KEY"; break;
    case TZNTOp::ConstraintUnique: out_ += "UNIQUE"; break;
    case TZNTOp::ConstraintForeignKey:
      if (n.Child(0)) out_ += "FOREIGN KEY";
      break;
    case TZNTOp::ConstraintCheck:
      out_ += "CHECK ";
      if (n.Child(0)) Operand(*n.Child(0), level);
      return;
    default: break;
  }
  if (n.Child(0)) {
    out_ += " (";
    List(n.Child(0), level);
    out_ += ')';
  }
  // ON UPDATE and ON DELETE actions are read from the op of slots 3 and 4 and printed through
  // OptionText.
  if (n.op == TZNTOp::ConstraintForeignKey) {
    out_ += " REFERENCES ";
    if (n.Child(1)) Node(*n.Child(1), level);
    if (n.Child(2)) {
      out_ += " (";
      List(n.Child(2), level);
      out_ += ')';
    }
    if (n.Child(3)) out_ += std::string(" ON UPDATE ") + OptionText(n.Child(3)->op);
    if (n.Child(4)) out_ += std::string(" ON DELETE ") + OptionText(n.Child(4)->op);
  }
}

void TZNTExprBuilder::Option(const TZNTExprToken& n, int level) {
  switch (n.op) {
    case TZNTOp::GenIdentityAlways:
    case TZNTOp::GenIdentityByDefault:
      out_ += n.op == TZNTOp::GenIdentityAlways ? "GENERATED ALWAYS AS IDENTITY"
                                                : "GENERATED BY DEFAULT AS IDENTITY";
      // INCREMENT BY is printed only inside a START WITH clause, so an increment without a start
      // value is dropped.
      if (n.Child(0)) {
        out_ += " (START WITH ";
        Operand(*n.Child(0), level);
        if (n.Child(1)) {
          out_ += ", INCREMENT BY ";
          Operand(*n.Child(1), level);
        }
        out_ += ')';
      }
      break;
    case TZNTOp::GenAlwaysAs:
    case TZNTOp::ComputedAlwaysAs:
    case TZNTOp::ColumnDefault:
      out_ += n.op == TZNTOp::GenAlwaysAs        ? "GENERATED ALWAYS AS "
              : n.op == TZNTOp::ComputedAlwaysAs ? "COMPUTED ALWAYS AS "
                                                 : "DEFAULT ";
      if (n.Child(0)) Operand(*n.Child(0), level);
      break;
    case TZNTOp::OptFilterTypeColumn:
    case TZNTOp::OptWordGenerator:
      out_ += OptionText(n.op);
      out_ += ' ';
      // These two options store their argument as a name in text, so it is quoted as an identifier
      // rather than rendered as an operand.
      Name(n.text);
      break;
    default:
      // Remaining options print their keyword and, if slot 0 is present, its value after a space.
      // An unknown op gives an empty keyword.
      out_ += OptionText(n.op);
      if (n.Child(0)) {
        out_ += ' ';
        Operand(*n.Child(0), level);
      }
      break;
  }
}

}  // namespace znt
