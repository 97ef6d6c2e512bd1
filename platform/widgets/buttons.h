// Glow buttons: push buttons painted in their window's style, glowing under
// the mouse; and the data-aware variant that acts on a data source's dataset
// (insert, post, cancel, delete), enabled only when the action makes sense,
// with events before and after the action.
#pragma once

#include <QPushButton>
#include <functional>
#include <memory>

namespace fyn {

class TDataSource;

class TGlowButton : public QPushButton {
 public:
  explicit TGlowButton(const QString& caption = QString(), QWidget* parent = nullptr);
  // Clicks run `handler`; an exception it raises is shown in the standard
  // error box.
  void SetOnClick(std::function<void()> handler);
  // A number the windows use to tell buttons apart (as menu items' tags).
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> on_click_;
  bool hovered_ = false;
  int tag_ = 0;
};

enum class TDataButtonAction { Insert, Post, Cancel, Delete };

// A glow button that carries out `action` on its data source's dataset when
// clicked: BeforeAction, the action, AfterAction. An error of the action is
// shown in the standard error box and AfterAction is not raised. Enabled:
// Insert while the dataset can be changed and is browsing; Post and Cancel
// while a record is being edited or inserted; Delete while browsing a
// non-empty dataset that can be changed.
class TDataGlowButton : public TGlowButton {
 public:
  TDataGlowButton(TDataButtonAction action, const QString& caption, QWidget* parent = nullptr);
  ~TDataGlowButton() override;

  TDataButtonAction Action() const { return action_; }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);

  // BeforeAction may stop the action silently with Abort().
  std::function<void()> BeforeAction;
  std::function<void()> AfterAction;
  // When set, the action and AfterAction run inside it (as one database
  // transaction, say): it must call its argument once, or raise.
  std::function<void(const std::function<void()>& action)> ActionScope;

  // Carries out the action as a click does; answers whether it ran through.
  bool Execute();

 private:
  class TButtonLink;
  void UpdateEnabled();

  TDataButtonAction action_;
  std::unique_ptr<TButtonLink> link_;
};

}  // namespace fyn
