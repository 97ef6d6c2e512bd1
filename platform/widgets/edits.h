// Edits: the data-aware text edit, the money edit, the spin edit and the
// drop-down date picker, each with a data-aware variant bound to one field
// (see TFieldBinding: typing puts the dataset into Edit, the input is written
// back when the control is left or before the record is posted).
#pragma once

#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <functional>
#include <memory>
#include <string>

#include "data/datavalue.h"
#include "widgets/fieldbinding.h"

namespace fyn {

class TDataSource;

// A plain line edit with the hooks the windows use: entering and leaving
// it, and a filter on each character typed.
class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent = nullptr);
  // The edit gets the focus.
  std::function<void()> OnEnter;
  // The edit loses the focus to another control of its window.
  std::function<void()> OnExit;
  // A character typed (backspace is U+0008); clearing `accept` discards it.
  // Keys that type nothing (arrows, Delete, Tab) are not offered.
  std::function<void(QChar ch, bool& accept)> OnKeyPress;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A line edit on one field of a data source.
class TDataEdit : public QLineEdit, public TDataControl {
 public:
  explicit TDataEdit(QWidget* parent = nullptr);
};

// An amount with a fixed number of decimals, shown grouped in the locale's
// form ("1,234.50"). Takes digits, one decimal separator and a leading
// minus; an empty edit has no value.
class TMoneyEdit : public QLineEdit {
 public:
  explicit TMoneyEdit(QWidget* parent = nullptr);

  int Decimals() const { return decimals_; }
  void SetDecimals(int decimals);
  // The amount typed (0 when empty or unreadable); see HasValue.
  TMoney Value() const;
  bool HasValue() const;
  // Shows `amount` rounded to the decimals.
  void SetValue(TMoney amount);
  void Clear() { setText(QString()); }
  // The amount as SQL takes it: '.' as decimal point, no grouping ("-1234.50").
  std::string SqlText() const;
  // Raised when the edit loses the focus (after the text is formatted).
  std::function<void()> OnExit;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int decimals_ = 2;
};

// A money edit on a money (or float) field.
class TDataMoneyEdit : public TMoneyEdit, public TDataControl {
 public:
  explicit TDataMoneyEdit(QWidget* parent = nullptr);
};

// A whole number with up and down arrows; it may be empty (no value).
class TSpinEdit : public QSpinBox {
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  bool HasValue() const { return value() != minimum(); }
  // The number, 0 when empty.
  int Value() const { return HasValue() ? value() : 0; }
  void SetValue(int v) { setValue(v); }
  void Clear() { setValue(minimum()); }
};

// A spin edit on an integer field; null shows empty.
class TDataSpinEdit : public TSpinEdit, public TDataControl {
 public:
  explicit TDataSpinEdit(QWidget* parent = nullptr);
};

// A date in the short date format with a drop-down calendar that closes
// after a pick; it may be empty (no date).
class TDatePicker : public QDateEdit {
 public:
  explicit TDatePicker(QWidget* parent = nullptr);
  // The day number shown, 0 when empty.
  int32_t Date() const;
  void SetDate(int32_t day);
  void Clear() { SetDate(0); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// A date picker on a date field.
class TDataDatePicker : public TDatePicker, public TDataControl {
 public:
  explicit TDataDatePicker(QWidget* parent = nullptr);
};

}  // namespace fyn
