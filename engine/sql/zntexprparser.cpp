/*
 * Turns SQL text into a tree of TZNTExprToken nodes by recursive descent over a TZNTScanner, with
 * one method per grammar rule. ParseStatement and ParseStandaloneExpression are the entry points.
 * Each rule reads the current token, advances the scanner and returns an owned node, whose parts
 * sit in fixed child slots or in ClauseList nodes. Context flags on the parser (select list,
 * wildcard, CONTAINS, trigger and error trigger) are switched on around the sub-rules that allow a
 * construct; Comparison and PrimaryExpression read them to refuse that construct elsewhere, while
 * construction options gate sub-queries, parameters, qualifiers and user functions. A depth
 * counter bounds recursion, and each scanner error call is treated as the end of its path.
 */
#include "sql/zntexpr.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/zntstring.h"
#include "sql/zntscanner.h"
#include "sql/zntvalue.h"

namespace znt {

namespace {

// Words that end a table reference instead of naming its correlation.
constexpr const char* kNotTableCorrelation[] = {
    "SET",   "LEFT",  "RIGHT", "INNER",          "JOIN",              "ON",
    "WHERE", "ORDER", "GROUP", "HAVING",         "RANGE",             "NOJOINOPTIMIZE",
    "JOINOPTIMIZECOSTS",       "UNION",          "INTERSECT",         "EXCEPT",
    "DESCRIPTION",             "WITH",
};

// Comma-separated text handed to ErrorExpected when no statement keyword matches; it is message
// text only and is never split or matched against tokens.
constexpr const char* kStatementKeywords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, SET "
    "BACKUPS, MIGRATE, REPAIR, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, "
    "SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

// The expected-words message for CREATE followed by an unknown object; like the list above it is
// shown to the user, not used for matching.
constexpr const char* kCreateObjects =
    "DATABASE, USER, ROLE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, INDEX, TEXT "
    "INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";

// Statement keywords this engine knows but whose statements it does not run.
constexpr const char* kUnsupportedStatements[] = {
    "ALTER",   "DROP",     "GRANT",   "REVOKE",  "BACKUP",   "RESTORE", "MIGRATE", "REPAIR",
    "OPTIMIZE", "IMPORT",  "EXPORT",  "DISCONNECT", "REMOVE", "PUBLISH", "UNPUBLISH", "SAVE",
    "LOAD",    "COPY",     "RENAME",
};

// Objects after CREATE that are recognised only to be refused. WORD stands for WORD GENERATOR, and
// CreateStatement appends GENERATOR to the message itself.
constexpr const char* kUnsupportedCreateObjects[] = {
    "USER", "ROLE", "JOB", "WORD", "MIGRATOR", "VIEW", "FUNCTION", "PROCEDURE", "STORE",
};

// Routine statement words that are recognised inside a block only to be reported as unsupported.
constexpr const char* kUnsupportedRoutineStatements[] = {
    "ABORT", "IF", "CASE", "LOOP", "REPEAT", "WHILE", "LEAVE", "USE", "START",
    "COMMIT", "ROLLBACK", "PREPARE", "EXECUTE", "UNPREPARE", "OPEN", "CLOSE", "FETCH", "FOR",
};

// Exception handling belongs to ERROR triggers; elsewhere it is refused.
constexpr const char* kExceptionStatements[] = {"RAISE", "RETRY"};

// Tests the current token against each word in turn, returning true on the first keyword match and
// false for an empty list.
bool IsOneOf(const TZNTScanner& s, const char* const* words, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (s.IsKeyword(words[i])) return true;
  return false;
}

// Array overload, so a constexpr word table can be passed without spelling out its length; N is
// deduced from the array type.
template <size_t N>
bool IsOneOf(const TZNTScanner& s, const char* const (&words)[N]) {
  return IsOneOf(s, words, N);
}

// Upper-cases raw token text, so messages name keywords in capitals whatever case they were
// written in.
std::string Upper(std::string_view s) { return ZNTUpperCase(s); }

}  // namespace

// ---------------------------------------------------------------------------
// Infrastructure

TZNTExprParser::TZNTExprParser(std::string_view source, std::string textKind,
                               TZNTParseOptions options)
    : scanner_(std::make_unique<TZNTScanner>(source, std::move(textKind))), options_(options) {}

TZNTExprParser::~TZNTExprParser() = default;

// Passes the line and column bases to the scanner; every position later stamped on nodes and
// errors comes from the scanner, so a call made after parsing does not change positions already
// recorded.
void TZNTExprParser::SetBase(int lineBase, int columnBase) {
  scanner_->SetBase(lineBase, columnBase);
}

// Stamps the new node with the position of the current token, so it has to be called before the
// scanner moves past the token the node stands for; callers therefore create the node first and
// call Next afterwards.
TZNTNodePtr TZNTExprParser::NewNode(TZNTNodeKind kind, TZNTOp op) const {
  auto n = std::make_unique<TZNTExprToken>(kind, op);
  n->line = scanner_->TokenLine();
  n->column = scanner_->TokenColumn();
  return n;
}

// Builds an operator node at a position the caller saved from the operator token before advancing.
// NewNode would not do here, because the scanner has moved on by the time the right operand is
// parsed.
TZNTNodePtr TZNTExprParser::Binary(TZNTNodeKind kind, TZNTOp op, TZNTNodePtr l, TZNTNodePtr r,
                                   int line, int column) const {
  auto n = std::make_unique<TZNTExprToken>(kind, op);
  n->line = line;
  n->column = column;
  n->SetLeft(std::move(l));
  n->SetRight(std::move(r));
  return n;
}

// Reports the current token as it was written (raw text, not normalised), together with the
// reason.
void TZNTExprParser::Invalid(std::string_view reason) const {
  scanner_->ErrorInvalid(scanner_->RawTokenText(), reason);
}

// Reports at an explicit position with caller-built text, for errors about a construct that spans
// several tokens already read, such as a qualified name.
void TZNTExprParser::InvalidAt(int line, int column, std::string_view written,
                               std::string_view reason) const {
  scanner_->ErrorAt(line, column,
                    "Invalid expression " + std::string(written) + " found, " + std::string(reason));
}

// Accepts a two-character operator written as two symbol tokens, such as <=. Comparison relies on
// a failed pair leaving the tokens in place for its next test.
bool TZNTExprParser::AcceptPair(char first, char second) { return scanner_->AcceptPair(first, second); }

// Returns the current name token's text and advances. Plain and quoted identifiers both count as
// names; any other token is reported as an error naming expected.
std::string TZNTExprParser::NameText(std::string_view expected) {
  if (!scanner_->IsName()) scanner_->ErrorExpected(expected);
  std::string name = scanner_->TokenText();
  scanner_->Next();
  return name;
}

// After the statement, the scanner must be at the end of the text, with ';' as the terminator it
// may accept. Any token left over, such as an option out of its place or a second comparison, is
// reported by this check.
TZNTNodePtr TZNTExprParser::ParseStatement() {
  TZNTNodePtr root = Statement();
  scanner_->ExpectEnd(';');
  return root;
}

// With additive set, only arithmetic is read, so a comparison or an AND left in the text is
// reported by the end check rather than parsed.
TZNTNodePtr TZNTExprParser::ParseStandaloneExpression(bool additive) {
  TZNTNodePtr root = additive ? Additive() : Expression();
  scanner_->ExpectEnd('\0');  // the terminator ends statements only
  return root;
}

// ---------------------------------------------------------------------------
// Statements

TZNTNodePtr TZNTExprParser::Statement() {
  TZNTScanner& s = *scanner_;
  // A leading parenthesis can only open a query at statement level, so it takes the query path
  // together with SELECT and TABLE.
  if (s.IsKeyword("SELECT") || s.IsKeyword("TABLE") || s.IsSymbol('(')) return SelectStatement();
  if (s.IsKeyword("INSERT")) return InsertStatement();
  if (s.IsKeyword("UPDATE")) return UpdateStatement();
  if (s.IsKeyword("DELETE")) {
    // DELETE FILE is refused here, before DeleteStatement, which would otherwise demand FROM.
    if (s.PeekKeyword("FILE")) return Unsupported("DELETE FILE");
    return DeleteStatement();
  }
  if (s.IsKeyword("CREATE")) return CreateStatement();
  // SET starts a statement here only when one of these words comes next. The scanner moves onto
  // that word so its own spelling goes into the message: SET files gives "The SET FILES STORE
  // statement is not supported".
  if (s.IsKeyword("SET") &&
      (s.PeekKeyword("BACKUPS") || s.PeekKeyword("FILES") || s.PeekKeyword("UPDATES"))) {
    s.Next();
    return Unsupported("SET " + Upper(s.RawTokenText()) + " STORE");
  }
  if (IsOneOf(s, kUnsupportedStatements)) return Unsupported(Upper(s.RawTokenText()));
  // No return follows, because the error ends the path.
  s.ErrorExpected(kStatementKeywords);
}

// Always raises an error. The node return type lets callers write return Unsupported(...) in
// functions that yield a node.
TZNTNodePtr TZNTExprParser::Unsupported(std::string_view what) {
  scanner_->Error("The " + std::string(what) + " statement is not supported");
}

// The statement holds the query in child slot 0. QueryExpression has already attached the query's
// own tail (ORDER BY, RANGE and the optimiser switches).
TZNTNodePtr TZNTExprParser::SelectStatement() {
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StSelect);
  st->SetChild(0, QueryExpression());
  return st;
}

// query-expression: set-operation, then the ORDER BY, RANGE and optimiser switches of the
// whole. A tail written after a parenthesised last member belongs to the whole as well.
// Recursive descent uses the stack for every level of nesting; deeper text
// than any statement needs is refused before it can exhaust the stack.
TZNTExprParser::TDepthGuard::TDepthGuard(TZNTExprParser& parser) : parser_(parser) {
  // Past the limit, the count is taken back before the error. A constructor that does not finish
  // never runs its destructor, and depth_ has to stay balanced.
  if (++parser_.depth_ > kMaxNestingDepth) {
    --parser_.depth_;
    parser_.scanner_->Error("The text is nested more than " + std::to_string(kMaxNestingDepth) +
                            " levels deep");
  }
}

// Every guard that finished construction gives back its one level here, on a normal return and on
// unwinding alike.
TZNTExprParser::TDepthGuard::~TDepthGuard() { --parser_.depth_; }

// Guarded, because nesting through parenthesised queries and sub-queries recurses through here.
// The tail is applied to whatever SetOperation built, whether a single term or a set operation.
TZNTNodePtr TZNTExprParser::QueryExpression() {
  TDepthGuard guard(*this);
  TZNTNodePtr query = SetOperation();
  QueryTail(*query);
  return query;
}

// set-operation: term [{UNION | INTERSECT | EXCEPT} [ALL] set-operation].
TZNTNodePtr TZNTExprParser::SetOperation() {
  // Right-recursive: a UNION b EXCEPT c becomes UNION(a, EXCEPT(b, c)). The operators therefore
  // group from the right, and INTERSECT gets no higher precedence.
  TZNTNodePtr query = QueryTerm();
  TZNTScanner& s = *scanner_;
  TZNTOp setOp = TZNTOp::None;
  if (s.IsKeyword("UNION")) setOp = TZNTOp::QueryUnion;
  else if (s.IsKeyword("INTERSECT")) setOp = TZNTOp::QueryIntersect;
  else if (s.IsKeyword("EXCEPT")) setOp = TZNTOp::QueryExcept;
  if (setOp == TZNTOp::None) return query;
  // Created while the scanner still sits on the operator word, so the node carries that word's
  // position.
  auto node = NewNode(TZNTNodeKind::Query, setOp);
  s.Next();
  if (s.AcceptKeyword("ALL")) node->flags |= kNodeAll;
  node->SetLeft(std::move(query));
  node->SetRight(SetOperation());
  return node;
}

