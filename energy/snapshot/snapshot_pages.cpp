// The pages of the photo recording resource: the pictures of the receiving property (the browser of the
// recorded pictures, the last picture received and a recorded one as JPEG, a PUT of a new picture) and the
// resource's status and parameters tabs.
#include <algorithm>
#include <string>

#include "energy/snapshot/snapshot.h"
#include "energy/snapshot/snapshot_texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "web/files/user_files.h"

namespace {

constexpr int kSnapShotDateFormat = 2;  // "JJ/MM/AAAA HH:MM:SS"

// Hands the node's path plus "-" and the page code to MakePageUrl, then adds the query: code 1
// with "ITEM=Shot_20240105143000" appends "-1" to the path and "?ITEM=Shot_20240105143000" to the
// URL. The whole is escaped for an HTML attribute last, so callers put it between quotes as it is,
// but must first escape query values for the URL themselves.
std::string ShotUrl(const TNod* node, int32_t code, std::string_view query) {
  std::string url = MakePageUrl(GetUrlPath(node) + "-" + IntToStr(code));
  if (!query.empty()) url += "?" + std::string(query);
  return Escape(url, kEscapeHtmlAttribute);
}

}  // namespace

// ======== the receiving property

void TNodSnapShot::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& page = *pb;
  // The method is tested before the page code, so a PUT to any page of the property is taken as a
  // new picture.
  if (page.RequestMethod == kHttpPut) {
    TakePut(page);
    return;
  }
  switch (page.PageCode) {
    case kSnapShotPageMain:
      WriteMainPage(page);
      return;
    case kSnapShotPageList:
      WriteListPage(page);
      return;
    case kSnapShotPageLast:
      AnswerPicture(page, picture_.get(), arrival_);
      return;
    case kSnapShotPageRecorded: {
      // ID counts back from the newest picture and is held to 0..10: -3 asks for picture 0, 15 for
      // picture 10. A null from ShotBack passes through the cast as null, so the next test covers
      // a missing picture as well as a node of another type.
      auto* shot = dynamic_cast<TNodVarBLOB*>(ShotBack(std::clamp(page.GetParamInt("ID"), 0, 10)));
      if (shot != nullptr && shot->GetSize() > 0) AnswerPicture(page, shot->Buffer(), 0);
      return;
    }
    // Code 0 and every code not listed above open the browser.
    default:
      WriteBrowserFrames(page);
      return;
  }
}

// A PUT carries the picture as its body: taken from a user who may write the property (level 3), within
// the size cap and only when it is a JPEG picture; the answer says which.
void TNodSnapShot::TakePut(THTMLBuffer& page) {
  const bool allowed = page.WritePermission && page.UserLevel >= GetWriteLevel();
  // The body is copied out of the page buffer before BeginRawAnswer, because the answer is written
  // through the same object.
  const std::string body(page.View());
  // The permission is tested first, so TakePicture never sees the bytes of a user who may not
  // write.
  const bool taken = allowed && TakePicture(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  page.BeginRawAnswer();
  page.Write(taken ? "OK" : allowed ? "Refused: not a JPEG picture" : "Refused: level 3 needed");
  page.ContentKind = kContentText;
  page.EndRawAnswer();
}

// A null buffer gives an empty JPEG answer, as for the last picture before one has arrived. A time
// of 0 leaves the modification stamp alone; recorded pictures are sent that way.
void TNodSnapShot::AnswerPicture(THTMLBuffer& page, const TBuffer* bytes, int32_t utc_time) {
  page.BeginRawAnswer();
  if (bytes != nullptr) page.Append(bytes->Data(), bytes->Size());
  page.ContentKind = kContentJpeg;
  page.CharsetKind = 0;
  page.EndRawAnswer();
  if (utc_time > 0) page.LastModifiedStamp = utc_time;
}

// Writes only the frameset: the list takes 185 pixels and the main frame the rest. Both frames
// call this same property again with page codes 1 and 2. The frame name FrRCMain is the link
// target used in WriteListPage, so the two must change together.
void TNodSnapShot::WriteBrowserFrames(THTMLBuffer& page) {
  TNod* owner = Parent();
  const std::string title =
      GetText(kTextSnapShotTitle) + " \"" + (owner != nullptr ? owner->GetLabel() : std::string()) + "\"";
  page.BeginRawAnswer();
  page.Write(
      "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=windows-1252\"><title>");
  page.WriteEscaped(title);
  page.Write(
      "</title></head><frameset cols=\"*,185\" frameborder=\"0\" border=\"0\"><frame name=\"FrRCMain\" "
      "src=\"" +
      ShotUrl(this, kSnapShotPageMain, "") + "\" frameborder=\"0\"><frame name=\"FrRCList\" src=\"" +
      ShotUrl(this, kSnapShotPageList, "") + "\" scrolling=\"yes\" frameborder=\"0\"></frameset></html>");
  page.ContentKind = kContentHtml;
  page.EndRawAnswer();
}

void TNodSnapShot::WriteMainPage(THTMLBuffer& page) {
  std::string item;
  page.GetParam("ITEM", item);
  TNod* shot = item.empty() ? nullptr : FindChildByName(item);
  // A name that is unknown, or belongs to a child that is not a picture file, falls back to the
  // newest picture. A link to a picture deleted in the meantime therefore still shows something.
  if (shot == nullptr || !shot->IsOfClass(ClassTNodWEBFileImg)) shot = ShotBack(0);
  page.BeginPage(GetText(kTextSnapShotBrowser), 16, false, 3);
  page.Write("<table style=\"width:100%;text-align:center;\">");
  if (shot != nullptr) {
    page.Write("<tr><td>");
    page.WriteEscaped(shot->GetName());
    // The image is loaded from the recorded file's own page, not through this property.
    page.Write("</td></tr><tr><td><img alt=\"\" src=\"" + ShotUrl(shot, 0, "") + "\"></td></tr>");
  }
  page.Write("</table>");
}

void TNodSnapShot::WriteListPage(THTMLBuffer& page) {
  page.BeginPage(GetText(kTextSnapShotBrowser), 16, false, 3);
  page.Write("<table style=\"width:150px;\">");
  // Runs from the newest picture to the oldest; the first null from ShotBack is the only end of
  // the loop.
  for (int32_t n = 0;; ++n) {
    TNod* shot = ShotBack(n);
    if (shot == nullptr) break;
    const std::string name = Escape(shot->GetName(), kEscapeHtmlAttribute);
    // The name is escaped for the query here and ShotUrl then escapes the whole link for the
    // attribute; the title needs only the attribute form.
    page.Write("<tr><td><a target=\"FrRCMain\" href=\"" +
               ShotUrl(this, kSnapShotPageMain, "ITEM=" + Escape(shot->GetName(), kEscapeUrlQuery)) +
               "\" title=\"" + name + "\">");
    page.WriteEscaped(shot->GetName());
    page.Write("<br><img alt=\"\" width=\"160\" height=\"120\" src=\"" + ShotUrl(shot, 0, "") +
               "\"></a></td></tr>");
  }
  page.Write("</table>");
}

// ======== the resource's tabs

void TNodRessSnapShot::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  // The button opens the receiver's browser page, so it is left out when there is no receiver.
  if (TNodSnapShot* shot = Receiver())
    page.AddHeaderPopupButton(kPictureRess, static_cast<int32_t>(kTextSnapShotBrowser), "",
                              "frSnap" + IntToStr(Serial()), 830, 510, true, shot, kSnapShotPageBrowser);
}

