// A list of text lines that tells its owner when it changes, as a query's SQL
// is kept. Lines hold no line breaks; Text joins them with CR LF.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fyn {

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int index) const { return lines_.at(index); }
  const std::vector<std::string>& Lines() const noexcept { return lines_; }

  // Each change calls OnChanging before and OnChange after it (once for a
  // batch between BeginUpdate and EndUpdate).
  void Add(std::string_view line);
  void Clear();
  void Set(int index, std::string_view line);
  void Delete(int index);
  // Replaces the lines by those of `text`, split at CR LF, LF or CR; a final
  // line break adds no empty line.
  void SetText(std::string_view text);
  // Every line followed by CR LF.
  std::string Text() const;
  void Assign(const std::vector<std::string>& lines);

  void BeginUpdate();
  void EndUpdate();

  std::function<void()> OnChanging;
  std::function<void()> OnChange;

 private:
  void Changing();
  void Changed();

  std::vector<std::string> lines_;
  int updating_ = 0;
  bool pending_ = false;
};

}  // namespace fyn
