/*
 * Delivers numbered events to the program's windows, keeps the list of open ones, and asks Yes/No
 * questions through a replaceable backend. ShowForm sends event 0, which puts the form in the list
 * and leads on to events 1 and 2; BroadcastFormEvent then reaches it by list position until event
 * 4 empties its slot. The flags registered_ and event_in_progress_ decide whether an event gets
 * through. The main window's fault box and close questions use the same backend, and without one
 * they take No as the answer.
 */
#include "host/form.h"

#include <vector>

#include "host/shell_texts.h"
#include "kernel/fields.h"

namespace {

TFormBackend* Backend = nullptr;
// The window list: created with the first registration, freed when the last window is destroyed. A window
// that closes leaves an empty slot, so that a broadcast in progress keeps its positions.
std::vector<TWForm*>* Windows = nullptr;

// Runs on destruction, not on close, because erasing moves the later forms to lower positions.
void CompactWindows() {
  if (!Windows) return;
  std::erase(*Windows, nullptr);
  if (Windows->empty()) {
    delete Windows;
    Windows = nullptr;
  }
}

void ClearSlot(TWForm* form) {
  if (!Windows) return;
  for (TWForm*& slot : *Windows)
    if (slot == form) slot = nullptr;
}

}  // namespace

void SetFormBackend(TFormBackend* backend) {
  Backend = backend;
}
TFormBackend* FormBackend() {
  return Backend;
}

bool ConfirmYesNo(const std::string& text, TQuestion kind) {
  return Backend && Backend->Confirm(text, true, kind);
}

bool ConfirmYesNoDefaultNo(const std::string& text, TQuestion kind) {
  return Backend && Backend->Confirm(text, false, kind);
}

// ---- TWForm

TWForm::TWForm() = default;

TWForm::~TWForm() {
  if (registered_) {
    ClearSlot(this);
    registered_ = false;
  }
  CompactWindows();
}

void TWForm::FormEvent(int) {}

// Events 1 to 4 are dropped, not queued, while the form is unregistered or its handler for one of
// them is still running. Event 5 has no such check.
void TWForm::SendEvent(int code) {
  switch (code) {
    case kEventCreate:
      if (registered_) return;
      if (!Windows) Windows = new std::vector<TWForm*>();
      Windows->push_back(this);
      FormEvent(kEventCreate);
      // Set only after the handler, so events 1 to 4 sent to the form from inside its event 0 are
      // dropped, although it is already in the list.
      registered_ = true;
      event_in_progress_ = false;
      SendEvent(kEventShow);
      return;
    case kEventShow:
      if (!registered_ || event_in_progress_) return;
      event_in_progress_ = true;
      FormEvent(kEventShow);
      event_in_progress_ = false;
      // The progress flag must be cleared by now, or this first tick would be dropped.
      SendEvent(kEventTick);
      return;
    case kEventTick:
    case kEventUser:
      if (!registered_ || event_in_progress_) return;
      event_in_progress_ = true;
      FormEvent(code);
      event_in_progress_ = false;
      return;
    case kEventClose:
      if (!registered_ || event_in_progress_) return;
      event_in_progress_ = true;
      FormEvent(kEventClose);
      event_in_progress_ = false;
      registered_ = false;
      ClearSlot(this);
      return;
    case kEventDestroy:
      // Has no effect after a close; a registered form destroyed without one gets event 4 first.
      SendEvent(kEventClose);
      FormEvent(kEventDestroy);
      CompactWindows();
      return;
    default:
      return;
  }
}

void TWForm::ShowForm() {
  SendEvent(kEventCreate);
  visible_ = true;
  if (view_) view_->Show();
}

void TWForm::DestroyForm() {
  if (destroyed_) return;
  // Set before the events, so that a handler calling DestroyForm again returns at once.
  destroyed_ = true;
  SendEvent(kEventClose);
  SendEvent(kEventDestroy);
  if (view_) view_->Hide();
  view_.reset();
}

