/*
 * Runs a routine block: variable declarations, assignments, log and status messages, progress
 * reports and nested INSERT, UPDATE and DELETE statements. ZNTRunRoutineBlock clears the context's
 * variables, then TBlockRunner walks the block tree recursively, numbering variables in
 * declaration order across nested blocks. Column and parameter lookups fall back outward through
 * chained row contexts, one enclosing level per step. Failures are raised through RaiseZNTError,
 * not returned.
 */
#include "local/zntroutine.h"

#include <algorithm>
#include <cassert>

#include "base/zntconsts.h"
#include "base/znterror.h"

namespace znt {

// ---------------------------------------------------------------------------
// Row contexts

const TZNTValue& TZNTChainedRowContext::ColumnValue(int depth, int entry, int column) {
  // Depth 0 is this context's own row; depth 2 reaches the outer context as depth 1, then that
  // one's outer as depth 0.
  if (depth == 0) return OwnColumn(entry, column);
  // Set before the null check, so any attempt to reach an enclosing row is recorded in the flag,
  // even one that then raises.
  read_outer_ = true;
  if (outer_ == nullptr)
    RaiseZNTError(err::Statement, {"0", "0", "A column of an enclosing query is not available"});
  return outer_->ColumnValue(depth - 1, entry, column);
}

const TZNTValue& TZNTChainedRowContext::ParameterValue(int index) {
  // Parameters are 1-based, so index 1 is element 0. An index outside this list is looked up in
  // the enclosing context, and the base class handles it last.
  if (params_ != nullptr && index >= 1 && static_cast<size_t>(index) <= params_->Count())
    return (*params_)[static_cast<size_t>(index) - 1];
  if (outer_ != nullptr) return outer_->ParameterValue(index);
  return TZNTRowContext::ParameterValue(index);
}

// ---------------------------------------------------------------------------
// TZNTRoutineContext

TZNTValue& TZNTRoutineContext::Declare(int index, const TZNTDataType& type,
                                       const std::string& name) {
  assert(index >= 0);
  const auto slot = static_cast<size_t>(index);
  // Slots grow to fit: declaring index 3 into an empty vector makes four slots, the lower three
  // null until declared. Redeclaring replaces the old value.
  if (variables_.size() <= slot) variables_.resize(slot + 1);
  variables_[slot] =
      std::make_unique<TZNTContainedValue>(type, TZNTValueKind::Variable, name);
  return *variables_[slot];
}

TZNTValue& TZNTRoutineContext::Variable(int index) {
  // A null slot counts as undeclared, as does an index past the end.
  if (index < 0 || static_cast<size_t>(index) >= variables_.size() || !variables_[static_cast<size_t>(index)])
    RaiseZNTError(err::Statement, {"0", "0", "A variable was used before its declaration"});
  return *variables_[static_cast<size_t>(index)];
}

TZNTValue& TZNTRoutineContext::RowColumn(bool new_row, int column) {
  TZNTValues* row = new_row ? new_row_ : old_row_;
  if (row == nullptr || column < 0 || static_cast<size_t>(column) >= row->Count()) {
    // A nested statement's trigger rows are those of the enclosing routine.
    if (Outer() != nullptr) return Outer()->RowColumn(new_row, column);
    RaiseZNTError(err::Statement,
                  {"0", "0",
                   std::string(new_row ? "NEWROW" : "OLDROW") + " is not available for this event"});
  }
  return (*row)[static_cast<size_t>(column)];
}

const TZNTValue& TZNTRoutineContext::OwnColumn(int /*entry*/, int /*column*/) {
  RaiseZNTError(err::Statement, {"0", "0", "A routine block has no table columns of its own"});
}

// ---------------------------------------------------------------------------
// Running a block

namespace {

class TBlockRunner {
 public:
  TBlockRunner(TZNTExprEvaluator& evaluator, TZNTRoutineContext& context, TZNTRoutineHost& host)
      : evaluator_(evaluator), context_(context), host_(host) {}

