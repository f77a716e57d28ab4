#pragma once
// What a parameter bar needs of its window: the property sheet's caption and showing,
// the bar's status line, comment edit and buttons. The desktop program implements it
// with the sheet and the bar's widgets; the pages' controls follow the catalogue's
// CMarkedControl objects instead. A bar without a window keeps the same state in a
// PlainBarView. UI thread only.

#include <string>

namespace kestrava {

enum class BarControl {
  StatusLine,        // 1194
  OpenButton,        // 1015 "Открыть"
  SaveButton,        // 1014 "Сохранить как"
  CommentLabel,      // 1204
  CommentEdit,       // 1057
  SetButton,         // 1017 "Установить параметры"
  ReadButton,        // 1052 "Читать параметры"
  DefaultsButton,    // 1019 "Читать умолчания"
  HideButton,        // 1018 "Скрыть"
  ChangePassword,    // 1196 "Изменить" (system window, page 155)
  ClearPassword,     // 1202 "Очистить" (system window, page 155)
};

class ParameterBarView {
 public:
  virtual ~ParameterBarView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetStatusLine(const std::string& text) = 0;
  virtual void EnableControl(BarControl control, bool enabled) = 0;
  virtual void ShowControl(BarControl control, bool shown) = 0;
  // The comment edit's text (UTF-8).
  virtual std::string CommentText() const = 0;
  virtual void SetCommentText(const std::string& text) = 0;
  // Shows the sheet (maximised if it was maximised before, otherwise normal) on top.
  virtual void ShowSheet() = 0;
  virtual void HideSheet() = 0;
};

// A view that only keeps what it is told, for a bar without a window.
class PlainBarView : public ParameterBarView {
 public:
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void SetStatusLine(const std::string& text) override { statusLine_ = text; }
  void EnableControl(BarControl control, bool enabled) override { enabled_[static_cast<int>(control)] = enabled; }
  void ShowControl(BarControl control, bool shown) override { shown_[static_cast<int>(control)] = shown; }
  std::string CommentText() const override { return comment_; }
  void SetCommentText(const std::string& text) override { comment_ = text; }
  void ShowSheet() override { visible_ = true; }
  void HideSheet() override { visible_ = false; }

  const std::string& Caption() const { return caption_; }
  const std::string& StatusLine() const { return statusLine_; }
  bool Enabled(BarControl control) const { return enabled_[static_cast<int>(control)]; }
  bool Shown(BarControl control) const { return shown_[static_cast<int>(control)]; }
  bool Visible() const { return visible_; }

 private:
  static constexpr int kControls = static_cast<int>(BarControl::ClearPassword) + 1;
  std::string caption_;
  std::string statusLine_;
  std::string comment_;
  bool enabled_[kControls] = {};
  bool shown_[kControls] = {true, true, true, true, true, true, true, true, true, true, true};
  bool visible_ = false;
};

}  // namespace kestrava