void TWForm::SetView(std::unique_ptr<TFormView> view) {
  view_ = std::move(view);
  if (view_) {
    view_->SetCaption(caption_);
    view_->MoveTo(left_, top_);
  }
}

void TWForm::GetBounds(int& left, int& top, int& width, int& height, bool& visible) const {
  if (view_) {
    view_->GetBounds(left, top, width, height, visible);
    return;
  }
  left = left_;
  top = top_;
  width = width_;
  height = height_;
  visible = visible_;
}

void TWForm::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  // Only the position goes to the view; width and height stay in the fields, which GetBounds does
  // not read while a view exists.
  if (view_) view_->MoveTo(left, top);
}

void TWForm::MoveTo(int left, int top) {
  left_ = left;
  top_ = top;
  if (view_) view_->MoveTo(left, top);
}

void TWForm::SetCaption(const std::string& text) {
  caption_ = text;
  if (view_) view_->SetCaption(text);
}

void BroadcastFormEvent(int code) {
  if (!Windows) return;
  // A window may close (its slot empties) or open (appended) during the broadcast; indexes stay valid.
  for (size_t i = 0; Windows && i < Windows->size(); ++i) {
    // Windows is tested again on each pass because a handler may destroy the last form and so free
    // the list.
    TWForm* form = (*Windows)[i];
    if (form) form->SendEvent(code);
  }
}

int RegisteredFormCount() {
  int n = 0;
  if (Windows)
    for (TWForm* f : *Windows)
      if (f && f->Registered()) ++n;
  return n;
}

// ---- TWFormMain

TWFormMain::TWFormMain() = default;
TWFormMain::~TWFormMain() = default;

std::string FaultBoxText(const std::string& object_path, const std::string& message) {
  std::string text = GetText(kTxtFatalError);
  text += "\r\n";
  text += object_path;
  text += "\r\n";
  text += message;
  text += "\r\n";
  text += GetText(kTxtWantQuit);
  text += ' ';
  text += kAppTitle;
  text += " ?";
  return CutText(text, 255);
}

// pause_ stays set through both boxes and is cleared whatever the answer. The error box shows the
// bare message closed by a full stop, so "disk full" becomes "disk full."
void TWFormMain::HandleException(const std::string& message) {
  pause_ = true;
  std::string text = FaultBoxText(RunningObjectPath(), message);
  if (ConfirmYesNoDefaultNo(text, TQuestion::kFault)) {
    std::string shown = message;
    if (shown.empty() || shown.back() != '.') shown += '.';
    if (Backend) Backend->ShowError(shown);
    Terminate();
  }
  pause_ = false;
}

// Yes to saving takes two calls: the first sets close_pending_, calls SaveOnClose and returns
// false; the second finds the flag, clears it and returns true without asking again. No to saving
// allows the close at once.
bool TWFormMain::CloseQuery() {
  if (close_pending_) {
    close_pending_ = false;
    return true;
  }
  if (IsOnline()) {
    std::string text = GetText(kTxtOnLine) + "\r" + GetText(kTxtContinue);
    if (!ConfirmYesNoDefaultNo(text, TQuestion::kOnLine)) return false;
  }
  std::string quit = GetText(kTxtReallyQuit) + " " + kAppTitle + " ?";
  if (!ConfirmYesNoDefaultNo(quit, TQuestion::kQuit)) return false;
  if (ConfirmYesNo(GetText(kTxtSaveChanges), TQuestion::kSave)) {
    close_pending_ = true;
    SaveOnClose();
    return false;
  }
  return true;
}

std::string TWFormMain::RunningObjectPath() {
  return "Object:?";
}
bool TWFormMain::IsOnline() {
  return false;
}
void TWFormMain::SaveOnClose() {}
void TWFormMain::Terminate() {
  terminate_ = true;
}