void TNodRessSnapShot::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextSnapShotParams, this, kSnapShotServiceParams, "", 0);
}

void TNodRessSnapShot::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
  if (service == kRessServiceState) {
    WriteStatusBody(page);
    return;
  }
  // AddPageTabs hides the tab below level 3; the level is tested again because the service can be
  // requested without the tab.
  if (service != kSnapShotServiceParams || page.UserLevel < 3) return;
  page.BeginTableRightColWide();
  WriteChildInputRow(page, *this, kTextSnapShotMaxCount, kSnapShotMaxCount, PageMayInstall(page));
  TNodSnapShot* shot = Receiver();
  page.WriteLabelNoteRow(GetText(kTextSnapShotReceiver), shot != nullptr ? GetUrlPath(shot) : std::string());
  page.EndTable();
}

void TNodRessSnapShot::WriteStatusBody(THTMLBuffer& page) {
  TNodSnapShot* shot = Receiver();
  if (shot == nullptr) return;
  std::string head = GetText(kTextSnapShotLastReceived);
  if (shot->HasPicture()) head += " " + FormatSecs(UtcToLocal(shot->ArrivalTime()), kSnapShotDateFormat);
  head += ",";
  if (TNod* newest = shot->ShotBack(0)) {
    // The recording time is read back from the file name: "Shot_20240105143000" is 14:30:00 UTC on
    // 5 January 2024, shown in local time.
    head += " " + GetText(kTextSnapShotLastRecorded) + " " +
            FormatSecs(UtcToLocal(SnapShotNameTime(newest->GetName())), kSnapShotDateFormat) + " (" +
            newest->GetName() + ")";
  }
  page.Write("<table class=\"snapshot-status\"><tr><th colspan=\"2\" style=\"width:600px;\">");
  page.WriteEscaped(head);
  // WritePage does not read the "_" parameter. It carries the arrival time, so a new picture gets
  // a new address and the browser does not show its cached copy of the old one.
  page.Write("</th></tr><tr><td style=\"width:300px;\"><img alt=\"\" width=\"320\" height=\"230\" src=\"" +
             ShotUrl(shot, kSnapShotPageLast, "_=" + IntToStr(shot->ArrivalTime())) +
             "\"></td><td style=\"width:300px;\"><img alt=\"\" width=\"320\" height=\"230\" src=\"" +
             ShotUrl(shot, kSnapShotPageRecorded, "ID=0&_=" + IntToStr(count_)) + "\"></td></tr></table>");
}
