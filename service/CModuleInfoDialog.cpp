/*
 * Keeps the information text and window state and passes them to the view when there is one. Text
 * given to ShowText without a view is stored, and OnInitDialog puts it into the edit later.
 */
#include "service/CModuleInfoDialog.h"

#include <algorithm>

#include "app/StringTable.h"

namespace kestrava {

void CModuleInfoDialog::AttachView(ModuleInfoDialogView* view) {
  view_ = view;
  initialised_ = false;
}

void CModuleInfoDialog::OnInitDialog(int clientWidth, int clientHeight) {
  if (view_ == nullptr) return;
  view_->SetTitle(Text(IDS_INFO_TITLE));
  view_->SetMinimumSize(kMinimumWidth, kMinimumHeight);
  view_->SetText(text_);
  // OnSize returns early until this is set, so it must precede the first layout below.
  initialised_ = true;
  OnSize(clientWidth, clientHeight, false);
}

void CModuleInfoDialog::OnSize(int clientWidth, int clientHeight, bool minimised) {
  if (!initialised_ || minimised || view_ == nullptr) return;
  const EditPlacement place = Layout(clientWidth, clientHeight);
  view_->PlaceEdit(place.left, place.top, place.width, place.height);
}

void CModuleInfoDialog::OnClose() {
  shown_ = false;
  if (view_ != nullptr) view_->Hide();
}

void CModuleInfoDialog::ShowText(const std::string& text) {
  text_ = text;
  shown_ = true;
  ++timesShown_;
  if (view_ == nullptr) return;
  view_->SetText(text_);
  view_->Present();
}

CModuleInfoDialog::EditPlacement CModuleInfoDialog::Layout(int clientWidth, int clientHeight) {
  // A 100 by 80 client area gives a 90 by 70 edit; a width below 10 gives 0, not a negative size.
  return {kMargin, kMargin, std::max(0, clientWidth - 2 * kMargin), std::max(0, clientHeight - 2 * kMargin)};
}

}  // namespace kestrava
