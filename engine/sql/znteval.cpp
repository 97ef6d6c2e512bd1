/*
 * Evaluates a bound tree node by node. Evaluate dispatches on the node kind: it reads constants,
 * columns, variables and parameters through the row context, and it computes operators and
 * functions into the node's own value slot, which Result or PrepareValues creates. AND, OR,
 * COALESCE, IF, IFNULL and CASE evaluate only the operands their result needs. Other built-ins
 * collect their argument values and call the kernel that FindFunctionKernel returns. The base
 * definitions of the row-context and evaluator hooks raise an internal error naming what was asked
 * for; these hooks cover parameters, trigger rows, variables, result columns, session functions
 * and sub-queries.
 */
#include "sql/znteval.h"

#include <array>
#include <vector>

#include "base/zntconsts.h"
#include "base/znterror.h"

namespace znt {
namespace {

// Raises err::NonEngine with the construct's name in the message. Because it is noreturn, the
// value-returning hooks below need no return statement.
[[noreturn]] void NotHere(std::string_view what) {
  throw EZNTException(err::NonEngine,
                      "Internal error in expression evaluation: " + std::string(what) +
                          " is not available in this context");
}

// Argument pointers of a function call: on the stack for the usual few.
class Arguments {
 public:
  // The first 8 pointers go into the array. On the ninth, those 8 are copied into the vector and
  // every later pointer is appended there. Example: with 10 arguments, `large_` holds all 10 and
  // `count_` is 10.
  void Add(const TZNTValue* v) {
    if (count_ < small_.size()) {
      small_[count_++] = v;
      return;
    }
    if (large_.empty()) large_.assign(small_.begin(), small_.end());
    large_.push_back(v);
    ++count_;
  }
  // Chooses whichever store holds all `count_` pointers. The span points into this object, so it
  // must not outlive it.
  std::span<const TZNTValue* const> Span() const {
    return large_.empty() ? std::span<const TZNTValue* const>(small_.data(), count_)
                          : std::span<const TZNTValue* const>(large_.data(), count_);
  }

