// The descriptions of a table's indexes as a dataset reports them.
#pragma once

#include <string>
#include <vector>

namespace fyn {

struct TIndexDef {
  std::string name;
  bool primary = false;  // the primary key's index
  bool unique = false;   // a unique constraint's index
  std::string fields;       // the column names joined by ';'
  std::string desc_fields;  // the descending columns' names joined by ';'
};

// The index descriptions, in the storage's order, and whether they may be
// out of date (the table's structure may have changed since they were read).
class TIndexDefs {
 public:
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  const TIndexDef& operator[](int index) const { return items_.at(index); }
  const std::vector<TIndexDef>& Items() const noexcept { return items_; }
  // The description named `name` (ignoring case), or nullptr.
  const TIndexDef* Find(const std::string& name) const;
  // The first description whose fields are `fields` (names separated by
  // ';', ignoring case and blanks around names), or nullptr.
  const TIndexDef* FindByFields(const std::string& fields) const;
  bool Updated() const noexcept { return updated_; }
  void MarkStale() noexcept { updated_ = false; }
  // Replaces the descriptions and marks them up to date.
  void Assign(std::vector<TIndexDef> items) {
    items_ = std::move(items);
    updated_ = true;
  }

 private:
  std::vector<TIndexDef> items_;
  bool updated_ = false;
};

// The names of a ';'-separated list, blanks around each removed, empty names
// dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace fyn