TZNTNodePtr TZNTExprParser::QueryTerm() {
  TZNTScanner& s = *scanner_;
  // A parenthesised query keeps any tail written inside the parentheses. The node is marked and
  // moved to the position of the opening parenthesis, which was saved before advancing.
  if (s.IsSymbol('(')) {
    int line = s.TokenLine(), column = s.TokenColumn();
    s.Next();
    TZNTNodePtr inner = QueryExpression();
    s.ExpectSymbol(')');
    inner->flags |= kNodeParenthesised;
    inner->line = line;
    inner->column = column;
    return inner;
  }
  if (s.IsKeyword("TABLE")) {
    // TABLE t is SELECT * FROM t.
    auto q = NewNode(TZNTNodeKind::Query, TZNTOp::QuerySpec);
    s.Next();
    // The tree has the same shape as SELECT * FROM t, and aux tells the written form apart.
    auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListSelect);
    auto item = NewNode(TZNTNodeKind::SelectItem, TZNTOp::None);
    auto star = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
    star->flags |= kNodeWildcard;
    item->SetChild(0, std::move(star));
    list->AddChild(std::move(item));
    q->SetChild(qslot::Select, std::move(list));
    auto from = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListFrom);
    // TABLE takes a bare table name; TableName reads no AS or correlation.
    from->AddChild(TableName());
    q->SetChild(qslot::From, std::move(from));
    q->aux = 1;  // written as TABLE
    return q;
  }
  return QuerySpecification();
}

TZNTNodePtr TZNTExprParser::QuerySpecification() {
  TZNTScanner& s = *scanner_;
  // Guards the case where QueryTerm falls through to here on a token that starts no query.
  if (!s.IsKeyword("SELECT")) s.ErrorExpected("SELECT");
  // A sub-query has contexts of its own: its WHERE may hold parameters even
  // inside a select item of the outer query.
  struct Saved {
    TZNTExprParser& p;
    bool select, wildcard, contains;
    // The destructor puts the three flags back on every exit from this function, so an outer
    // select list or WHERE gets its own context back after the sub-query.
    ~Saved() {
      p.in_select_list_ = select;
      p.wildcard_allowed_ = wildcard;
      p.contains_allowed_ = contains;
    }
  } saved{*this, in_select_list_, wildcard_allowed_, contains_allowed_};
  // All three flags start off in a new query; SelectItem and the WHERE clause below switch on the
  // ones they allow.
  in_select_list_ = wildcard_allowed_ = contains_allowed_ = false;
  auto q = NewNode(TZNTNodeKind::Query, TZNTOp::QuerySpec);
  s.Next();
  if (s.AcceptKeyword("DISTINCT")) q->flags |= kNodeDistinct;
  else if (s.AcceptKeyword("ALL")) q->flags |= kNodeAll;

  auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListSelect);
  // There is at least one select item, and each comma adds another.
  do {
    list->AddChild(SelectItem());
  } while (s.AcceptSymbol(','));
  q->SetChild(qslot::Select, std::move(list));

  // FROM is required; a query specification without a table is refused.
  s.ExpectKeyword("FROM");
  q->SetChild(qslot::From, FromList());

  if (s.AcceptKeyword("WHERE")) {
    // CONTAINS is accepted only while this flag is set, that is, directly in this WHERE condition.
    // The flag is cleared again before GROUP BY and HAVING are read.
    contains_allowed_ = true;
    q->SetChild(qslot::Where, Expression());
    contains_allowed_ = false;
  }
  // GROUP BY items reuse the OrderItem node, with the expression in slot 0 and an optional
  // collation in slot 1; no direction is read.
  if (s.IsKeyword("GROUP")) {
    s.Next();
    s.ExpectKeyword("BY");
    auto group = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListGroupBy);
    do {
      auto item = NewNode(TZNTNodeKind::OrderItem, TZNTOp::None);
      item->SetChild(0, Expression());
      item->SetChild(1, CollateClause());
      group->AddChild(std::move(item));
    } while (s.AcceptSymbol(','));
    q->SetChild(qslot::GroupBy, std::move(group));
  }
  if (s.AcceptKeyword("HAVING")) q->SetChild(qslot::Having, Expression());
  return q;
}

// A parenthesised query may carry its own ORDER BY and RANGE; a second one
// after the parentheses is not expected there, so the caller's next check
// names it.
void TZNTExprParser::QueryTail(TZNTExprToken& query) {
  TZNTScanner& s = *scanner_;
  // Each clause is skipped when the query already has it. In (SELECT ... ORDER BY a) ORDER BY b,
  // the second ORDER is therefore not consumed and the end check reports it.
  if (s.IsKeyword("ORDER") && !query.Child(qslot::OrderBy)) {
    s.Next();
    s.ExpectKeyword("BY");
    query.SetChild(qslot::OrderBy, OrderList());
  }
  // The bounds are single primaries, not full expressions, so RANGE 1 + 2 stops after the 1 and
  // leaves + 2 for the end check.
  if (!query.Child(qslot::RangeFirst) && s.AcceptKeyword("RANGE")) {
    query.SetChild(qslot::RangeFirst, Primary());
    if (s.AcceptKeyword("TO")) query.SetChild(qslot::RangeLast, Primary());
  }
  // The two optimiser switches are read in this order only; written the other way round, the
  // second is left for the end check.
  if (s.AcceptKeyword("NOJOINOPTIMIZE")) query.flags |= kNodeNoJoinOptimize;
  if (s.AcceptKeyword("JOINOPTIMIZECOSTS")) query.flags |= kNodeJoinOptimizeCosts;
}

TZNTNodePtr TZNTExprParser::OrderList() {
  TZNTScanner& s = *scanner_;
  auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListOrderBy);
  // Each item is an expression, an optional COLLATE and then a direction. An explicit ASC is
  // recorded apart from no direction at all.
  do {
    auto item = NewNode(TZNTNodeKind::OrderItem, TZNTOp::None);
    item->SetChild(0, Expression());
    item->SetChild(1, CollateClause());
    if (s.AcceptKeyword("ASC") || s.AcceptKeyword("ASCENDING")) {
      item->flags |= kNodeAscendingWritten;
    } else if (s.AcceptKeyword("DESC") || s.AcceptKeyword("DESCENDING")) {
      item->flags |= kNodeDescending;
    }
    list->AddChild(std::move(item));
  } while (s.AcceptSymbol(','));
  return list;
}

TZNTNodePtr TZNTExprParser::SelectItem() {
  TZNTScanner& s = *scanner_;
  auto item = NewNode(TZNTNodeKind::SelectItem, TZNTOp::None);
  // The mark records the text from here on, so the item keeps its expression as written, minus
  // trailing blanks.
  s.PushMark();
  // While the item's expression is read, parameters are refused and * is allowed. Both flags are
  // cleared before the correlation name is read.
  in_select_list_ = true;
  wildcard_allowed_ = true;
  TZNTNodePtr expr = Expression();
  wildcard_allowed_ = false;
  in_select_list_ = false;
  std::string text = s.PopMark();
  while (!text.empty() && IsZNTBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
  item->text = std::move(text);
  item->SetChild(0, std::move(expr));
  if (s.AcceptKeyword("AS")) {
    item->correlation_name = NameText("column correlation name");
  } else if (s.IsName() && !s.IsKeyword("FROM")) {
    item->correlation_name = s.TokenText();
    s.Next();
  }
  return item;
}

TZNTNodePtr TZNTExprParser::FromList() {
  TZNTScanner& s = *scanner_;
  auto from = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListFrom);
  do {
    // Each comma-separated entry is a table reference followed by any number of joins, folded to
    // the left: t1 JOIN t2 ON x JOIN t3 ON y gives JOIN(JOIN(t1, t2), t3).
    TZNTNodePtr ref = TableReference(true);
    for (;;) {
      // The position of the join keyword, saved before the keyword is consumed, for the join node.
      int line = s.TokenLine(), column = s.TokenColumn();
      TZNTOp joinOp;
      bool swap = false;
      if (s.IsKeyword("JOIN")) {
        joinOp = TZNTOp::JoinInner;
        s.Next();
      } else if (s.IsKeyword("INNER")) {
        joinOp = TZNTOp::JoinInner;
        s.Next();
        s.ExpectKeyword("JOIN");
      } else if (s.IsKeyword("LEFT") || s.IsKeyword("RIGHT")) {
        swap = s.IsKeyword("RIGHT");
        joinOp = TZNTOp::JoinLeftOuter;
        s.Next();
        s.AcceptKeyword("OUTER");
        s.ExpectKeyword("JOIN");
      } else if (s.IsKeyword("FULL")) {
        // FULL is refused outright. TableReference takes care not to read FULL JOIN or FULL OUTER
        // as a correlation name, so the word reaches this check.
        Invalid("FULL OUTER JOINs not supported");
      } else {
        break;
      }
      // The joined side may itself be a derived table. Every join needs an ON condition, which is
      // stored in child slot 0.
      TZNTNodePtr target = TableReference(true);
      s.ExpectKeyword("ON");
      // Created directly rather than with NewNode, because the position wanted is the join word's,
      // not the current token's.
      auto join = std::make_unique<TZNTExprToken>(TZNTNodeKind::Join, joinOp);
      join->line = line;
      join->column = column;
      if (swap) join->aux = 1;  // written as RIGHT JOIN
      // A right join is kept as a left join with the sides exchanged.
      join->SetLeft(swap ? std::move(target) : std::move(ref));
      join->SetRight(swap ? std::move(ref) : std::move(target));
      join->SetChild(0, Expression());
      ref = std::move(join);
    }
    from->AddChild(std::move(ref));
  } while (s.AcceptSymbol(','));
  return from;
}

TZNTNodePtr TZNTExprParser::TableReference(bool allowDerived) {
  TZNTScanner& s = *scanner_;
  TZNTNodePtr ref;
  // A derived table needs a correlation name: after the closing parenthesis, AS is optional but
  // the name is not.
  if (allowDerived && s.IsSymbol('(')) {
    ref = NewNode(TZNTNodeKind::TableReference, TZNTOp::TableDerived);
    if (!options_.subqueries) Invalid("query expression not allowed");
    s.Next();
    ref->SetChild(0, QueryExpression());
    s.ExpectSymbol(')');
    s.AcceptKeyword("AS");
    ref->correlation_name = NameText("table or query correlation name");
    return ref;
  }
  ref = TableName();
  if (s.AcceptKeyword("AS")) {
    ref->correlation_name = NameText("table or query correlation name");
  } else if (s.Kind() == TZNTTokenKind::QuotedIdentifier ||
             (s.Kind() == TZNTTokenKind::Identifier && !IsOneOf(s, kNotTableCorrelation) &&
              !(s.IsKeyword("FULL") && (s.PeekKeyword("JOIN") || s.PeekKeyword("OUTER"))))) {
    ref->correlation_name = s.TokenText();
    s.Next();
  }
  return ref;
}

