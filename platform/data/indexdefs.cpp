/*
 * Splits ';'-separated column lists and looks index descriptions up by name or by exact column
 * sequence. Both lookups ignore case and return the first match.
 */
#include "data/indexdefs.h"

#include "data/datavalue.h"

namespace fyn {

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal the size, so a list ending in ';', or an empty list, yields one last empty
  // piece that the trim test drops; "A; B;;" gives {"A", "B"}. Only spaces are trimmed.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    size_t a = name.find_first_not_of(' ');
    size_t b = name.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(name.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
  for (const TIndexDef& d : items_)
    if (CompareTextNoCase(d.name, name) == 0) return &d;
  return nullptr;
}

// Columns are compared position by position, so "A;B" does not find an index on "B;A", and an
// empty request finds nothing.
const TIndexDef* TIndexDefs::FindByFields(const std::string& fields) const {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  for (const TIndexDef& d : items_) {
    const std::vector<std::string> have = SplitFieldNames(d.fields);
    if (have.size() != wanted.size()) continue;
    bool same = true;
    for (size_t i = 0; i < have.size() && same; ++i)
      same = CompareTextNoCase(have[i], wanted[i]) == 0;
    if (same) return &d;
  }
  return nullptr;
}

}  // namespace fyn
