/*
 * Gives the standard controls their starting sizes and their reactions to clicks, text and
 * captions. Changes to a label's caption or AutoSize go through AdjustBounds, and new edit text
 * goes through SetText, which fires OnChange.
 */
#include "platform/vcl/forms/std_controls.h"

namespace vcl {

void TButton::Create(TComponent* owner) {
  inherited::Create(owner);
  SetBounds(0, 0, 75, 25);
}

void TButton::Click() {
  if (!Enabled()) return;
  TCustomForm* form = GetParentForm(this);
  // The result is set before OnClick runs, so a handler can still replace it.
  if (form != nullptr && modal_result_ != mrNone) form->SetModalResult(modal_result_);
  if (OnClick.Assigned()) OnClick(this);
}

void TEdit::Create(TComponent* owner) {
  inherited::Create(owner);
  SetBounds(0, 0, 121, 21);
}

void TEdit::SetText(const String& text) {
  // Equal text stops here, so a handler that sets the same text again does not loop.
  if (text == text_) return;
  text_ = text;
  Change();
}

void TEdit::Change() {
  if (OnChange.Assigned()) OnChange(this);
}

void TLabel::Create(TComponent* owner) {
  inherited::Create(owner);
  AdjustBounds();
}

void TLabel::SetCaption(const String& caption) {
  inherited::SetCaption(caption);
  AdjustBounds();
}

void TLabel::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  constexpr int32_t kCharWidth = 6;
  constexpr int32_t kLineHeight = 13;
  if (!auto_size_) return;
  // Only the size changes; an empty caption gives width 0 but still height 13.
  SetBounds(Left(), Top(), static_cast<int32_t>(StripAccelerator(Caption()).size()) * kCharWidth, kLineHeight);
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == focus_control_) focus_control_ = nullptr;
}

// "&OK" gives "OK" and "A&&B" gives "A&B"; a lone '&' at the end is dropped.
String StripAccelerator(const String& caption) {
  String shown;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != u'&') {
      shown += caption[i];
    } else if (i + 1 < caption.size()) {
      shown += caption[++i];  // the marked character, or the second '&' of "&&"
    }
  }
  return shown;
}

}  // namespace vcl