TZNTNodePtr TZNTExprParser::TableName() {
  TZNTScanner& s = *scanner_;
  auto ref = NewNode(TZNTNodeKind::TableReference, TZNTOp::TableNamed);
  std::vector<std::string> parts;
  // The name is read as up to three dot-separated parts; the mark keeps the text as written for
  // error messages.
  s.PushMark();
  parts.push_back(NameText("table name"));
  // At most three parts are read, and a further dot is left for the caller.
  while (parts.size() < 3 && s.IsSymbol('.')) {
    s.Next();
    parts.push_back(NameText("table name"));
  }
  std::string written = s.PopMark();
  while (!written.empty() && IsZNTBlank(static_cast<unsigned char>(written.back()))) written.pop_back();
  // A refused qualifier is reported where the name starts, with the name as written.
  auto refuse = [&](std::string_view reason) {
    InvalidAt(ref->line, ref->column, written, reason);
  };
  if (parts.size() == 1) {
    ref->object_name = parts[0];
  } else if (parts.size() == 2) {
    // Two parts: a first part matching Information or Default (as compared by ZNTSameText) is a
    // schema; anything else is a database. Each is gated by its own option, so Default.t sets
    // schema_name and sales.t sets database_name.
    if (ZNTSameText(parts[0], "Information") || ZNTSameText(parts[0], "Default")) {
      if (!options_.schema_qualifiers) refuse("schema qualifier not allowed");
      ref->schema_name = parts[0];
    } else {
      if (!options_.database_qualifiers) refuse("database qualifier not allowed");
      ref->database_name = parts[0];
    }
    ref->object_name = parts[1];
  } else {
    if (!options_.database_qualifiers) refuse("database qualifier not allowed");
    ref->database_name = parts[0];
    ref->schema_name = parts[1];
    ref->object_name = parts[2];
  }
  return ref;
}

// A parenthesised, comma-separated list of plain column names with at least one entry.
TZNTNodePtr TZNTExprParser::ColumnList() {
  TZNTScanner& s = *scanner_;
  auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListColumns);
  s.ExpectSymbol('(');
  do {
    auto col = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
    col->object_name = NameText("column name");
    list->AddChild(std::move(col));
  } while (s.AcceptSymbol(','));
  s.ExpectSymbol(')');
  return list;
}

TZNTNodePtr TZNTExprParser::InsertStatement() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StInsert);
  s.Next();
  s.ExpectKeyword("INTO");
  st->SetChild(0, TableName());
  // A parenthesis followed by SELECT or TABLE opens a query, not a column list, so INSERT INTO t
  // (SELECT ...) leaves the column slot empty.
  if (s.IsSymbol('(') && !s.PeekKeyword("SELECT") && !s.PeekKeyword("TABLE"))
    st->SetChild(1, ColumnList());
  // Child slots are 0 for the table, 1 for the columns, 2 for the VALUES list and 3 for the query;
  // exactly one of 2 and 3 is filled.
  if (s.IsKeyword("VALUES")) {
    s.Next();
    s.ExpectSymbol('(');
    // A single parenthesised row of values, each a full expression.
    auto values = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListValues);
    do {
      values->AddChild(Expression());
    } while (s.AcceptSymbol(','));
    s.ExpectSymbol(')');
    st->SetChild(2, std::move(values));
  } else if (s.IsKeyword("SELECT") || s.IsKeyword("TABLE") || s.IsSymbol('(')) {
    // The sub-query option is checked here because QueryExpression does not check it itself.
    if (!options_.subqueries) Invalid("query expression not allowed");
    st->SetChild(3, QueryExpression());
  } else {
    s.ErrorExpected("VALUES, SELECT");
  }
  return st;
}

TZNTNodePtr TZNTExprParser::UpdateStatement() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StUpdate);
  s.Next();
  TZNTNodePtr table = TableName();
  if (s.AcceptKeyword("AS")) {
    table->correlation_name = NameText("table or query correlation name");
  } else if (s.IsName() && !s.IsKeyword("SET")) {
    table->correlation_name = s.TokenText();
    s.Next();
  }
  st->SetChild(0, std::move(table));
  s.ExpectKeyword("SET");
  auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListAssignments);
  do {
    auto a = NewNode(TZNTNodeKind::Assignment, TZNTOp::None);
    // Each target is read as a name reference, so a qualified target or a NEWROW. target is read
    // as it would be in an expression.
    a->SetLeft(NameReference());
    s.ExpectSymbol('=');
    a->SetRight(Expression());
    list->AddChild(std::move(a));
  } while (s.AcceptSymbol(','));
  st->SetChild(1, std::move(list));
  if (s.AcceptKeyword("WHERE")) {
    // As in SELECT, CONTAINS is accepted only in this WHERE condition.
    contains_allowed_ = true;
    st->SetChild(2, Expression());
    contains_allowed_ = false;
  }
  return st;
}

TZNTNodePtr TZNTExprParser::DeleteStatement() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StDelete);
  s.Next();
  s.ExpectKeyword("FROM");
  TZNTNodePtr table = TableName();
  if (s.AcceptKeyword("AS")) {
    table->correlation_name = NameText("table or query correlation name");
  } else if (s.IsName() && !s.IsKeyword("WHERE")) {
    table->correlation_name = s.TokenText();
    s.Next();
  }
  st->SetChild(0, std::move(table));
  if (s.AcceptKeyword("WHERE")) {
    contains_allowed_ = true;
    st->SetChild(1, Expression());
    contains_allowed_ = false;
  }
  return st;
}

TZNTNodePtr TZNTExprParser::CreateStatement() {
  TZNTScanner& s = *scanner_;
  // Moves past CREATE. Each branch below starts with the object word still current, and the
  // sub-parsers consume it themselves.
  s.Next();
  if (s.IsKeyword("DATABASE")) return CreateDatabase();
  if (s.IsKeyword("TABLE")) return CreateTable(false);
  if (s.IsKeyword("TEMPORARY")) {
    s.Next();
    // TEMPORARY has to be followed by TABLE, which CreateTable then consumes.
    if (!s.IsKeyword("TABLE")) s.ErrorExpected("TABLE");
    return CreateTable(true);
  }
  if (s.IsKeyword("INDEX")) return CreateIndex();
  // TEXT followed by anything other than INDEX or FILTER falls through to the expected-objects
  // error, because TEXT is not in the refused list.
  if (s.IsKeyword("TEXT")) {
    if (s.PeekKeyword("INDEX")) return CreateTextIndex();
    if (s.PeekKeyword("FILTER")) return Unsupported("CREATE TEXT FILTER");
  }
  if (s.IsKeyword("TRIGGER")) return CreateTrigger();
  if (IsOneOf(s, kUnsupportedCreateObjects)) {
    // The message is built from the word as written, so CREATE word ... gives "CREATE WORD
    // GENERATOR".
    std::string what = "CREATE " + Upper(s.RawTokenText());
    if (s.IsKeyword("WORD")) what += " GENERATOR";
    return Unsupported(what);
  }
  s.ErrorExpected(kCreateObjects);
}

TZNTNodePtr TZNTExprParser::CreateDatabase() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StCreateDatabase);
  s.Next();
  st->object_name = NameText("database name");
  // Either PATH with a value or IN MEMORY is required; ENCRYPTED CATALOG and then DESCRIPTION may
  // follow, in that order.
  if (s.AcceptKeyword("PATH")) {
    st->SetChild(0, Primary());
  } else if (s.AcceptKeyword("IN")) {
    s.ExpectKeyword("MEMORY");
    st->flags |= kNodeInMemory;
  } else {
    s.ErrorExpected("PATH, IN");
  }
  if (s.AcceptKeyword("ENCRYPTED")) {
    s.ExpectKeyword("CATALOG");
    st->flags |= kNodeEncryptedCatalog;
  }
  if (s.AcceptKeyword("DESCRIPTION")) st->SetChild(1, Primary());
  return st;
}

TZNTNodePtr TZNTExprParser::CreateTable(bool temporary) {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StCreateTable);
  if (temporary) st->flags |= kNodeTemporary;
  s.Next();  // TABLE
  st->SetChild(0, TableName());
  // Child slots are 0 for the name, 1 for the element list, 2 for the AS query, 3 for the LIKE
  // list and 4 for the options; only one of 1, 2 and 3 is set.
  if (s.AcceptKeyword("AS")) {
    // The parenthesis is consumed here rather than by QueryTerm, so the query node is not marked
    // as parenthesised.
    bool parenthesised = s.AcceptSymbol('(');
    st->SetChild(2, QueryExpression());
    if (parenthesised) s.ExpectSymbol(')');
    s.ExpectKeyword("WITH");
    // WITH DATA sets the flag, and WITH NO DATA leaves it clear.
    if (!s.AcceptKeyword("NO")) st->flags |= kNodeWithData;
    s.ExpectKeyword("DATA");
  } else {
    s.ExpectSymbol('(');
    // LIKE other_table may be followed by any number of INCLUDING or EXCLUDING IDENTITY, DEFAULTS
    // or GENERATED options, each stored with its word in capitals. The source table goes into the
    // list's left operand.
    if (s.IsKeyword("LIKE")) {
      auto like = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListOptions);
      s.Next();
      like->SetLeft(TableName());
      while (s.IsKeyword("INCLUDING") || s.IsKeyword("EXCLUDING")) {
        auto opt = NewNode(TZNTNodeKind::Option, s.IsKeyword("INCLUDING") ? TZNTOp::OptLikeIncluding
                                                                          : TZNTOp::OptLikeExcluding);
        s.Next();
        if (!s.IsKeyword("IDENTITY") && !s.IsKeyword("DEFAULTS") && !s.IsKeyword("GENERATED"))
          s.ErrorExpected("IDENTITY, DEFAULTS, GENERATED");
        opt->text = Upper(s.RawTokenText());
        s.Next();
        like->AddChild(std::move(opt));
      }
      st->SetChild(3, std::move(like));
    } else {
      auto elements = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListElements);
      do {
        // An element that starts with a constraint word is a table constraint; anything else is a
        // column definition.
        if (s.IsKeyword("CONSTRAINT") || s.IsKeyword("PRIMARY") || s.IsKeyword("UNIQUE") ||
            s.IsKeyword("FOREIGN") || s.IsKeyword("CHECK"))
          elements->AddChild(TableConstraint(false));
        else
          elements->AddChild(ColumnDefinition());
      } while (s.AcceptSymbol(','));
      st->SetChild(1, std::move(elements));
    }
    s.ExpectSymbol(')');
  }
  // The options list is always attached, even when it is empty.
  auto options = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListOptions);
  TableOptions(*options);
  st->SetChild(4, std::move(options));
  return st;
}

