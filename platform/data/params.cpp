/*
 * Keeps a query's parameters in order with repeated names allowed, and matches names without
 * regard to case. Lookups return the first match, while SetValue writes every match.
 */
#include "data/params.h"

#include "data/dberror.h"

namespace fyn {

TParam& TParams::Add(const std::string& name) {
  items_.emplace_back(name);
  return items_.back();
}

TParam* TParams::FindParam(const std::string& name) {
  for (TParam& p : items_)
    if (CompareTextNoCase(p.Name(), name) == 0) return &p;
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) {
  TParam* p = FindParam(name);
  if (!p) DatabaseErrorFmt("Parameter '%s' not found", name);
  return *p;
}

void TParams::SetValue(const std::string& name, const TVariant& value) {
  bool found = false;
  for (TParam& p : items_) {
    if (CompareTextNoCase(p.Name(), name) != 0) continue;
    p.SetValue(value);
    found = true;
  }
  // Raised only when no entry matched; otherwise every entry with the name has received the value.
  if (!found) DatabaseErrorFmt("Parameter '%s' not found", name);
}

void TParams::AssignValues(const TParams& from) {
  for (TParam& p : items_) {
    for (const TParam& q : from.items_) {
      if (CompareTextNoCase(p.Name(), q.Name()) != 0) continue;
      // Copies the whole parameter, including its type, direction, bound flag and the source's
      // spelling of the name. Parameters with no match in `from` keep their state.
      p = q;
      break;
    }
  }
}

}  // namespace fyn
