#include "kit/kept_form.h"

#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/values.h"

namespace {

// The form being kept and its page, while its writer runs; one at a time (a form kept inside another is
// formed in place, as a hole would be).
TKeptForm* FormBeingKept = nullptr;
const THTMLBuffer* PageBeingKept = nullptr;
bool HoleOpen = false;

}  // namespace

void TKeptForm::BeginForming(THTMLBuffer& page) {
  made_ = false;
  broken_ = false;
  holes_.clear();
  start_ = page.Size();
  if (FormBeingKept != nullptr) return;
  FormBeingKept = this;
  PageBeingKept = &page;
}

void TKeptForm::EndForming(THTMLBuffer& page) {
  if (FormBeingKept != this) return;
  FormBeingKept = nullptr;
  PageBeingKept = nullptr;
  if (broken_ || page.Size() < start_) return;  // the page was emptied meanwhile: nothing to keep
  // The fixed markup is the page's bytes with the holes cut out; each hole then says where its fixed part
  // in front of it ends.
  const std::string_view written = page.View().substr(start_);
  fixed_.clear();
  uint32_t at = 0;
  for (THole& hole : holes_) {
    const uint32_t from = hole.From - start_, to = hole.To - start_;
    fixed_.append(written.substr(at, from - at));
    hole.From = hole.To = static_cast<uint32_t>(fixed_.size());
    at = to;
  }
  fixed_.append(written.substr(at));
  formed_key_.assign(key_.View());
  made_ = true;
}

void TKeptForm::Copy(THTMLBuffer& page, std::span<const std::string_view> texts) const {
  TCurrentPageScope scope(&page);
  const std::string_view fixed = fixed_;
  uint32_t at = 0;
  size_t given = 0;
  for (const THole& hole : holes_) {
    page.Write(fixed.substr(at, hole.From - at));
    at = hole.From;
    switch (hole.Kind) {
      case TFormHoleKind::kValueAttribute:
        EmitValueAttribute(GetAsText(*hole.Node));
        break;
      case TFormHoleKind::kValueNote:
        page.WriteSpanText(GetAsText(*hole.Node), false, true);
        break;
      case TFormHoleKind::kValueText:
        page.WriteEscaped(GetAsText(*hole.Node));
        break;
      case TFormHoleKind::kCheckBox:
        WriteNamedCheckBoxInputs(page, hole.Kept, GetAsBoolean(*hole.Node), hole.Enabled);
        break;
      case TFormHoleKind::kGivenNote:
        page.WriteSpanText(given < texts.size() ? texts[given] : std::string_view(), false, true);
        ++given;
        break;
    }
  }
  page.Write(fixed.substr(at));
}

TKeptFormHole::TKeptFormHole(THTMLBuffer& page, TFormHoleKind kind, TNod* node, bool enabled)
    : page_(page), hole_{kind, node, enabled, page.Size(), 0, {}} {
  if (FormBeingKept == nullptr || PageBeingKept != &page || HoleOpen) return;
  form_ = FormBeingKept;
  HoleOpen = true;
}

TKeptFormHole::~TKeptFormHole() {
  if (form_ == nullptr) return;
  HoleOpen = false;
  hole_.To = page_.Size();
  // A hole the page no longer holds whole (the page emptied meanwhile): the form is not kept.
  if (hole_.From < form_->start_ || hole_.To < hole_.From) {
    form_->broken_ = true;
    return;
  }
  form_->holes_.push_back(std::move(hole_));
}

void TKeptFormHole::Keep(std::string_view kept) {
  hole_.Kept.assign(kept);
}