TZNTNodePtr TZNTExprParser::ColumnDefinition() {
  TZNTScanner& s = *scanner_;
  auto col = NewNode(TZNTNodeKind::Declaration, TZNTOp::DeclColumn);
  col->object_name = NameText("column name");
  // Column definitions pass true, so VARCHAR and VARBYTE must give a length; the column takes its
  // type from the type node.
  col->SetChild(0, DataType(true));
  col->type = col->Child(0)->type;
  if (s.AcceptKeyword("COMPRESSION")) col->SetChild(1, Primary());
  // Slot 2 holds a single generation clause, whichever of GENERATED, COMPUTED or DEFAULT comes
  // first; a second one is not read.
  if (s.IsKeyword("GENERATED")) {
    auto gen = NewNode(TZNTNodeKind::Option, TZNTOp::None);
    s.Next();
    if (s.AcceptKeyword("ALWAYS")) {
      s.ExpectKeyword("AS");
      // IDENTITY is only tested here. It is consumed further down, where both identity forms read
      // the same optional START WITH and INCREMENT BY.
      if (s.IsKeyword("IDENTITY")) {
        gen->op = TZNTOp::GenIdentityAlways;
      } else {
        gen->op = TZNTOp::GenAlwaysAs;
        // Generated, computed and default values are additive expressions that keep their source
        // text, so a comparison is never part of them.
        s.PushMark();
        gen->SetChild(0, Additive());
        gen->text = s.PopMark();
      }
    } else if (s.AcceptKeyword("BY")) {
      s.ExpectKeyword("DEFAULT");
      s.ExpectKeyword("AS");
      if (!s.IsKeyword("IDENTITY")) s.ErrorExpected("IDENTITY");
      gen->op = TZNTOp::GenIdentityByDefault;
    } else {
      s.ErrorExpected("ALWAYS, BY");
    }
    if (gen->op == TZNTOp::GenIdentityAlways || gen->op == TZNTOp::GenIdentityByDefault) {
      s.Next();  // IDENTITY
      // START WITH is required inside the parentheses, and INCREMENT BY may follow after a comma.
      if (s.AcceptSymbol('(')) {
        s.ExpectKeyword("START");
        s.ExpectKeyword("WITH");
        gen->SetChild(0, Primary());
        if (s.AcceptSymbol(',')) {
          s.ExpectKeyword("INCREMENT");
          s.ExpectKeyword("BY");
          gen->SetChild(1, Primary());
        }
        s.ExpectSymbol(')');
      }
    }
    col->SetChild(2, std::move(gen));
  } else if (s.IsKeyword("COMPUTED")) {
    auto gen = NewNode(TZNTNodeKind::Option, TZNTOp::ComputedAlwaysAs);
    s.Next();
    s.ExpectKeyword("ALWAYS");
    s.ExpectKeyword("AS");
    s.PushMark();
    gen->SetChild(0, Additive());
    gen->text = s.PopMark();
    col->SetChild(2, std::move(gen));
  } else if (s.IsKeyword("DEFAULT")) {
    auto def = NewNode(TZNTNodeKind::Option, TZNTOp::ColumnDefault);
    s.Next();
    s.PushMark();
    def->SetChild(0, Additive());
    def->text = s.PopMark();
    col->SetChild(2, std::move(def));
  }
  // Trailing blanks captured by the mark are trimmed from the text of whichever clause is in slot
  // 2.
  if (TZNTExprToken* gen = col->Child(2)) {
    while (!gen->text.empty() && IsZNTBlank(static_cast<unsigned char>(gen->text.back())))
      gen->text.pop_back();
  }
  // NOT NULL is matched by looking ahead, so a NOT that is not followed by NULL is left in place.
  if (s.IsKeyword("NOT") && s.PeekKeyword("NULL")) {
    s.Next();
    s.Next();
    col->flags |= kNodeNotNull;
  }
  auto constraints = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListConstraints);
  // Column constraints may repeat. REFERENCES on its own starts a foreign key here, though not at
  // table level.
  while (s.IsKeyword("CONSTRAINT") || s.IsKeyword("PRIMARY") || s.IsKeyword("UNIQUE") ||
         s.IsKeyword("FOREIGN") || s.IsKeyword("CHECK") || s.IsKeyword("REFERENCES"))
    constraints->AddChild(TableConstraint(true));
  // The constraints slot stays empty when no constraint was written.
  if (!constraints->children.empty()) col->SetChild(3, std::move(constraints));
  if (s.AcceptKeyword("DESCRIPTION")) col->SetChild(4, Primary());
  return col;
}

TZNTNodePtr TZNTExprParser::TableConstraint(bool column) {
  TZNTScanner& s = *scanner_;
  auto c = NewNode(TZNTNodeKind::Declaration, TZNTOp::None);
  // A CONSTRAINT name is optional before any kind of constraint.
  if (s.AcceptKeyword("CONSTRAINT")) c->object_name = NameText("constraint name");
  if (s.AcceptKeyword("PRIMARY")) {
    s.ExpectKeyword("KEY");
    c->op = TZNTOp::ConstraintPrimaryKey;
    // At column level a key without a column list applies to the column being defined; at table
    // level the list is required.
    if (!column || s.IsSymbol('(')) c->SetChild(0, ColumnList());
  } else if (s.AcceptKeyword("UNIQUE")) {
    c->op = TZNTOp::ConstraintUnique;
    if (!column || s.IsSymbol('(')) c->SetChild(0, ColumnList());
  } else if (s.IsKeyword("FOREIGN") || s.IsKeyword("REFERENCES")) {
    c->op = TZNTOp::ConstraintForeignKey;
    // FOREIGN KEY (cols) is the table form; the column form may begin straight at REFERENCES.
    if (s.AcceptKeyword("FOREIGN")) {
      s.ExpectKeyword("KEY");
      if (!column || s.IsSymbol('(')) c->SetChild(0, ColumnList());
    }
    s.ExpectKeyword("REFERENCES");
    c->SetChild(1, TableName());
    if (s.IsSymbol('(')) c->SetChild(2, ColumnList());
    // ON UPDATE and ON DELETE may come in either order, and fill slots 3 and 4.
    while (s.IsKeyword("ON")) {
      s.Next();
      if (s.AcceptKeyword("UPDATE")) {
        c->SetChild(3, ReferentialAction());
      } else if (s.AcceptKeyword("DELETE")) {
        c->SetChild(4, ReferentialAction());
      } else {
        s.ErrorExpected("UPDATE, DELETE");
      }
    }
  } else if (s.AcceptKeyword("CHECK")) {
    c->op = TZNTOp::ConstraintCheck;
    // The check condition is kept both as a tree and as its trimmed source text.
    s.PushMark();
    c->SetChild(0, Expression());
    std::string text = s.PopMark();
    while (!text.empty() && IsZNTBlank(static_cast<unsigned char>(text.back()))) text.pop_back();
    c->text = std::move(text);
  } else {
    s.ErrorExpected("PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
  }
  return c;
}

TZNTNodePtr TZNTExprParser::ReferentialAction() {
  TZNTScanner& s = *scanner_;
  auto a = NewNode(TZNTNodeKind::Option, TZNTOp::None);
  // Exactly one action is read: SET must be followed by NULL or DEFAULT, and NO by ACTION.
  if (s.AcceptKeyword("CASCADE")) {
    a->op = TZNTOp::ActionCascade;
  } else if (s.AcceptKeyword("RESTRICT")) {
    a->op = TZNTOp::ActionRestrict;
  } else if (s.AcceptKeyword("SET")) {
    if (s.AcceptKeyword("NULL")) a->op = TZNTOp::ActionSetNull;
    else if (s.AcceptKeyword("DEFAULT")) a->op = TZNTOp::ActionSetDefault;
    else s.ErrorExpected("NULL, DEFAULT");
  } else if (s.AcceptKeyword("NO")) {
    s.ExpectKeyword("ACTION");
    a->op = TZNTOp::ActionNoAction;
  } else {
    s.ErrorExpected("CASCADE, SET, RESTRICT, NO");
  }
  return a;
}

// The options come in a fixed order; each is optional. A keyword out of its
// place is simply not expected there, so the statement end check names it.
void TZNTExprParser::TableOptions(TZNTExprToken& list) {
  TZNTScanner& s = *scanner_;
  // Creates an option node at the current token's position; the caller advances afterwards.
  auto add = [&](TZNTOp op) {
    auto o = NewNode(TZNTNodeKind::Option, op);
    return o;
  };
  if (s.IsKeyword("DESCRIPTION")) {
    auto o = add(TZNTOp::OptDescription);
    s.Next();
    o->SetChild(0, Primary());
    list.AddChild(std::move(o));
  }
  if (s.IsKeyword("VERSION")) {
    auto o = add(TZNTOp::OptVersion);
    s.Next();
    o->SetChild(0, Primary());
    list.AddChild(std::move(o));
  }
  if (s.IsKeyword("ENCRYPTED") || s.IsKeyword("UNENCRYPTED")) {
    list.AddChild(add(s.IsKeyword("ENCRYPTED") ? TZNTOp::OptEncrypted : TZNTOp::OptUnencrypted));
    s.Next();
  }
  // Reads FIRST SECOND SIZE value when the two words match, as in INDEX PAGE SIZE 4096. Otherwise
  // it returns false and consumes nothing.
  auto sized = [&](const char* first, const char* second, TZNTOp op) {
    if (!s.IsKeyword(first) || !s.PeekKeyword(second)) return false;
    auto o = add(op);
    s.Next();
    s.Next();
    s.ExpectKeyword("SIZE");
    o->SetChild(0, Primary());
    list.AddChild(std::move(o));
    return true;
  };
  sized("INDEX", "PAGE", TZNTOp::OptIndexPageSize);
  sized("BLOB", "BLOCK", TZNTOp::OptBlobBlockSize);
  // PUBLISH BLOCK SIZE and PUBLISH COMPRESSION both begin with PUBLISH, so the second form is
  // tested afresh after the first may have been read.
  if (s.IsKeyword("PUBLISH")) {
    if (s.PeekKeyword("BLOCK")) {
      auto o = add(TZNTOp::OptPublishBlockSize);
      s.Next();
      s.Next();
      s.ExpectKeyword("SIZE");
      o->SetChild(0, Primary());
      list.AddChild(std::move(o));
    }
    if (s.IsKeyword("PUBLISH") && s.PeekKeyword("COMPRESSION")) {
      auto o = add(TZNTOp::OptPublishCompression);
      s.Next();
      s.Next();
      o->SetChild(0, Primary());
      list.AddChild(std::move(o));
    }
  }
  // The MAX options may come in any order, each once; seen marks those already read.
  bool seen[4] = {false, false, false, false};
  while (s.IsKeyword("MAX")) {
    static constexpr struct {
      const char* word;
      TZNTOp op;
    } kMax[] = {{"ROW", TZNTOp::OptMaxRowBufferSize},
                {"INDEX", TZNTOp::OptMaxIndexBufferSize},
                {"BLOB", TZNTOp::OptMaxBlobBufferSize},
                {"PUBLISH", TZNTOp::OptMaxPublishBufferSize}};
    // Picks the not-yet-seen option whose word follows MAX. For example, MAX ROW BUFFER SIZE 10
    // followed by MAX BLOB BUFFER SIZE 20 sets seen[0] and then seen[2].
    int which = -1;
    for (int i = 0; i < 4; ++i)
      if (!seen[i] && s.PeekKeyword(kMax[i].word)) which = i;
    if (which < 0) break;  // a repeated MAX option is left for the end check to name
    seen[which] = true;
    auto o = add(kMax[which].op);
    s.Next();
    s.Next();
    s.ExpectKeyword("BUFFER");
    s.ExpectKeyword("SIZE");
    o->SetChild(0, Primary());
    list.AddChild(std::move(o));
  }
}

TZNTNodePtr TZNTExprParser::CreateIndex() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StCreateIndex);
  s.Next();
  // Index columns are plain names, each with an optional COLLATE and direction, stored as
  // OrderItems in slot 1.
  st->object_name = NameText("index name");
  s.ExpectKeyword("ON");
  st->SetChild(0, TableName());
  s.ExpectSymbol('(');
  auto cols = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListColumns);
  do {
    auto item = NewNode(TZNTNodeKind::OrderItem, TZNTOp::None);
    auto col = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
    col->object_name = NameText("column name");
    item->SetChild(0, std::move(col));
    item->SetChild(1, CollateClause());
    if (s.AcceptKeyword("ASC") || s.AcceptKeyword("ASCENDING")) {
      item->flags |= kNodeAscendingWritten;
    } else if (s.AcceptKeyword("DESC") || s.AcceptKeyword("DESCENDING")) {
      item->flags |= kNodeDescending;
    }
    cols->AddChild(std::move(item));
  } while (s.AcceptSymbol(','));
  s.ExpectSymbol(')');
  st->SetChild(1, std::move(cols));
  if (s.AcceptKeyword("DESCRIPTION")) st->SetChild(2, Primary());
  return st;
}

