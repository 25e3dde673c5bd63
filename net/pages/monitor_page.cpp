// The monitor page of a network or connection node: the newest trace lines with their kind, time and text
// (control characters drawn as small pictures), and the export, clear and automatic refresh buttons.
#include "net/pages/monitor_page.h"

#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/monitor.h"
#include "net/core/network.h"

namespace {

// How a trace line is shown: the palette index of its row's background and the picture in its
// first cell.
struct TKindLook {
  int Palette;
  int32_t Picture;
};

// Kinds 0, 1 and 3 have their own look; 2 and any unknown kind share the error look.
TKindLook LookOf(uint8_t kind) {
  switch (kind) {
    case 0:
      return {2, kPicMonitorTx};
    case 1:
      return {8, kPicMonitorRx};
    case 3:
      return {11, kPicMonitorEvent};
    default:
      return {5, kPicMonitorError};
  }
}

// The picture of a control character the table draws, 0 for the others.
int32_t ControlPicture(uint8_t c) {
  // The cases are decimal ASCII codes. Zero means "no picture" to WriteLineText, so a picture
  // numbered 0 could not be used here.
  switch (c) {
    case 0:
      return kPicMonitorNul;
    case 2:
      return kPicMonitorStx;
    case 3:
      return kPicMonitorEtx;
    case 5:
      return kPicMonitorEnq;
    case 9:
      return kPicMonitorTab;
    case 10:
      return kPicMonitorLf;
    case 13:
      return kPicMonitorCr;
    case 27:
      return kPicMonitorEsc;
    default:
      return 0;
  }
}

// The text of a line: printable runs escaped, the known control characters as pictures, the others as
// "\xHH"; every character with its high bit cleared.
void WriteLineText(THTMLBuffer& p, std::string_view text) {
  // Gathers text so that it is escaped a run at a time. It must be flushed before each picture, or
  // the picture would come out ahead of the characters that precede it.
  std::string run;
  auto flush = [&] {
    if (!run.empty()) p.WriteEscaped(run);
    run.clear();
  };
  for (char ch : text) {
    // Clearing the high bit comes first, so 0x8D is treated as 13 and drawn as the carriage return
    // picture, and 0xC1 becomes 'A'.
    auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) & 0x7F);
    if (c >= 32) {
      run.push_back(static_cast<char>(c));
      continue;
    }
    if (int32_t picture = ControlPicture(c); picture != 0) {
      flush();
      p.WriteLibImage(picture, "");
    } else {
      // The code joins the run as plain text: byte 1 gives \x01. Only values below 32 get here, so
      // the first digit is 0 or 1.
      run += "\\x";
      run.push_back(kHexDigits[c >> 4]);
      run.push_back(kHexDigits[c & 15]);
    }
  }
  flush();
}

}  // namespace

void WriteMonitorTable(const TNetMonitor& monitor, int n) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  static constexpr THTMLBuffer::TColumn kColumns[] = {
      {-1, 2, 0}, {-1, 1, kTextMonitorDate}, {-20, 1, kTextMonitorValue}};
  p->BeginColumnsTable(kColumns, 3, 0, 23, 15, true);
  // Asking for more lines than the monitor holds is cut to its capacity; zero or less writes no
  // lines.
  if (n > TNetMonitor::kLines) n = TNetMonitor::kLines;
  for (int age = 0; age < n; ++age) {
    const TNetMonitor::TEntry* e = monitor.Newest(age);
    // An age without an entry is skipped, so a monitor that is not yet full gives a shorter table.
    if (e == nullptr) continue;
    TKindLook look = LookOf(e->Kind);
    p->Write("<TR style=\"font-size:10px;background-color:" + PaletteColor(look.Palette) + ";\">");
    EmitCenteredImageCell(look.Picture, 0, "");
    p->WriteTextCell(FormatSecs(static_cast<int32_t>(e->Time), 6), false);
    p->Write("<td>");
    WriteLineText(*p, e->Text());
    p->Write("</td></tr>");
  }
  p->EndTable();
}

void WriteMonitorPage(TNetMonitor& monitor) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  TNod* owner = monitor.Owner();
  if (owner == nullptr) {
    p->Clear(false);
    return;
  }
  // The cast relies on the class test before it. Net and cnx can both be null, which leads to the
  // plain title below.
  auto* net = owner->IsOfClass(ClassTNodNet) ? static_cast<TNodNet*>(owner) : nullptr;
  TNodConnexion* cnx = AsConnexion(owner);
  // The posted action is carried out before anything is drawn, so the page already shows its
  // result.
  switch (p->LastPostedAction()) {
    // The export replaces the page: the buffer receives the trace text as a download and the
    // function returns before the header and table are written.
    case kMonitorActionExport: {
      p->Clear(true);
      monitor.ExportText(*p);
      // The prefix takes 11 of the 30 characters, leaving 19 for the owner's name.
      p->SetDownload(2, CutText("NetMonitor_" + owner->GetName(), 30), true, "Txt");
      return;
    }
    case kMonitorActionClear:
      // Without write permission the clear and the refresh switch do nothing, and the page is
      // drawn as usual.
      if (p->WritePermission) monitor.Clear();
      break;
    case kMonitorActionAutoRefresh:
      if (p->WritePermission) monitor.ToggleAutoRefresh();
      break;
    default:
      break;
  }
  p->Clear(false);
  p->MarkGridPresent();
  // Read after the switch above, so the period and the button's picture both follow the new state.
  if (monitor.AutoRefresh()) p->RefreshPeriod = kMonitorRefreshPeriod;
  p->AddHeaderSubmitButton(kPicMonitorExport, GetText(kTextMonitorExport), kMonitorActionExport);
  AddHeaderConfirmSubmitButton(*p, kPicMonitorClear, GetText(kTextMonitorClear),
                               GetText(kTextMonitorClear) + " ?", kMonitorActionClear);
  p->AddHeaderSubmitButton(monitor.AutoRefresh() ? kPicMonitorRefreshOn : kPicMonitorRefreshOff,
                           GetText(kTextMonitorAutoRefresh), kMonitorActionAutoRefresh);
  int32_t title = net != nullptr   ? kTextMonitorOfNetwork
                  : cnx != nullptr ? kTextMonitorOfConnexion
                                   : kTextMonitorPlain;
  int32_t icon = net != nullptr ? kPicNetMonitor : cnx != nullptr ? kPicCnxMonitor : 0;
  // An owner that is not a network uses the connection's page code, even when it gets the plain
  // title.
  int32_t code = net != nullptr ? kNetPageMonitor : kCnxPageMonitor;
  p->BeginHeaderFormScrollXY(GetText(title) + " \"" + owner->GetLabel() + "\"", icon, owner, code,
                             HeaderButtons({kActionPrint}), 0);
  // Only a network has a link page; it goes above the trace lines.
  if (net != nullptr) net->WriteLinkPage();
  WriteMonitorTable(monitor, 50);
}
