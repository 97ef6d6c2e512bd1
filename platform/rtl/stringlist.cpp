/*
 * Keeps the lines of a TStringList and reports edits through OnChanging and OnChange. While an
 * update is open (updating_ > 0), each edit only sets pending_. The outermost BeginUpdate fires
 * OnChanging once, and the matching EndUpdate fires OnChange only if something changed.
 */
#include "rtl/stringlist.h"

namespace fyn {

void TStringList::Changing() {
  if (updating_ == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (updating_ > 0) {
    pending_ = true;
    return;
  }
  if (OnChange) OnChange();
}

void TStringList::BeginUpdate() {
  if (updating_++ == 0) {
    pending_ = false;
    if (OnChanging) OnChanging();
  }
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter never goes negative.
  if (updating_ == 0 || --updating_ > 0) return;
  if (pending_) {
    pending_ = false;
    if (OnChange) OnChange();
  }
}

void TStringList::Add(std::string_view line) {
  Changing();
  lines_.emplace_back(line);
  Changed();
}

void TStringList::Clear() {
  // Clearing an already empty list raises no events.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

void TStringList::Set(int index, std::string_view line) {
  // at() throws std::out_of_range before Changing, so a bad index announces nothing.
  std::string& target = lines_.at(index);
  Changing();
  target.assign(line);
  Changed();
}

void TStringList::Delete(int index) {
  lines_.at(index);
  Changing();
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // A CR directly followed by LF is one break, so "a\r\nb" gives two lines, not three.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  Assign(lines);
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

void TStringList::Assign(const std::vector<std::string>& lines) {
  Changing();
  lines_ = lines;
  Changed();
}

}  // namespace fyn