TZNTNodePtr TZNTExprParser::CreateTextIndex() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StCreateTextIndex);
  // CreateStatement has already checked that INDEX follows TEXT.
  s.Next();  // TEXT
  s.Next();  // INDEX
  st->object_name = NameText("index name");
  s.ExpectKeyword("ON");
  st->SetChild(0, TableName());
  s.ExpectSymbol('(');
  auto col = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
  col->object_name = NameText("column name");
  st->SetChild(1, std::move(col));
  s.ExpectSymbol(')');
  if (s.AcceptKeyword("DESCRIPTION")) st->SetChild(2, Primary());
  // The options come in the fixed order INDEXED WORD LENGTH, FILTER TYPE COLUMN, WORD GENERATOR,
  // and each is optional.
  auto options = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListOptions);
  if (s.AcceptKeyword("INDEXED")) {
    auto o = NewNode(TZNTNodeKind::Option, TZNTOp::OptIndexedWordLength);
    s.ExpectKeyword("WORD");
    s.ExpectKeyword("LENGTH");
    o->SetChild(0, Primary());
    options->AddChild(std::move(o));
  }
  if (s.AcceptKeyword("FILTER")) {
    auto o = NewNode(TZNTNodeKind::Option, TZNTOp::OptFilterTypeColumn);
    s.ExpectKeyword("TYPE");
    s.ExpectKeyword("COLUMN");
    o->text = NameText("column name");
    options->AddChild(std::move(o));
  }
  if (s.AcceptKeyword("WORD")) {
    auto o = NewNode(TZNTNodeKind::Option, TZNTOp::OptWordGenerator);
    s.ExpectKeyword("GENERATOR");
    o->text = NameText("word generator name");
    options->AddChild(std::move(o));
  }
  st->SetChild(3, std::move(options));
  return st;
}

TZNTNodePtr TZNTExprParser::CreateTrigger() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::StCreateTrigger);
  s.Next();
  st->object_name = NameText("trigger name");
  // timing and event are assigned on every path that continues; the else branches raise errors.
  TZNTTriggerTiming timing;
  if (s.AcceptKeyword("BEFORE")) timing = TZNTTriggerTiming::Before;
  else if (s.AcceptKeyword("AFTER")) timing = TZNTTriggerTiming::After;
  else if (s.AcceptKeyword("ERROR")) timing = TZNTTriggerTiming::Error;
  else s.ErrorExpected("BEFORE, AFTER, ERROR");
  TZNTTriggerEvent event;
  if (s.AcceptKeyword("INSERT")) event = TZNTTriggerEvent::Insert;
  else if (s.AcceptKeyword("UPDATE")) event = TZNTTriggerEvent::Update;
  else if (s.AcceptKeyword("DELETE")) event = TZNTTriggerEvent::Delete;
  else s.ErrorExpected("INSERT, UPDATE, DELETE");
  // Packs both values into aux as timing * 16 + event; for example, a timing of 1 and an event of
  // 2 give 18. The two stay apart as long as the event value is below 16.
  st->aux = static_cast<int>(timing) * 16 + static_cast<int>(event);
  // Only UPDATE takes an OF column list.
  if (event == TZNTTriggerEvent::Update && s.AcceptKeyword("OF")) {
    auto cols = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListColumns);
    do {
      auto col = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
      col->object_name = NameText("column name");
      cols->AddChild(std::move(col));
    } while (s.AcceptSymbol(','));
    st->SetChild(1, std::move(cols));
  }
  s.ExpectKeyword("ON");
  st->SetChild(0, TableName());
  // The trigger flags hold while the WHEN condition and the body are read, so the error functions,
  // RAISE, RETRY and EXCEPTION are judged by whether this is an ERROR trigger.
  in_trigger_ = true;
  in_error_trigger_ = timing == TZNTTriggerTiming::Error;
  if (s.AcceptKeyword("WHEN")) st->SetChild(2, Expression());
  // The mark captures the body as written, for the trigger's text.
  s.PushMark();
  st->SetChild(3, RoutineBlock());
  std::string body = s.PopMark();
  in_trigger_ = in_error_trigger_ = false;
  while (!body.empty() && IsZNTBlank(static_cast<unsigned char>(body.back()))) body.pop_back();
  // The stored text is TRIGGER and the quoted name, a CRLF, and then the trimmed body from BEGIN
  // to END.
  st->text = "TRIGGER " + QuoteSQLName(st->object_name) + "\r\n" + body;
  if (s.AcceptKeyword("DESCRIPTION")) st->SetChild(4, Primary());
  return st;
}

// BEGIN declarations statements END; every statement inside ends with ';'.
TZNTNodePtr TZNTExprParser::RoutineBlock() {
  TZNTScanner& s = *scanner_;
  if (!s.IsKeyword("BEGIN")) s.ErrorExpected("BEGIN");
  auto block = NewNode(TZNTNodeKind::RoutineBlock, TZNTOp::RtBlock);
  s.Next();
  auto declarations = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListDeclarations);
  // All DECLAREs come first, each ended by ';'. A DECLARE after the first statement is read by
  // RoutineStatement instead.
  while (s.IsKeyword("DECLARE")) {
    declarations->AddChild(Declaration());
    s.ExpectSymbol(';');
  }
  auto statements = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListStatements);
  while (!s.IsKeyword("END")) {
    // Reaching the end of the text before END reports END as expected.
    if (s.Kind() == TZNTTokenKind::EndOfText) s.ErrorExpected("END");
    if (s.IsKeyword("EXCEPTION")) {
      // EXCEPTION is refused as unsupported inside ERROR triggers and as not allowed elsewhere;
      // neither path returns.
      if (in_error_trigger_) Unsupported("EXCEPTION");
      Invalid("exception handling statements and functions not allowed");
    }
    statements->AddChild(RoutineStatement());
    s.ExpectSymbol(';');
  }
  s.Next();  // END
  block->SetChild(0, std::move(declarations));
  block->SetChild(1, std::move(statements));
  return block;
}

TZNTNodePtr TZNTExprParser::RoutineStatement() {
  TZNTScanner& s = *scanner_;
  // label: BEGIN ... END; the looping statements a label may also name are
  // not carried.
  if (s.IsName() && s.PeekSymbol(':')) {
    // A name followed by ':' is a label. Only a labelled block is carried; a labelled loop is
    // refused, and anything else is an error.
    std::string label = s.TokenText();
    s.Next();
    s.Next();
    if (s.IsKeyword("BEGIN")) {
      TZNTNodePtr block = RoutineBlock();
      block->correlation_name = std::move(label);
      return block;
    }
    if (s.IsKeyword("LOOP") || s.IsKeyword("REPEAT") || s.IsKeyword("WHILE") || s.IsKeyword("FOR"))
      return Unsupported(Upper(s.RawTokenText()));
    s.ErrorExpected("BEGIN, LOOP, REPEAT, WHILE, FOR");
  }
  if (s.IsKeyword("BEGIN")) return RoutineBlock();
  if (s.IsKeyword("SET")) return SetStatement();
  if (s.IsKeyword("DECLARE")) return Declaration();
  if (s.IsKeyword("INSERT")) return InsertStatement();
  if (s.IsKeyword("UPDATE")) return UpdateStatement();
  if (s.IsKeyword("DELETE")) return DeleteStatement();
  // RAISE and RETRY are refused as unsupported in ERROR triggers and as not allowed everywhere
  // else.
  if (IsOneOf(s, kExceptionStatements)) {
    if (in_error_trigger_) return Unsupported(Upper(s.RawTokenText()));
    Invalid("exception handling statements and functions not allowed");
  }
  // Only functions return a value, and a trigger body is not one.
  if (s.IsKeyword("RETURN")) Invalid("RETURN statement not allowed");
  // No looping statement is carried, so every enclosing block is a plain one.
  if (s.IsKeyword("ITERATE")) Invalid("ITERATE not allowed in non-looping statement block");
  if (IsOneOf(s, kUnsupportedRoutineStatements)) return Unsupported(Upper(s.RawTokenText()));
  s.ErrorExpected("BEGIN, DECLARE, SET, INSERT, UPDATE, DELETE");
}

TZNTNodePtr TZNTExprParser::SetStatement() {
  TZNTScanner& s = *scanner_;
  auto st = NewNode(TZNTNodeKind::Statement, TZNTOp::RtSet);
  s.Next();
  // Sets the statement kind, steps over the first word, requires the second word (if any) and TO,
  // and returns the statement with the value in slot 0.
  auto message = [&](TZNTOp op, const char* second) {
    st->op = op;
    s.Next();
    if (second) s.ExpectKeyword(second);
    s.ExpectKeyword("TO");
    st->SetChild(0, Expression());
    return std::move(st);
  };
  // Each message form is recognised only when its second word comes next, so SET LOG = 1 is still
  // read as an assignment to LOG.
  if (s.IsKeyword("LOG") && s.PeekKeyword("MESSAGE")) return message(TZNTOp::RtSetLogMessage, "MESSAGE");
  if (s.IsKeyword("STATUS") && s.PeekKeyword("MESSAGE"))
    return message(TZNTOp::RtSetStatusMessage, "MESSAGE");
  if (s.IsKeyword("PROGRESS") && s.PeekKeyword("TO")) return message(TZNTOp::RtSetProgress, nullptr);
  // Otherwise the statement is a comma-separated list of assignments, as in UPDATE.
  auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListAssignments);
  do {
    auto a = NewNode(TZNTNodeKind::Assignment, TZNTOp::None);
    a->SetLeft(NameReference());
    s.ExpectSymbol('=');
    a->SetRight(Expression());
    list->AddChild(std::move(a));
  } while (s.AcceptSymbol(','));
  st->SetChild(0, std::move(list));
  return st;
}

// DECLARE name [, name ...] type [DEFAULT expression]
TZNTNodePtr TZNTExprParser::Declaration() {
  TZNTScanner& s = *scanner_;
  auto d = NewNode(TZNTNodeKind::Declaration, TZNTOp::DeclVariable);
  s.Next();  // DECLARE
  if (s.IsKeyword("CURSOR") || s.IsKeyword("STATEMENT") || s.IsKeyword("RESULT"))
    return Unsupported("DECLARE " + Upper(s.RawTokenText()));
  // Several variables may share one type and default; the names go in slot 0, the type in slot 1
  // and the default in slot 2.
  auto names = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListColumns);
  do {
    auto v = NewNode(TZNTNodeKind::Variable, TZNTOp::None);
    v->object_name = NameText("variable name");
    names->AddChild(std::move(v));
  } while (s.AcceptSymbol(','));
  d->SetChild(0, std::move(names));
  // Declarations pass false, so a VARCHAR without a length gets 0.
  d->SetChild(1, DataType(false));
  d->type = d->Child(1)->type;
  if (s.AcceptKeyword("DEFAULT")) d->SetChild(2, Expression());
  return d;
}

TZNTNodePtr TZNTExprParser::CollateClause() {
  TZNTScanner& s = *scanner_;
  // Returns null when no COLLATE follows, which callers use to leave the slot empty.
  if (!s.IsKeyword("COLLATE")) return nullptr;
  s.Next();
  auto c = NewNode(TZNTNodeKind::CollationName, TZNTOp::None);
  c->object_name = NameText("collation name");
  return c;
}

