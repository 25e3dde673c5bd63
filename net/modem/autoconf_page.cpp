// The auto-configuration's sections on its network's pages: its caption on the summary, and on its own tab
// the time without transmission that ends an exchange and the site creation mode.
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/modem/autoconf.h"

namespace {

constexpr int32_t kPageSummary = 0;
constexpr int32_t kPageAutoConf = 2;

}  // namespace

void TNodProtocolAutoConf::WriteStatusPage() {
  TNodSubProtocol::WriteStatusPage();
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->CurrentNode = this;
  if (p->PageCode == kPageSummary) {
    p->WriteLabelNoteRow(GetText(kTextAutoConfCaption), GetStatusText());
    return;
  }
  if (p->PageCode != kPageAutoConf) return;
  p->WriteSectionTitleRow(GetText(kTextParameters));
  p->WriteChildRowById(kTextAutoConfTempoRow, kTempo);
  const uint32_t names[] = {kTextAutoConfIdentify, kTextAutoConfCreate, kTextAutoConfFirstCnx};
  const int8_t mode = mode_ >= 0 && mode_ <= 2 ? mode_ : 0;
  if (!p->WritePermission) {
    p->WriteLabelNoteRowById(kTextAutoConfModeRow, GetText(names[mode]));
    return;
  }
  std::string choices;
  for (int8_t i = 0; i < 3; ++i) {
    if (!choices.empty()) choices += '|';
    choices += (i == mode ? "#" : "") + IntToStr(i) + "=" + GetText(names[i]);
  }
  p->WriteLabelChoiceRow(GetText(kTextAutoConfModeRow), choices, 0, ChildById(kAutoCreateSite));
}
