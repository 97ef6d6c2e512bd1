// The parameters of a query: each has a name, a type (Unknown until the
// caller or the prepared statement gives one) and a value. A query keeps one
// parameter per named placeholder, in order of appearance.
#pragma once

#include <string>
#include <vector>

#include "data/datavalue.h"
#include "data/field.h"

namespace fyn {

// Which way a parameter's value goes: an output parameter receives a value
// from the statement when it has run.
enum class TParamType { Unknown, Input, Output, InputOutput };

class TParam {
 public:
  explicit TParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const noexcept { return name_; }
  TFieldType DataType() const noexcept { return type_; }
  void SetDataType(TFieldType type) noexcept { type_ = type; }
  const TVariant& Value() const noexcept { return value_; }
  // Stores the value as given (the statement converts it) and marks the
  // parameter bound by the caller.
  void SetValue(const TVariant& value) {
    value_ = value;
    bound_ = true;
  }
  // Null, still counted as bound: an explicit NULL.
  void Clear() { SetValue(TVariant{}); }
  bool IsNull() const noexcept { return VarIsNull(value_); }
  // Whether the caller gave the value (rather than a data source).
  bool Bound() const noexcept { return bound_; }
  void SetBound(bool value) noexcept { bound_ = value; }
  // Input unless set otherwise.
  TParamType ParamType() const noexcept { return param_type_; }
  void SetParamType(TParamType type) noexcept { param_type_ = type; }
  bool IsOutput() const noexcept {
    return param_type_ == TParamType::Output || param_type_ == TParamType::InputOutput;
  }

 private:
  std::string name_;
  TFieldType type_ = TFieldType::Unknown;
  TVariant value_;
  bool bound_ = false;
  TParamType param_type_ = TParamType::Unknown;
};

// An ordered list of parameters; names may repeat (one entry per use).
class TParams {
 public:
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TParam& operator[](int index) { return items_.at(index); }
  const TParam& operator[](int index) const { return items_.at(index); }
  // Appends a parameter named `name` and returns it.
  TParam& Add(const std::string& name);
  void Clear() noexcept { items_.clear(); }
  // The first parameter named `name` (ignoring case), or nullptr.
  TParam* FindParam(const std::string& name);
  // As FindParam; raises "Parameter '%s' not found" when there is none.
  TParam& ParamByName(const std::string& name);
  // Sets every parameter named `name` (a name used twice is one value).
  void SetValue(const std::string& name, const TVariant& value);
  // Gives each parameter here the value, type and bound flag of the first
  // parameter of `from` with its name; the others are left as they are.
  void AssignValues(const TParams& from);

 private:
  std::vector<TParam> items_;
};

}  // namespace fyn