TZNTNodePtr TZNTExprParser::DataType(bool columnDefinition) {
  TZNTScanner& s = *scanner_;
  auto node = NewNode(TZNTNodeKind::DataType, TZNTOp::None);
  TZNTDataType& t = node->type;
  // Reads an optional (n). Without parentheses it returns fallback, or raises an error when they
  // are required; a number too big to read is refused. VARCHAR(40) gives 40.
  auto length = [&](bool required, int32_t fallback) -> int32_t {
    if (!s.IsSymbol('(')) {
      if (required) s.ExpectSymbol('(');
      return fallback;
    }
    s.Next();
    if (s.Kind() != TZNTTokenKind::IntegerNumber) s.ErrorExpected("numeric constant");
    int64_t n = 0;
    bool big = false;
    if (!ParseIntegerToken(s.TokenText(), n, big) || big) s.ErrorExpected("numeric constant");
    s.Next();
    s.ExpectSymbol(')');
    return static_cast<int32_t>(n);
  };
  // Reads an optional (precision [, scale]). Only the scale's value is kept: the precision must be
  // an integer token but is skipped. Without parentheses the scale is 0.
  auto precisionScale = [&](int& scale) {
    scale = 0;
    if (!s.AcceptSymbol('(')) return;
    if (s.Kind() != TZNTTokenKind::IntegerNumber) s.ErrorExpected("numeric constant");
    s.Next();
    if (s.AcceptSymbol(',')) {
      if (s.Kind() != TZNTTokenKind::IntegerNumber) s.ErrorExpected("numeric constant");
      int64_t n = 0;
      bool big = false;
      if (!ParseIntegerToken(s.TokenText(), n, big) || big) s.ErrorExpected("numeric constant");
      scale = static_cast<int>(n);
      s.Next();
    }
    s.ExpectSymbol(')');
  };
  bool character = false;
  if (s.AcceptKeyword("BOOLEAN") || s.AcceptKeyword("BOOL")) {
    t = TZNTDataType::Of(TZNTTypeCode::Boolean);
  } else if (s.AcceptKeyword("SMALLINT")) {
    t = TZNTDataType::Of(TZNTTypeCode::SmallInt);
  } else if (s.AcceptKeyword("INTEGER") || s.AcceptKeyword("INT")) {
    t = TZNTDataType::Of(TZNTTypeCode::Integer);
  } else if (s.AcceptKeyword("BIGINT")) {
    t = TZNTDataType::Of(TZNTTypeCode::BigInt);
  } else if (s.AcceptKeyword("DECIMAL") || s.AcceptKeyword("NUMERIC")) {
    // DECIMAL(10,2) gives scale 2. The clamped value goes into the type, and the scale as written
    // goes into aux for the later limit check.
    int scale = 0;
    precisionScale(scale);
    // The scale is checked against its limits when the column is defined.
    t = TZNTDataType::Decimal(0);
    t.scale = static_cast<int8_t>(std::clamp(scale, -1, 127));
    node->aux = scale;
  } else if (s.AcceptKeyword("FLOAT")) {
    int ignored = 0;
    precisionScale(ignored);
    t = TZNTDataType::Of(TZNTTypeCode::Float);
  } else if (s.AcceptKeyword("DOUBLE")) {
    s.ExpectKeyword("PRECISION");
    t = TZNTDataType::Of(TZNTTypeCode::Float);
  } else if (s.IsKeyword("CHARACTER") || s.IsKeyword("CHAR")) {
    s.Next();
    character = true;
    if (s.AcceptKeyword("VARYING")) {
      t = TZNTDataType::VarChar(length(columnDefinition, 0));
    } else if (s.AcceptKeyword("LARGE")) {
      s.ExpectKeyword("OBJECT");
      t = TZNTDataType::Clob();
    } else {
      t = TZNTDataType::FixedChar(length(false, 1));
    }
  } else if (s.AcceptKeyword("VARCHAR")) {
    character = true;
    t = TZNTDataType::VarChar(length(columnDefinition, 0));
  } else if (s.AcceptKeyword("CLOB")) {
    character = true;
    t = TZNTDataType::Clob();
  } else if (s.AcceptKeyword("GUID")) {
    character = true;
    t = TZNTDataType::Guid();
  } else if (s.AcceptKeyword("BYTE")) {
    if (s.AcceptKeyword("VARYING")) t = TZNTDataType::VarByte(length(columnDefinition, 0));
    else t = TZNTDataType::FixedByte(length(false, 1));
  } else if (s.AcceptKeyword("VARBYTE")) {
    t = TZNTDataType::VarByte(length(columnDefinition, 0));
  } else if (s.AcceptKeyword("BINARY")) {
    s.ExpectKeyword("LARGE");
    s.ExpectKeyword("OBJECT");
    t = TZNTDataType::Blob();
  } else if (s.AcceptKeyword("BLOB")) {
    t = TZNTDataType::Blob();
  } else if (s.AcceptKeyword("DATE")) {
    t = TZNTDataType::Of(TZNTTypeCode::Date);
  } else if (s.AcceptKeyword("TIME")) {
    t = TZNTDataType::Of(TZNTTypeCode::Time);
  } else if (s.AcceptKeyword("TIMESTAMP")) {
    t = TZNTDataType::Of(TZNTTypeCode::Timestamp);
  } else if (s.IsKeyword("INTERVAL")) {
    s.Next();
    if (!IntervalQualifier(t)) s.ErrorExpected("YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
  } else {
    s.ErrorExpected("data type");
  }
  // Only character types take a COLLATE, which is stored in slot 0 of the type node.
  if (character) {
    if (TZNTNodePtr c = CollateClause()) node->SetChild(0, std::move(c));
  }
  return node;
}

bool TZNTExprParser::IntervalQualifier(TZNTDataType& t) {
  TZNTScanner& s = *scanner_;
  // Day-time fields from largest to smallest. A range sets the bit of every field between its two
  // ends.
  static constexpr struct {
    const char* word;
    uint8_t bit;
  } kFields[] = {{"DAY", kIntervalDay},
                 {"HOUR", kIntervalHour},
                 {"MINUTE", kIntervalMinute},
                 {"SECOND", kIntervalSecond},
                 {"MSECOND", kIntervalMSecond}};
  if (s.AcceptKeyword("YEAR")) {
    uint8_t sub = kIntervalYear;
    // YEAR may be followed by TO MONTH; any other TO is left in place.
    if (s.IsKeyword("TO") && s.PeekKeyword("MONTH")) {
      s.Next();
      s.Next();
      sub = kIntervalYearToMonth;
    }
    t = TZNTDataType::Interval(TZNTTypeCode::YearMonthInterval, sub);
    return true;
  }
  if (s.AcceptKeyword("MONTH")) {
    t = TZNTDataType::Interval(TZNTTypeCode::YearMonthInterval, kIntervalMonth);
    return true;
  }
  // Takes the first field word present. A TO is consumed only when a later field follows it: DAY
  // TO SECOND sets the DAY, HOUR, MINUTE and SECOND bits, while HOUR TO DAY leaves TO unread.
  // MSECOND takes no range.
  for (int i = 0; i < 5; ++i) {
    if (!s.IsKeyword(kFields[i].word)) continue;
    s.Next();
    uint8_t bits = kFields[i].bit;
    if (i < 4 && s.IsKeyword("TO")) {
      for (int j = i + 1; j < 5; ++j) {
        if (s.PeekKeyword(kFields[j].word)) {
          s.Next();
          s.Next();
          for (int k = i; k <= j; ++k) bits |= kFields[k].bit;
          break;
        }
      }
    }
    t = TZNTDataType::Interval(TZNTTypeCode::DayTimeInterval, bits);
    return true;
  }
  // Nothing is consumed when no field matches, so ParenthesisedPrimary can try a qualifier and
  // carry on if none is there.
  return false;
}

// ---------------------------------------------------------------------------
// Expressions

TZNTNodePtr TZNTExprParser::Expression() {
  // Every nested expression passes through here, so each parenthesis, argument or condition costs
  // one depth level.
  TDepthGuard guard(*this);
  return OrExpression();
}

TZNTNodePtr TZNTExprParser::OrExpression() {
  // Left-associative: a OR b OR c gives OR(OR(a, b), c). AND binds tighter because each operand is
  // an AND expression.
  TZNTNodePtr left = AndExpression();
  while (scanner_->IsKeyword("OR")) {
    int line = scanner_->TokenLine(), column = scanner_->TokenColumn();
    scanner_->Next();
    left = Binary(TZNTNodeKind::BinaryOperator, TZNTOp::Or, std::move(left), AndExpression(), line,
                  column);
  }
  return left;
}

TZNTNodePtr TZNTExprParser::AndExpression() {
  TZNTNodePtr left = NotExpression();
  while (scanner_->IsKeyword("AND")) {
    int line = scanner_->TokenLine(), column = scanner_->TokenColumn();
    scanner_->Next();
    left = Binary(TZNTNodeKind::BinaryOperator, TZNTOp::And, std::move(left), NotExpression(),
                  line, column);
  }
  return left;
}

TZNTNodePtr TZNTExprParser::NotExpression() {
  // NOT applies to the whole following NOT expression and nests to the right, as in NOT NOT a;
  // each nested NOT takes a depth level.
  if (!scanner_->IsKeyword("NOT")) return Comparison();
  TDepthGuard guard(*this);
  auto n = NewNode(TZNTNodeKind::UnaryOperator, TZNTOp::Not);
  scanner_->Next();
  n->SetLeft(NotExpression());
  return n;
}

// One comparison at most: its operands are additive expressions, so a = b = c
// leaves the second = for the statement end to refuse.
TZNTNodePtr TZNTExprParser::Comparison() {
  TZNTScanner& s = *scanner_;
  TZNTNodePtr left = Additive();
  // Taken at the token after the left operand, which is the operator if one follows, for every
  // node built below.
  int line = s.TokenLine(), column = s.TokenColumn();
  TZNTOp op = TZNTOp::None;
  if (s.IsSymbol('=')) {
    op = TZNTOp::Equal;
    s.Next();
  } else if (AcceptPair('<', '>') || AcceptPair('>', '<')) {
    op = TZNTOp::NotEqual;
  } else if (AcceptPair('<', '=')) {
    op = TZNTOp::LessEqual;
  } else if (AcceptPair('>', '=')) {
    op = TZNTOp::GreaterEqual;
  } else if (s.AcceptSymbol('<')) {
    op = TZNTOp::Less;
  } else if (s.AcceptSymbol('>')) {
    op = TZNTOp::Greater;
  }
  if (op != TZNTOp::None)
    return Binary(TZNTNodeKind::BinaryOperator, op, std::move(left), Additive(), line, column);

  bool negated = false;
  // A NOT here must introduce BETWEEN, LIKE or IN; any other word is reported once NOT has been
  // consumed.
  if (s.IsKeyword("NOT") &&
      (s.PeekKeyword("BETWEEN") || s.PeekKeyword("LIKE") || s.PeekKeyword("IN"))) {
    s.Next();
    negated = true;
  } else if (s.IsKeyword("NOT")) {
    s.Next();
    s.ErrorExpected("BETWEEN, LIKE, IN");
  }
  // Builds the predicate node on the left operand, with the operator's position and the negation
  // seen so far.
  auto ext = [&](TZNTOp o) {
    auto n = std::make_unique<TZNTExprToken>(TZNTNodeKind::ExtendedOperator, o);
    n->line = line;
    n->column = column;
    if (negated) n->flags |= kNodeNegated;
    n->SetLeft(std::move(left));
    return n;
  };
  // The bounds are additive, so the AND between them is not taken as a logical AND.
  if (s.AcceptKeyword("BETWEEN")) {
    auto n = ext(TZNTOp::Between);
    n->SetChild(0, Additive());
    s.ExpectKeyword("AND");
    n->SetChild(1, Additive());
    return n;
  }
  if (s.AcceptKeyword("LIKE")) {
    auto n = ext(TZNTOp::Like);
    n->SetRight(Additive());
    if (s.AcceptKeyword("ESCAPE")) n->SetChild(0, Additive());
    return n;
  }
  // IN takes either a sub-query or a list of additive values. The sub-query begins right after the
  // parenthesis, without parentheses of its own.
  if (s.AcceptKeyword("IN")) {
    auto n = ext(TZNTOp::In);
    s.ExpectSymbol('(');
    if (s.IsKeyword("SELECT") || s.IsKeyword("TABLE")) {
      if (!options_.subqueries) Invalid("query expression not allowed");
      n->SetRight(QueryExpression());
    } else {
      auto list = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListValues);
      do {
        list->AddChild(Additive());
      } while (s.AcceptSymbol(','));
      n->SetRight(std::move(list));
    }
    s.ExpectSymbol(')');
    return n;
  }
  if (negated) s.ErrorExpected("BETWEEN, LIKE, IN");
  // IS NULL and IS NOT NULL share one node and are told apart by the negated flag.
  if (s.IsKeyword("IS")) {
    s.Next();
    auto n = ext(TZNTOp::IsNull);
    if (s.AcceptKeyword("NOT")) {
      n->flags |= kNodeNegated;
      if (!s.AcceptKeyword("NULL")) s.ErrorExpected("NULL");
    } else if (!s.AcceptKeyword("NULL")) {
      s.ErrorExpected("NULL, NOT");
    }
    return n;
  }
  // CONTAINS and DOES NOT CONTAIN are allowed only directly in a WHERE condition; the DOES NOT
  // form sets negated before the node is built.
  if (s.IsKeyword("CONTAINS") || (s.IsKeyword("DOES") && s.PeekKeyword("NOT"))) {
    if (!contains_allowed_) Invalid("CONTAINS and DOES NOT CONTAIN operators not allowed");
    if (s.AcceptKeyword("DOES")) {
      s.ExpectKeyword("NOT");
      s.ExpectKeyword("CONTAIN");
      negated = true;
    } else {
      s.Next();
    }
    auto n = ext(TZNTOp::Contains);
    n->SetRight(Additive());
    return n;
  }
  // With no predicate, the additive expression itself is the result.
  return left;
}

