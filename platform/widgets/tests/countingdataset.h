// A read-only dataset of any number of generated rows that counts how many
// rows were read from it, and whose order can be switched between ascending
// and descending as a table switches between two indexes.
#pragma once

#include <string>

#include "data/dataset.h"

namespace fyn::testing {

class TCountingDataSet : public TDataSet {
 public:
  explicit TCountingDataSet(int rows) : rows_(rows) {}
  ~TCountingDataSet() override { Close(); }

  // Rows read (each GetRecord that filled a buffer).
  int Fetched() const { return fetched_; }
  void ResetFetched() { fetched_ = 0; }
  // Switches the order, as setting another index does, and re-reads.
  void SetDescending(bool on) {
    descending_ = on;
    if (Active()) First();
  }
  bool Descending() const { return descending_; }
  // The _ID of the row at 0-based position `pos` in the current order.
  int IdAt(int pos) const { return descending_ ? rows_ - pos : pos + 1; }

  bool CanModify() const override { return false; }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override {
    return Pos(a) < Pos(b) ? -1 : Pos(a) > Pos(b) ? 1 : 0;
  }
  bool BookmarkValid(const TBookmark& b) const override { return !b.empty() && std::stoi(b) <= rows_; }

 protected:
  void InternalOpen() override {
    FieldDefs().Clear();
    FieldDefs().Add("_ID", TFieldType::Integer);
    FieldDefs().Add("_Name", TFieldType::String, 30);
    FieldDefs().Add("_Amount", TFieldType::Fixed, 2);
    pos_ = -1;
  }
  void InternalClose() noexcept override {}
  void InternalFirst() override { pos_ = -1; }
  void InternalLast() override { pos_ = rows_; }
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode) override {
    if (mode == TGetMode::Next) pos_ = std::min(pos_ + 1, rows_);
    if (mode == TGetMode::Prior) pos_ = std::max(pos_ - 1, -1);
    if (pos_ < 0) return TGetResult::Bof;
    if (pos_ >= rows_) return TGetResult::Eof;
    ++fetched_;
    const int id = IdAt(pos_);
    buffer.values.assign(SlotCount(), TVariant{});
    buffer.values[0] = int64_t{id};
    buffer.values[1] = "Row " + std::to_string(id);
    buffer.values[2] = TMoney{(id % 5 - 2) * 12500};
    buffer.bookmark = std::to_string(id);
    buffer.flag = TBookmarkFlag::Current;
    buffer.rec_no = pos_ + 1;
    return TGetResult::Ok;
  }
  void InternalGotoBookmark(const TBookmark& b) override { pos_ = Pos(b); }
  void InternalDelete() override {}
  int GetRecordCount() const override { return rows_; }
  // Positions on a row number without reading the rows before it.
  bool InternalSetRecNo(int rec_no) override {
    if (rec_no < 1 || rec_no > rows_) return false;
    pos_ = rec_no - 1;
    return true;
  }

 private:
  int Pos(const TBookmark& b) const {
    const int id = std::stoi(b);
    return descending_ ? rows_ - id : id - 1;
  }

  int rows_;
  int pos_ = -1;
  int fetched_ = 0;
  bool descending_ = false;
};

}  // namespace fyn::testing
