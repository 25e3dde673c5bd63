// The page of the update-service client: while a call runs, its progress (the page refreshes itself every
// 2 s); otherwise the unit's identity and the service's address for experts, the restart button after an
// installed update, and the log of the last ten exchanges, newest first.
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/hard_node.h"
#include "services/zas/zas.h"

namespace zas_pages {

constexpr uint16_t kBusyRefreshSeconds = 2;
constexpr int32_t kRestartDelaySeconds = 2;
// The low 14 bits select the message and the two bits above them the colour. kZasLogFile is 16391,
// so the mask leaves 7 and a shift by 14 leaves colour 1.
constexpr uint16_t kLogMessageMask = 0x3FFF;
// The palette entries of the log colours 0 plain, 1 success, 2 (unused), 3 error.
constexpr int kLogPalette[4] = {0x10, 0x08, 0x0B, 0x05};

// Codes that differ only in colour share one text: kZasLogBios (16388) and kZasLogBiosSkipped
// (49156) both mask to 4. The row's colour and the entry's own text then tell them apart. An
// unlisted message yields text id 0.
int32_t LogMessageText(uint16_t code) {
  switch (code & kLogMessageMask) {
    case kZasLogNoConnection:
      return kTextZasNoConnection;
    case kZasLogSynchronised& kLogMessageMask:
      return kTextZasSynchronised;
    case kZasLogBios& kLogMessageMask:
      return kTextZasBios;
    case kZasLogBoot& kLogMessageMask:
      return kTextZasBoot;
    case kZasLogApplication& kLogMessageMask:
      return kTextZasApplication;
    case kZasLogFile& kLogMessageMask:
      return kTextZasFile;
    case kZasLogRelayAnswer& kLogMessageMask:
      return kTextZasRelayAnswer;
    case kZasLogConnectError& kLogMessageMask:
      return kTextZasConnectError;
    case kZasLogCommError& kLogMessageMask:
      return kTextZasCommError;
    case kZasLogRelayError& kLogMessageMask:
      return kTextZasRelayError;
    default:
      return 0;
  }
}

void ButtonRow(THTMLBuffer& p, int32_t label, int code) {
  p.BeginLabelRow(GetText(label));
  p.WriteButtonInput(p.ButtonName(code), GetText(label), 1, 200);
  p.EndLabelRow();
}

}  // namespace zas_pages

// Posted actions run before anything is written, so a call they start already shows in the IsBusy
// test and the same request answers with the progress page.
void TNodZAS::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  const bool may_act = p.WritePermission && UserLevelAtLeast(3);
  if (p.BeginPostedActions()) {
    std::string value;
    int code = 0;
    while (p.NextPostedAction(value, code)) {
      // This action hands the request to the hardware node's page and leaves at once. It changes
      // nothing here, so it comes before the permission test.
      if (code == kZasActionHard) {
        if (TNodHard* hard = GlobalHardNode()) hard->WritePage();
        return;
      }
      // Without write permission and level 3 the remaining posts are read but have no effect.
      // Hiding the buttons below is not enough, since a post can arrive without them.
      if (!may_act) continue;
      if (code == kZasActionCall) RequestCall(kZasReasonRelay);
      if (code == kZasActionCallPage) RequestCall(kZasReasonPage);
      // The restart is tied to update_installed_ here as well as where the button is drawn, so a
      // stale page cannot restart the unit.
      if (code == kZasActionRestart && update_installed_ && Hard() != nullptr)
        Hard()->RestartIn(zas_pages::kRestartDelaySeconds);
    }
  }
  p.Clear(false);
  if (IsBusy()) {
    p.RefreshPeriod = zas_pages::kBusyRefreshSeconds;
    p.BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, p.PageCode, 0, true);
    p.BeginTableRightColWide();
    p.WriteSubtitleRowById(kTextZasBusyTitle);
    p.WriteLabelNoteRow("", StatusText());
    p.EndTable();
    return;
  }
  if (may_act) p.AddHeaderSubmitButton(kPicRefresh, GetText(kTextZasCall), kZasActionCallPage);
  p.BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, p.PageCode, 0, true);
  p.BeginTableRightColWide();
  if (p.ExpertUser) {
    const int32_t zid = CurrentIdentity().Id;
    p.WriteLabelNoteRow("ZID", zid == 0 || zid == -1 ? std::string("?") : IdToText(zid));
    if (may_act) {
      p.WriteChildTextInputRowById(kTextZasAddress, kZasAddIP, 15);
      p.WriteChildTextInputRow("Port", kZasPort, 5);
    } else {
      p.WriteChildRowById(kTextZasAddress, kZasAddIP);
    }
  }
  if (update_installed_ && may_act) zas_pages::ButtonRow(p, kTextZasRestart, kZasActionRestart);
  p.EndTable();
  WriteLogTable();
}

// Relies on WritePage having checked CurrentPageBuffer, which is dereferenced here without a test.
void TNodZAS::WriteLogTable() {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.BeginTableRightColWide();
  p.WriteSubtitleRowById(kTextZasLogTitle);
  for (const TZasLogEntry& e : LogNewestFirst()) {
    // Code 0 marks a ring slot that has not been filled yet.
    if (e.Code == 0) continue;
    p.Write("<tr style=\"color:");
    // A 16-bit code shifted by 14 lies between 0 and 3, so it always fits the palette table. For
    // example, 49162 gives 3, the error colour.
    p.Write(PaletteColor(zas_pages::kLogPalette[e.Code >> 14]));
    p.Write("\"><td>");
    p.WriteEscaped(FormatSecs(UtcToLocal(e.Time), 2));
    p.Write("</td><td>");
    p.WriteEscaped(GetText(zas_pages::LogMessageText(e.Code)) + " " + e.Text);
    p.Write("</td></tr>");
  }
  p.EndTable();
}