TZNTNodePtr TZNTExprParser::Additive() {
  TZNTScanner& s = *scanner_;
  // Left-associative: a - b + c gives Add(Subtract(a, b), c).
  TZNTNodePtr left = Multiplicative();
  for (;;) {
    int line = s.TokenLine(), column = s.TokenColumn();
    TZNTOp op;
    if (s.IsSymbol('+')) {
      op = TZNTOp::Add;
      s.Next();
    } else if (s.IsSymbol('-')) {
      op = TZNTOp::Subtract;
      s.Next();
    } else if (s.IsSymbol('|')) {
      // A single | is an error, because a second one must follow it.
      s.Next();
      s.ExpectSymbol('|');  // || is the same operation as +
      op = TZNTOp::Add;
    } else {
      return left;
    }
    left = Binary(TZNTNodeKind::BinaryOperator, op, std::move(left), Multiplicative(), line,
                  column);
  }
}

TZNTNodePtr TZNTExprParser::Multiplicative() {
  TZNTScanner& s = *scanner_;
  // Binds tighter than Additive. MOD is a keyword operator at the same level as * and /.
  TZNTNodePtr left = Unary();
  for (;;) {
    int line = s.TokenLine(), column = s.TokenColumn();
    TZNTOp op;
    if (s.AcceptSymbol('*')) op = TZNTOp::Multiply;
    else if (s.AcceptSymbol('/')) op = TZNTOp::Divide;
    else if (s.AcceptKeyword("MOD")) op = TZNTOp::Mod;
    else return left;
    left = Binary(TZNTNodeKind::BinaryOperator, op, std::move(left), Unary(), line, column);
  }
}

TZNTNodePtr TZNTExprParser::Unary() {
  TZNTScanner& s = *scanner_;
  while (s.AcceptSymbol('+')) {
  }  // a prefix plus changes nothing
  // Each minus is a nested Negate node with its own depth level, so a long run of minus signs is
  // bounded.
  if (s.IsSymbol('-')) {
    TDepthGuard guard(*this);
    auto n = NewNode(TZNTNodeKind::UnaryOperator, TZNTOp::Negate);
    s.Next();
    n->SetLeft(Unary());
    return n;
  }
  return PrimaryExpression();
}

// The same as PrimaryExpression. It is used where a single operand is wanted, such as RANGE bounds
// and option values, so no operator after the operand is read.
TZNTNodePtr TZNTExprParser::Primary() { return PrimaryExpression(); }

TZNTNodePtr TZNTExprParser::PrimaryExpression() {
  TZNTScanner& s = *scanner_;
  // The token kind decides the form; identifiers, and quoted names followed by '(', go on to the
  // keyword and name checks after the switch.
  switch (s.Kind()) {
    case TZNTTokenKind::EndOfText: s.ErrorExpected("expression");
    case TZNTTokenKind::String:
    case TZNTTokenKind::IntegerNumber:
    case TZNTTokenKind::DecimalNumber:
    case TZNTTokenKind::CharCode:
    case TZNTTokenKind::HexString: return Literal();
    case TZNTTokenKind::QuotedIdentifier:
      // A quoted name is never a keyword, but it may name a user function.
      if (!s.PeekSymbol('(')) return NameReference();
      break;
    case TZNTTokenKind::Symbol:
      if (s.IsSymbol('(')) return ParenthesisedPrimary();
      // Each ? is numbered in order of appearance across the parse: WHERE a = ? AND b = ? gives 1
      // and 2. It is refused inside select items and when parameters are off.
      if (s.IsSymbol('?')) {
        if (!options_.parameters || in_select_list_) Invalid("dynamic parameter references not allowed");
        auto p = NewNode(TZNTNodeKind::DynamicParameter, TZNTOp::None);
        p->aux = ++parameter_count_;
        s.Next();
        return p;
      }
      // A bare * is accepted only where a wildcard is allowed, chiefly as a select item.
      if (s.IsSymbol('*')) {
        if (!wildcard_allowed_) Invalid("columns wildcard (*) not allowed");
        auto star = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
        star->flags |= kNodeWildcard;
        s.Next();
        return star;
      }
      s.ErrorExpected("expression");
    case TZNTTokenKind::Identifier: break;
  }
  // Reached for a quoted name only when '(' follows it, as the switch arranged.
  if (s.Kind() == TZNTTokenKind::QuotedIdentifier) return UserFunctionCall();
  if (s.IsKeyword("TRUE") || s.IsKeyword("FALSE")) {
    auto c = NewNode(TZNTNodeKind::Constant, TZNTOp::None);
    c->type = TZNTDataType::Of(TZNTTypeCode::Boolean);
    c->text = s.IsKeyword("TRUE") ? "TRUE" : "FALSE";
    s.Next();
    return c;
  }
  if (s.IsKeyword("NULL")) {
    auto c = NewNode(TZNTNodeKind::Constant, TZNTOp::None);
    c->flags |= kNodeNullConstant;
    s.Next();
    return c;
  }
  // A DATE, TIME, TIMESTAMP or INTERVAL word followed by a string is a typed literal, and the
  // string is kept as written. For INTERVAL, the type set here is replaced by the qualifier, which
  // has to follow the string.
  if ((s.IsKeyword("DATE") || s.IsKeyword("TIME") || s.IsKeyword("TIMESTAMP") ||
       s.IsKeyword("INTERVAL")) &&
      s.PeekKind() == TZNTTokenKind::String) {
    auto c = NewNode(TZNTNodeKind::Constant, TZNTOp::None);
    bool interval = s.IsKeyword("INTERVAL");
    c->type = TZNTDataType::Of(s.IsKeyword("DATE")   ? TZNTTypeCode::Date
                               : s.IsKeyword("TIME") ? TZNTTypeCode::Time
                                                     : TZNTTypeCode::Timestamp);
    s.Next();
    c->text = s.TokenText();
    s.Next();
    if (interval && !IntervalQualifier(c->type))
      s.ErrorExpected("YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND");
    return c;
  }
  if (s.IsKeyword("SELECT") || s.IsKeyword("TABLE")) {
    if (!options_.subqueries) Invalid("query expression not allowed");
    auto q = QueryExpression();
    // Rendered in parentheses: written bare, the query's extent depends on
    // how it was written (TABLE t ends at its name, SELECT * FROM t does not).
    q->flags |= kNodeParenthesised;
    return q;
  }
  TZNTOp op;
  bool aggregate = false;
  // A known function word is a call only when '(' follows, except for CASE and the current-value
  // functions, which may be written bare; otherwise the word is read as a name.
  if (LookupFunction(s.TokenText(), op, aggregate)) {
    // The error functions report the error an ERROR trigger runs for.
    if ((op == TZNTOp::FnErrorCode || op == TZNTOp::FnErrorMsg) && !in_error_trigger_ &&
        s.PeekSymbol('('))
      Invalid("exception handling statements and functions not allowed");
    bool noParens = op == TZNTOp::FnCurrentDate || op == TZNTOp::FnCurrentTime ||
                    op == TZNTOp::FnCurrentTimestamp || op == TZNTOp::FnCurrentUser ||
                    op == TZNTOp::FnCurrentDatabase || op == TZNTOp::FnCurrentVersion ||
                    op == TZNTOp::FnCurrentGuid;
    if (op == TZNTOp::FnCase || s.PeekSymbol('(') || noParens) return FunctionCall(op, aggregate);
  }
  // Any other word followed by '(' is a user function.
  if (s.PeekSymbol('(')) return UserFunctionCall();
  return NameReference();
}

TZNTNodePtr TZNTExprParser::UserFunctionCall() {
  TZNTScanner& s = *scanner_;
  {
    // Expects the scanner on the name with '(' next, as both callers check. Both tokens are
    // consumed before the arguments, which may be empty.
    if (!options_.user_functions) Invalid("user-defined function references not allowed");
    auto f = NewNode(TZNTNodeKind::UserFunction, TZNTOp::None);
    f->object_name = s.TokenText();
    s.Next();
    s.Next();  // (
    auto args = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListArguments);
    if (!s.IsSymbol(')')) {
      do {
        args->AddChild(Expression());
      } while (s.AcceptSymbol(','));
    }
    s.ExpectSymbol(')');
    f->SetChild(0, std::move(args));
    return f;
  }
}

TZNTNodePtr TZNTExprParser::ParenthesisedPrimary() {
  TZNTScanner& s = *scanner_;
  // The parenthesis position is saved, so a query in parentheses reports where it started.
  int line = s.TokenLine(), column = s.TokenColumn();
  s.Next();
  if (s.IsKeyword("SELECT") || s.IsKeyword("TABLE")) {
    if (!options_.subqueries) Invalid("query expression not allowed");
    TZNTNodePtr q = QueryExpression();
    s.ExpectSymbol(')');
    q->flags |= kNodeParenthesised;
    q->line = line;
    q->column = column;
    return q;
  }
  // Inside parentheses * is not a column wildcard. The select-list and wildcard flags are put back
  // after the inner expression.
  bool saveSelect = in_select_list_, saveWildcard = wildcard_allowed_;
  wildcard_allowed_ = false;
  TZNTNodePtr e = Expression();
  in_select_list_ = saveSelect;
  wildcard_allowed_ = saveWildcard;
  s.ExpectSymbol(')');
  e->flags |= kNodeParenthesised;
  // (a - b) DAY TO SECOND: the difference of two dates or times as an interval.
  if (e->kind == TZNTNodeKind::BinaryOperator && e->op == TZNTOp::Subtract &&
      s.Kind() == TZNTTokenKind::Identifier) {
    TZNTDataType t;
    if (IntervalQualifier(t)) {
      e->type = t;
      e->flags |= kNodeIntervalQualified;
    }
  }
  return e;
}