  // `base` is the number of variables the enclosing blocks had declared when
  // this block began: the binder numbers a block's variables after them.
  void Block(TZNTExprToken& block, int base) {
    // Declare advances count by reference, so statements later in this block number their
    // variables after every earlier declaration here.
    int count = base;
    if (TZNTExprToken* declarations = block.Child(0))
      for (auto& d : declarations->children) Declare(*d, count);
    TZNTExprToken* statements = block.Child(1);
    if (statements == nullptr) return;
    for (auto& st : statements->children) {
      switch (st->op) {
        case TZNTOp::DeclVariable: Declare(*st, count); break;
        // A nested block gets count by value, so its declarations do not advance this block's
        // numbering.
        case TZNTOp::RtBlock: Block(*st, count); break;
        case TZNTOp::RtSet: Set(*st); break;
        case TZNTOp::RtSetLogMessage: host_.LogMessage(Text(*st->Child(0))); break;
        case TZNTOp::RtSetStatusMessage: host_.StatusMessage(Text(*st->Child(0))); break;
        case TZNTOp::RtSetProgress: host_.Progress(Percent(*st->Child(0))); break;
        case TZNTOp::StInsert:
        case TZNTOp::StUpdate:
        // Nested statements get this context, so their own lookups can reach this routine's rows
        // and variables.
        case TZNTOp::StDelete: host_.RunStatement(*st, context_); break;
        default:
          RaiseZNTError(err::Statement,
                        {std::to_string(st->line), std::to_string(st->column),
                         "This statement cannot be executed inside a routine block"});
      }
    }
  }

 private:
  void Declare(TZNTExprToken& d, int& count) {
    TZNTExprToken* names = d.Child(0);
    if (names == nullptr) return;
    // The default is evaluated once, before any of the names exists, as the
    // binder bound it.
    const TZNTValue* initial = nullptr;
    if (TZNTExprToken* def = d.Child(2)) initial = &evaluator_.Evaluate(*def);
    // A copy: declaring may reuse a slot the default's value came from.
    std::unique_ptr<TZNTContainedValue> copy;
    if (initial != nullptr) {
      copy = std::make_unique<TZNTContainedValue>(initial->DataType());
      copy->Assign(*initial);
    }
    for (auto& v : names->children) {
      // Every name shares the declared type and the single copied default. Without a default, each
      // slot keeps the value Declare created.
      TZNTValue& slot = context_.Declare(count++, d.type, v->object_name);
      if (copy) slot.Assign(*copy);
    }
  }

  void Set(TZNTExprToken& st) {
    TZNTExprToken* list = st.Child(0);
    if (list == nullptr) return;
    // Pair by pair: a later value sees the earlier assignments.
    for (auto& a : list->children) {
      const TZNTValue& value = evaluator_.Evaluate(*a->right);
      TZNTExprToken& target = *a->left;
      if (target.kind == TZNTNodeKind::Variable)
        context_.Variable(target.bound_column).Assign(value);
      else
        context_.RowColumn(true, target.bound_column).Assign(value);
    }
  }

  std::string Text(TZNTExprToken& e) {
    const TZNTValue& v = evaluator_.Evaluate(e);
    // A NULL message becomes empty text.
    return v.IsNull() ? std::string() : v.AsString();
  }

  int Percent(TZNTExprToken& e) {
    const TZNTValue& v = evaluator_.Evaluate(e);
    if (v.IsNull()) return 0;
    // Out-of-range percentages are clamped: 150 becomes 100 and -5 becomes 0.
    return static_cast<int>(std::clamp<int64_t>(v.AsBigInt(), 0, 100));
  }

  TZNTExprEvaluator& evaluator_;
  TZNTRoutineContext& context_;
  TZNTRoutineHost& host_;
};

}  // namespace

void ZNTRunRoutineBlock(TZNTExprToken& block, TZNTExprEvaluator& evaluator,
                        TZNTRoutineContext& context, TZNTRoutineHost& host) {
  // Clearing first keeps variables of a previous run from being read before this run declares
  // them.
  context.ClearVariables();
  TBlockRunner(evaluator, context, host).Block(block, 0);
}

}  // namespace znt