 private:
  std::array<const TZNTValue*, 8> small_{};
  std::vector<const TZNTValue*> large_;
  size_t count_ = 0;
};

}  // namespace

const TZNTValue& TZNTRowContext::ParameterValue(int) { NotHere("a dynamic parameter"); }
TZNTValue& TZNTRowContext::RowColumn(bool, int) { NotHere("a trigger row"); }
TZNTValue& TZNTRowContext::Variable(int) { NotHere("a variable"); }
const TZNTValue& TZNTRowContext::ResultColumn(int) { NotHere("a result column"); }

// Reached for functions that have no kernel. The message uses the name FunctionName gives, so a
// synonym shows its renderer form.
void TZNTExprEvaluator::SessionFunction(TZNTExprToken& node, TZNTValue&) {
  NotHere(std::string(FunctionName(node.op)));
}
void TZNTExprEvaluator::ScalarQuery(TZNTExprToken&, TZNTValue&) { NotHere("a sub-query"); }
TZNTTruth TZNTExprEvaluator::Exists(TZNTExprToken&) { NotHere("a sub-query"); }
TZNTTruth TZNTExprEvaluator::InQuery(const TZNTValue&, TZNTExprToken&, uint32_t) {
  NotHere("a sub-query");
}
// By default this returns the node's own value slot, so an aggregate yields whatever value was
// last stored there.
const TZNTValue& TZNTExprEvaluator::Aggregate(TZNTExprToken& node) { return Result(node); }

// Creates the slot with the node's type on first use and reuses it afterwards. A reference from
// Evaluate therefore holds the value of the node's latest evaluation.
TZNTValue& TZNTExprEvaluator::Result(TZNTExprToken& node) {
  if (!node.value) node.value = std::make_unique<TZNTContainedValue>(node.type);
  return *node.value;
}

// Gives every node except Statement and ClauseList a value slot, recursing through left, right and
// each non-null child. Slots that already exist, such as the values constants hold from binding,
// are kept.
void TZNTExprEvaluator::PrepareValues(TZNTExprToken& root) {
  if (!root.value && root.kind != TZNTNodeKind::Statement && root.kind != TZNTNodeKind::ClauseList)
    root.value = std::make_unique<TZNTContainedValue>(root.type);
  if (root.left) PrepareValues(*root.left);
  if (root.right) PrepareValues(*root.right);
  for (auto& c : root.children)
    if (c) PrepareValues(*c);
}

TZNTTruth TZNTExprEvaluator::Truth(TZNTExprToken& node) { return TruthOf(Evaluate(node)); }

// Leaf kinds return a value without a result slot. A constant returns the value it holds. A column
// reference tries the trigger-row flags first, then an entry of -2 (a result column named by ORDER
// BY), and otherwise reads the FROM entry at its query depth.
const TZNTValue& TZNTExprEvaluator::Evaluate(TZNTExprToken& node) {
  switch (node.kind) {
    case TZNTNodeKind::Constant: return Result(node);
    case TZNTNodeKind::ColumnReference:
      if (node.flags & (kNodeNewRow | kNodeOldRow))
        return context_->RowColumn(node.flags & kNodeNewRow, node.bound_column);
      if (node.bound_entry == -2) return context_->ResultColumn(node.bound_column);
      return context_->ColumnValue(node.bound_depth, node.bound_entry, node.bound_column);
    case TZNTNodeKind::Variable: return context_->Variable(node.bound_column);
    case TZNTNodeKind::DynamicParameter: return context_->ParameterValue(node.aux);
    default: break;
  }
  TZNTValue& result = Result(node);
  switch (node.kind) {
    case TZNTNodeKind::BinaryOperator:
      switch (node.op) {
        case TZNTOp::And: {
          // FALSE on the left decides without the right.
          TZNTTruth l = Truth(*node.left);
          SetTruth(result, l == TZNTTruth::False ? l : TruthAnd(l, Truth(*node.right)));
          break;
        }
        // TRUE on the left decides without the right. FALSE or NULL on the left evaluates the
        // right.
        case TZNTOp::Or: {
          TZNTTruth l = Truth(*node.left);
          SetTruth(result, l == TZNTTruth::True ? l : TruthOr(l, Truth(*node.right)));
          break;
        }
        case TZNTOp::Equal:
        case TZNTOp::NotEqual:
        case TZNTOp::Less:
        case TZNTOp::LessEqual:
        case TZNTOp::Greater:
        case TZNTOp::GreaterEqual: {
          const TZNTValue& l = Evaluate(*node.left);
          const TZNTValue& r = Evaluate(*node.right);
          // Collation comes from the left operand's type alone.
          SetTruth(result, EvalCompare(node.op, l, r, node.left->type.collation));
          break;
        }
        // The arithmetic operators write into `result` through EvalArithmetic.
        default: {
          const TZNTValue& l = Evaluate(*node.left);
          const TZNTValue& r = Evaluate(*node.right);
          EvalArithmetic(node.op, l, r, result);
          break;
        }
      }
      break;
    case TZNTNodeKind::UnaryOperator:
      // NOT goes through three-valued truth; every other unary operator is evaluated as negation.
      if (node.op == TZNTOp::Not) SetTruth(result, TruthNot(Truth(*node.left)));
      else EvalNegate(Evaluate(*node.left), result);
      break;
    case TZNTNodeKind::ExtendedOperator: Extended(node, result); break;
    case TZNTNodeKind::Function:
      // Aggregates are not computed from their arguments here; the Aggregate hook supplies their
      // value.
      if (IsAggregate(node.op)) return Aggregate(node);
      Function(node, result);
      break;
    case TZNTNodeKind::Query: ScalarQuery(node, result); break;
    // Structural kinds have no word of their own, so the message falls back to "this node".
    default: NotHere(NodeKindWord(node.kind).empty() ? "this node" : NodeKindWord(node.kind));
  }
  return result;
}

// Computes a three-valued truth and applies kNodeNegated once at the end. Every case compares
// under the left operand's collation.
void TZNTExprEvaluator::Extended(TZNTExprToken& node, TZNTValue& result) {
  const bool negated = node.flags & kNodeNegated;
  const uint32_t collation = node.left->type.collation;
  TZNTTruth t = TZNTTruth::Null;
  switch (node.op) {
    case TZNTOp::Between: {
      const TZNTValue& x = Evaluate(*node.left);
      const TZNTValue& low = Evaluate(*node.Child(0));
      const TZNTValue& high = Evaluate(*node.Child(1));
      t = EvalBetween(x, low, high, collation);
      break;
    }
    case TZNTOp::Like: {
      const TZNTValue& text = Evaluate(*node.left);
      const TZNTValue& pattern = Evaluate(*node.right);
      // ESCAPE is optional, in child 0.
      const TZNTValue* escape = node.Child(0) ? &Evaluate(*node.Child(0)) : nullptr;
      t = EvalLike(text, pattern, escape, collation);
      break;
    }
    case TZNTOp::In: {
      const TZNTValue& x = Evaluate(*node.left);
      if (node.right->kind == TZNTNodeKind::Query) {
        // When the tested value is NULL the result is NULL and the sub-query is not run.
        t = x.IsNull() ? TZNTTruth::Null : InQuery(x, *node.right, collation);
        break;
      }
      Arguments items;
      // Every list item is evaluated before EvalIn compares them.
      for (auto& item : node.right->children) items.Add(&Evaluate(*item));
      t = EvalIn(x, items.Span(), collation);
      break;
    }
    // IS NOT NULL reaches here as IsNull with kNodeNegated.
    case TZNTOp::IsNull: t = EvalIsNull(Evaluate(*node.left), false); break;
    case TZNTOp::Contains: NotHere("CONTAINS outside a text-indexed filter");
    default: NotHere("this operator");
  }
  SetTruth(result, negated ? TruthNot(t) : t);
}

// Child 0 is the operand (null for a searched CASE, which then uses collation 0), child 1 the WHEN
// pairs (left is the test, right the result) and child 2 the ELSE. The first match wins, so later
// pairs are never evaluated. Without an ELSE the result is NULL.
void TZNTExprEvaluator::Case(TZNTExprToken& node, TZNTValue& result) {
  // A simple CASE compares under its operand's type, COLLATE included.
  TZNTExprToken* operandNode = node.Child(0);
  const TZNTValue* operand = operandNode ? &Evaluate(*operandNode) : nullptr;
  const uint32_t collation = operandNode ? operandNode->type.collation : 0;
  for (auto& w : node.Child(1)->children) {
    const TZNTValue& when = Evaluate(*w->left);
    if (CaseWhenMatches(operand, when, collation)) {
      result.Assign(Evaluate(*w->right));
      return;
    }
  }
  if (TZNTExprToken* otherwise = node.Child(2)) result.Assign(Evaluate(*otherwise));
  else result.SetNull();
}

// The special forms come before the kernel lookup because they decide which arguments to evaluate.
// Arguments are the children of child 0.
void TZNTExprEvaluator::Function(TZNTExprToken& node, TZNTValue& result) {
  TZNTExprToken* list = node.Child(0);
  auto arg = [&](size_t i) -> TZNTExprToken& { return *list->children[i]; };
  switch (node.op) {
    case TZNTOp::FnCase: Case(node, result); return;
    case TZNTOp::FnCoalesce:
      // The first argument that is not NULL, and no further argument evaluated.
      for (auto& a : list->children) {
        const TZNTValue& v = Evaluate(*a);
        if (!v.IsNull()) {
          result.Assign(v);
          return;
        }
      }
      result.SetNull();
      return;
    case TZNTOp::FnIf: {
      // Only TRUE picks the second argument; FALSE and NULL both pick the third, and only the
      // chosen one is evaluated.
      TZNTExprToken& chosen = Truth(arg(0)) == TZNTTruth::True ? arg(1) : arg(2);
      const TZNTValue& v = Evaluate(chosen);
      if (v.IsNull()) result.SetNull();
      else result.Assign(v);
      return;
    }
    case TZNTOp::FnIfNull: {
      // A NULL first argument picks the second argument, otherwise the third.
      TZNTExprToken& chosen = Evaluate(arg(0)).IsNull() ? arg(1) : arg(2);
      const TZNTValue& v = Evaluate(chosen);
      if (v.IsNull()) result.SetNull();
      else result.Assign(v);
      return;
    }
    case TZNTOp::FnNullIf: {
      // Compared under the first argument's type, COLLATE included.
      const TZNTValue& a = Evaluate(arg(0));
      const TZNTValue& b = Evaluate(arg(1));
      // NULL only when both are non-null and compare equal; in every other case the first
      // argument, NULL included.
      if (!a.IsNull() && !b.IsNull() && CompareValuesCollated(a, b, arg(0).type.collation) == 0)
        result.SetNull();
      else
        result.Assign(a);
      return;
    }
    case TZNTOp::FnExists: SetTruth(result, Exists(arg(0))); return;
    default: break;
  }
  TZNTFunctionKernel kernel = FindFunctionKernel(node.op);
  if (kernel == nullptr) {
    // No kernel means the evaluator must supply the function; by default that raises.
    SessionFunction(node, result);
    return;
  }
  Arguments args;
  if (list) {
    for (auto& a : list->children) {
      // Skipped slots close up, so the kernel sees only evaluated values, in order.
      if (!a || a->kind == TZNTNodeKind::DataType) continue;  // CAST's written type
      args.Add(&Evaluate(*a));
    }
  }
  // `aux` carries the TRIM side or EXTRACT field, and `flags` carries markers such as kNodeUTC.
  kernel(node.aux, node.flags, args.Span(), result);
}

}  // namespace znt