TZNTNodePtr TZNTExprParser::Literal() {
  TZNTScanner& s = *scanner_;
  auto c = NewNode(TZNTNodeKind::Constant, TZNTOp::None);
  switch (s.Kind()) {
    case TZNTTokenKind::String:
      c->text = s.TokenText();
      // A string's type length is its text length, so 'abc' is VARCHAR(3).
      c->type = TZNTDataType::VarChar(static_cast<int32_t>(c->text.size()));
      break;
    case TZNTTokenKind::IntegerNumber: {
      int64_t v = 0;
      bool big = false;
      if (!ParseIntegerToken(s.TokenText(), v, big)) s.ErrorExpected("numeric constant");
      c->text = s.TokenText();
      // Integer literals too big for the integer type become BIGINT; ones the scanner's text
      // cannot be read as are refused.
      c->type = TZNTDataType::Of(big ? TZNTTypeCode::BigInt : TZNTTypeCode::Integer);
      break;
    }
    case TZNTTokenKind::DecimalNumber: {
      double v = 0;
      if (!ParseDecimalToken(s.TokenText(), v)) s.ErrorExpected("numeric constant");
      c->text = s.TokenText();
      c->type = TZNTDataType::Of(TZNTTypeCode::Float);
      break;
    }
    case TZNTTokenKind::CharCode: {
      unsigned char ch = 0;
      if (!ParseCharCodeToken(s.TokenText(), ch)) s.ErrorExpected("character constant");
      // A character code is stored as the single character it stands for.
      c->text = std::string(1, static_cast<char>(ch));
      c->type = TZNTDataType::VarChar(1);
      c->aux = 1;  // written as #n
      break;
    }
    case TZNTTokenKind::HexString:
      c->text = s.TokenText();
      // Hex text stands for bytes, two digits each, so four digits make VARBYTE(2).
      c->type = TZNTDataType::VarByte(static_cast<int32_t>(c->text.size() / 2));
      break;
    default: s.ErrorExpected("expression");
  }
  // Every literal kind is a single token.
  s.Next();
  return c;
}

// name [. name | . *] [[index]] [COLLATE collation]; NEWROW. and OLDROW. in
// triggers address the new and old row.
TZNTNodePtr TZNTExprParser::NameReference() {
  TZNTScanner& s = *scanner_;
  auto col = NewNode(TZNTNodeKind::ColumnReference, TZNTOp::None);
  // Only an unquoted NEWROW or OLDROW names a trigger row, so a quoted NEWROW is an ordinary
  // qualifier.
  bool quoted = s.Kind() == TZNTTokenKind::QuotedIdentifier;
  std::string first = NameText("column name");
  if (s.IsSymbol('.')) {
    s.Next();
    if (!quoted && ZNTSameText(first, "NEWROW")) {
      col->flags |= kNodeNewRow;
    } else if (!quoted && ZNTSameText(first, "OLDROW")) {
      col->flags |= kNodeOldRow;
    } else {
      if (!options_.table_qualifiers) {
        // The error text rebuilds what was written, for example t.a, with a quoted first part
        // quoted again.
        std::string written = (quoted ? QuoteSQLName(first) : first) + "." +
                              std::string(s.RawTokenText());
        InvalidAt(col->line, col->column, written, "table qualifier not allowed");
      }
      col->correlation_name = first;
    }
    // After a qualifier, * is the wildcard for that table, as in t.*.
    if (s.IsSymbol('*')) {
      if (!wildcard_allowed_) Invalid("columns wildcard (*) not allowed");
      col->flags |= kNodeWildcard;
      s.Next();
    } else {
      col->object_name = NameText("column name");
    }
  } else {
    col->object_name = first;
  }
  // An index in brackets goes in slot 1, and a collation in slot 0.
  if (s.AcceptSymbol('[')) {
    col->SetChild(1, Expression());
    s.ExpectSymbol(']');
  }
  if (TZNTNodePtr c = CollateClause()) col->SetChild(0, std::move(c));
  return col;
}

TZNTNodePtr TZNTExprParser::FunctionCall(TZNTOp op, bool aggregate) {
  TZNTScanner& s = *scanner_;
  if (op == TZNTOp::FnCase) return CaseExpression();
  auto f = NewNode(TZNTNodeKind::Function, op);
  s.Next();  // the name
  auto args = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListArguments);

  bool noParens = op == TZNTOp::FnCurrentDate || op == TZNTOp::FnCurrentTime ||
                  op == TZNTOp::FnCurrentTimestamp || op == TZNTOp::FnCurrentUser ||
                  op == TZNTOp::FnCurrentDatabase || op == TZNTOp::FnCurrentVersion ||
                  op == TZNTOp::FnCurrentGuid;
  // The current-value functions take no arguments. They may be followed by () or (UTC), and the
  // latter sets the UTC flag.
  if (noParens) {
    if (s.AcceptSymbol('(')) {
      if (s.AcceptKeyword("UTC")) f->flags |= kNodeUTC;
      s.ExpectSymbol(')');
    }
    f->SetChild(0, std::move(args));
    return f;
  }
  s.ExpectSymbol('(');
  // A * is not an argument; COUNT(*) is the exception, and FunctionArguments checks for it before
  // reading any expression.
  bool saveWildcard = wildcard_allowed_;
  wildcard_allowed_ = false;
  FunctionArguments(*f, *args);
  wildcard_allowed_ = saveWildcard;
  s.ExpectSymbol(')');
  f->SetChild(0, std::move(args));
  (void)aggregate;
  return f;
}

void TZNTExprParser::Separator(const char* word) {
  // A separator keyword may always be written as a comma.
  if (scanner_->AcceptSymbol(',')) return;
  scanner_->ExpectKeyword(word);
}

// Tests without consuming, for the optional last arguments.
bool TZNTExprParser::IsSeparator(const char* word) const {
  return scanner_->IsSymbol(',') || scanner_->IsKeyword(word);
}

void TZNTExprParser::FunctionArguments(TZNTExprToken& f, TZNTExprToken& args) {
  TZNTScanner& s = *scanner_;
  switch (f.op) {
    // LEFT, RIGHT and REPEAT take exactly two arguments, separated by FOR or a comma.
    case TZNTOp::FnLeft:
    case TZNTOp::FnRight:
    case TZNTOp::FnRepeat:
      args.AddChild(Expression());
      Separator("FOR");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnConcat:
      args.AddChild(Expression());
      Separator("WITH");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnSubstring:
      args.AddChild(Expression());
      Separator("FROM");
      args.AddChild(Expression());
      if (IsSeparator("FOR")) {
        Separator("FOR");
        args.AddChild(Expression());
      }
      break;
    // The second argument is additive, because a full expression would take the following IN as an
    // IN predicate. The same holds for the first argument of POSITION and OCCURS.
    case TZNTOp::FnReplace:
      args.AddChild(Expression());
      Separator("WITH");
      args.AddChild(Additive());
      Separator("IN");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnPosition:
    case TZNTOp::FnOccurs:
      args.AddChild(Additive());
      Separator("IN");
      args.AddChild(Expression());
      break;
    // The call takes the target type as its own, and the type node is kept as the second argument.
    case TZNTOp::FnCast: {
      args.AddChild(Expression());
      Separator("AS");
      TZNTNodePtr type = DataType(false);
      f.type = type->type;
      args.AddChild(std::move(type));
      break;
    }
    // The side word comes first and is required, then the characters to trim, FROM, and the value.
    case TZNTOp::FnTrim:
      TrimSide(f);
      args.AddChild(Expression());
      Separator("FROM");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnExtract:
      ExtractField(f);
      Separator("FROM");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnRound:
    case TZNTOp::FnTruncate:
      args.AddChild(Expression());
      if (IsSeparator("TO")) {
        Separator("TO");
        args.AddChild(Expression());
      }
      break;
    case TZNTOp::FnPower:
      args.AddChild(Expression());
      Separator("TO");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnRand:
      // RAND(), RAND(n) and RAND(RANGE n) are all accepted; the RANGE word itself leaves no mark
      // on the node.
      if (s.AcceptKeyword("RANGE") || !s.IsSymbol(')')) args.AddChild(Expression());
      break;
    // IF and IFNULL both take three arguments, with THEN and ELSE (or commas) between them.
    case TZNTOp::FnIf:
    case TZNTOp::FnIfNull:
      args.AddChild(Expression());
      Separator("THEN");
      args.AddChild(Expression());
      Separator("ELSE");
      args.AddChild(Expression());
      break;
    case TZNTOp::FnExists:
      if (!options_.subqueries) Invalid("query expression not allowed");
      // EXISTS needs a query directly inside its parentheses.
      if (!s.IsKeyword("SELECT") && !s.IsKeyword("TABLE")) s.ErrorExpected("SELECT");
      args.AddChild(QueryExpression());
      break;
    case TZNTOp::FnCount:
      if (s.IsSymbol('*')) {
        f.flags |= kNodeCountStar;
        s.Next();
      } else {
        args.AddChild(Expression());
      }
      break;
    case TZNTOp::FnList:
      args.AddChild(Expression());
      // The second argument may follow either USING or a comma.
      if (s.AcceptKeyword("USING") || s.AcceptSymbol(',')) args.AddChild(Expression());
      break;
    default:
      // Any other function takes a plain comma-separated list, which may be empty.
      if (!s.IsSymbol(')')) {
        do {
          args.AddChild(Expression());
        } while (s.AcceptSymbol(','));
      }
      break;
  }
}

// TRIM(LEADING | TRAILING | BOTH ...): the side goes into `aux`.
void TZNTExprParser::TrimSide(TZNTExprToken& f) {
  TZNTScanner& s = *scanner_;
  // One of the three words is required; no side is assumed.
  if (s.AcceptKeyword("LEADING")) f.aux = static_cast<int>(TZNTTrimSide::Leading);
  else if (s.AcceptKeyword("TRAILING")) f.aux = static_cast<int>(TZNTTrimSide::Trailing);
  else if (s.AcceptKeyword("BOTH")) f.aux = static_cast<int>(TZNTTrimSide::Both);
  else s.ErrorExpected("LEADING, TRAILING, BOTH");
}

// EXTRACT(field FROM ...): the field goes into `aux`.
void TZNTExprParser::ExtractField(TZNTExprToken& f) {
  TZNTScanner& s = *scanner_;
  static constexpr const char* kFieldWords[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK",
                                                "DAYOFYEAR", "HOUR", "MINUTE", "SECOND",
                                                "MSECOND"};
  // The field is stored 1-based in table order, so HOUR gives 7, and 0 means no word matched.
  int field = 0;
  for (int i = 0; i < 10; ++i)
    if (s.IsKeyword(kFieldWords[i])) field = i + 1;
  if (field == 0)
    s.ErrorExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND");
  s.Next();
  f.aux = field;
}

// CASE [x] WHEN a THEN b ... [ELSE c] END
TZNTNodePtr TZNTExprParser::CaseExpression() {
  TZNTScanner& s = *scanner_;
  auto f = NewNode(TZNTNodeKind::Function, TZNTOp::FnCase);
  s.Next();  // CASE
  // Without an operand the CASE holds a condition in each WHEN; with one, as in CASE x WHEN 1 THEN
  // ..., the operand goes in slot 0.
  if (!s.IsKeyword("WHEN")) f->SetChild(0, Expression());
  auto whens = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListWhen);
  // At least one WHEN is required, whether or not an operand was read.
  if (!s.IsKeyword("WHEN")) s.ErrorExpected("WHEN");
  while (s.AcceptKeyword("WHEN")) {
    // Each pair is a ListWhen node with the WHEN value on the left and the THEN result on the
    // right.
    auto pair = NewNode(TZNTNodeKind::ClauseList, TZNTOp::ListWhen);
    pair->SetLeft(Expression());
    s.ExpectKeyword("THEN");
    pair->SetRight(Expression());
    whens->AddChild(std::move(pair));
  }
  f->SetChild(1, std::move(whens));
  if (s.AcceptKeyword("ELSE")) f->SetChild(2, Expression());
  s.ExpectKeyword("END");
  return f;
}

}  // namespace znt
