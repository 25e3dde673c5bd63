// The pages of the SNMP sites: the status and parameters tabs, the address editor of their points, the
// trap site's resource list (a frameset holding the list and a picker), and the MIB download.
#include <set>

#include "functions/formula/formula_property.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/frame_columns.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "net/core/connection.h"
#include "net/pages/choice_rows.h"
#include "net/snmp/snmp_sites.h"
#include "net/snmp/snmp_texts.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/points/local_points.h"
#include "resources/resource_pages.h"
#include "tree/sets/node_sets.h"

namespace {

// Width of the picker frame beside the trap site's list.
constexpr int16_t kFrameWidthOfPicker = 300;
constexpr int32_t kTrapListPageSize = 20;

// A labelled select of the captions ("a|b|c", valued 0, 1, 2...) for a property, the current one chosen.
void WriteIndexedChoiceRow(THTMLBuffer& page, std::string_view label, TNod* property,
                           std::string_view captions, int current, bool submit_on_change) {
  // A site without that child gets no row at all, so callers can pass the result of ChildById
  // unchecked.
  if (property == nullptr) return;
  page.BeginLabelRow(label);
  page.BeginSelect(1, 200, property->GetPath(), submit_on_change, "", false);
  int index = 0;
  // The captions are cut at each bar: "a|b|c" gives options 0, 1 and 2. The last caption has no
  // bar, so find returns npos, substr takes the whole rest, and the loop ends only after that
  // option is written. An empty text still yields one blank option numbered 0.
  while (true) {
    size_t bar = captions.find('|');
    page.AddOption(IntToStr(index), captions.substr(0, bar), index == current, "");
    if (bar == std::string_view::npos) break;
    captions.remove_prefix(bar + 1);
    ++index;
  }
  page.EndSelect();
  page.EndLabelRow();
}

// The grid of the trap site's resource list: picture, trap identifier, legend, status, removal.
class THTMLGridSnmpTrapSet : public THTMLGrid {
 public:
  // The five columns are declared in the order in which WriteItemCells writes its cells; a column
  // added here needs a cell at the same place there.
  THTMLGridSnmpTrapSet(TNodRessIESiteTrapSnmp* site, bool can_edit)
      : THTMLGrid(site, nullptr, kTrapListPageSize, true, 0, 0), can_edit_(can_edit) {
    AddColumn(-1, kAlignLeft, "", false, false, 1);
    AddColumn(-1, kAlignLeft, GetText(kTextSnmpOid), false, false, 2);
    AddColumn(-20, kAlignCenter, GetText(kTextSnmpLegend), false, false, 3);
    AddColumn(-5, kAlignCenter, GetText(kTextSnmpState), false, false, 4);
    AddColumn(-1, kAlignCenter, "", false, false, 5);
  }
  void FillItems() override {
    TNodSet* set = Site().SetList();
    if (set == nullptr) return;
    // Members are numbered from 1, as in PositionOf and SnmpExportMib.
    for (uint32_t i = 1; i <= set->MemberCount(); ++i) AddItem(set->Member(i));
  }
  void WriteItemCells(TObjQueue* item, int32_t index, bool) override {
    auto* member = static_cast<TNod*>(item);
    THTMLBuffer& p = *PageBuffer();
    BeginStyledRow();
    p.Write("<td>");
    p.WriteLibImage(static_cast<int32_t>(member->GetInfo().Icon), "");
    p.Write("</td>");
    // The row index goes straight into TrapOid as the position, so it has to be the member's
    // 1-based place in the set for the row to show the identifier that the MIB export gives the
    // same resource.
    EmitTextCell(Site().TrapOid(static_cast<uint32_t>(index)));
    EmitTextCell(member->GetLabel());
    // Only a TNodRess has a status text; another kind of member gets an empty cell instead.
    auto* ress = dynamic_cast<TNodRess*>(member);
    EmitTextCell(ress != nullptr ? ress->GetStatusText() : std::string());
    // Without the right to edit, an empty cell takes the place of the delete button, so the row
    // keeps its five cells. The confirmed post carries the member under ITEM, the parameter
    // WriteListPage reads for a removal.
    if (can_edit_)
      WriteConfirmPostCell(p, &Site(), p.PageCode, AppendUrlParamNodeName("ITEM", member), kPicDelete,
                           GetText(kTextDelete), ActionQuestion(kTextWouldYouDelete, member->GetLabel()));
    else
      p.WriteEmptyCell();
    p.Write("</tr>");
  }

 private:
  // The cast holds because the constructor accepts only a trap site as the grid's node.
  TNodRessIESiteTrapSnmp& Site() const { return *static_cast<TNodRessIESiteTrapSnmp*>(Node()); }
  bool can_edit_;
};

// A descriptor of the MIB from a node name: SMIv2 wants a letter first (lower case), then letters, digits
// and single inner hyphens, at most 64 characters. Names already used get the number appended.
std::string MibDescriptor(std::string_view name, uint32_t number, std::set<std::string>& used) {
  // Each run of other characters becomes one hyphen, and none is written at the start: "Pump #2
  // (east)" gives "Pump-2-east-", then "Pump-2-east" once the end is trimmed, and finally
  // "pump-2-east".
  std::string out;
  for (char c : name) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum)
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Between 'Z' and 'a' ASCII has punctuation, which the second half of the test rules out. What
  // gets the prefix in practice is a leading digit or an empty name: "2nd" becomes "r2nd" and ""
  // becomes "r".
  if (out.empty() || !(out[0] >= 'A' && out[0] <= 'z' && (out[0] <= 'Z' || out[0] >= 'a'))) out = "r" + out;
  if (out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  // Stopping at 56 leaves eight of the 64 characters for a hyphen and a number of up to seven
  // digits. The cut may fall just behind an inner hyphen, hence the second trim.
  out = CutText(out, 56);
  while (!out.empty() && out.back() == '-') out.pop_back();
  // The comparison comes after lower-casing and cutting, so "Pump" and "pump" count as the same
  // name: the second one, at position 5, becomes "pump-5".
  if (!used.insert(out).second) {
    out += "-" + UIntToStr(number);
    used.insert(out);
  }
  return out;
}

// A quoted MIB text: printable ASCII only, no double quote.
std::string MibQuoted(std::string_view text) {
  // A double quote would end the MIB string early, so it turns into an apostrophe: Tank "A" is
  // written as "Tank 'A'". Line breaks, tabs and each byte of a non-ASCII character become one
  // space apiece.
  std::string out = "\"";
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    out += (b < 32 || b > 126) ? ' ' : (c == '"' ? '\'' : c);
  }
  return out + "\"";
}

// SMIv2 writes its times as year, month, day, hour and minute in UTC followed by Z. Year counts
// from 2000, so 7 is written as 2007, and the padding keeps the length fixed.
std::string UtcStamp() {
  TDateRecord r = SecsToDateRecord(NowUtc());
  return IntToStrPad(2000 + r.Year, 4) + TwoDigits(r.Month) + TwoDigits(r.Day) + TwoDigits(r.Hour) +
         TwoDigits(r.Minute) + "Z";
}

}  // namespace

// ---- the MIB

void SnmpExportMib(TNodRessIESiteTrapSnmp& site, TBuffer& out) {
  // The export defines "orvo" itself further down, so the name is taken from the start. The
  // module's name is claimed next, before any member's, so a member with the site's name is the
  // one that gets a number.
  std::set<std::string> used = {"orvo"};
  const std::string module = MibDescriptor(site.GetName(), 0, used);
  std::string descriptor;
  // The description comes from child 3 of the information node; if the node, the child or its text
  // is missing, the site's label stands in.
  if (TNod* info = site.ChildById(kRessInfo))
    if (TNod* d = info->ChildById(3)) descriptor = GetAsText(*d);
  if (descriptor.empty()) descriptor = site.GetLabel();
  const std::string s = UIntToStr(site.SiteIdentifier());
  // Taken once, so LAST-UPDATED and REVISION agree even if the minute changes during the export.
  // The comment line at the top of the MIB uses local time instead.
  const std::string stamp = UtcStamp();
  std::string t;
  t += "--" + GetText(kTextSnmpDate) + ":" + FormatSecs(NowLocal(), 2) + "\n";
  t += "ORVO-MIB DEFINITIONS ::= BEGIN\n\n";
  t += "IMPORTS\n    MODULE-IDENTITY, OBJECT-IDENTITY, OBJECT-TYPE, Integer32, enterprises\n";
  t += "        FROM SNMPv2-SMI;\n\n";
  t += module + " MODULE-IDENTITY\n";
  t += "    LAST-UPDATED \"" + stamp + "\"\n";
  t += "    ORGANIZATION\n        \"orvo\"\n";
  t += "    CONTACT-INFO\n        \"The installer of this system\"\n";
  t += "    DESCRIPTION\n        " + MibQuoted(descriptor) + "\n";
  t += "    REVISION \"" + stamp + "\"\n";
  t += "    DESCRIPTION\n        \"Exported from the trap site's resource list.\"\n";
  // The arcs chain up as enterprises, the enterprise number, the site identifier and, for each
  // member below, its position. The last two are the arcs that TrapOid appends, so both must
  // change together.
  t += "    ::= { orvo " + s + " }\n\n";
  t += "orvo OBJECT-IDENTITY\n    STATUS      current\n";
  t += "    DESCRIPTION \"The enterprise arc of the traps.\"\n";
  t += "    ::= { enterprises " + UIntToStr(kSnmpEnterprise) + " }\n\n";
  if (TNodSet* set = site.SetList()) {
    for (uint32_t n = 1; n <= set->MemberCount(); ++n) {
      TNod* member = set->Member(n);
      // A null member is skipped without renumbering, so the members after it keep the positions
      // that PositionOf reports.
      if (member == nullptr) continue;
      t += MibDescriptor(member->GetName(), n, used) + " OBJECT-TYPE\n";
      // Digital resources are limited to 0..1 and analog ones are plain integers; whatever is
      // neither is described as text.
      if (member->IsOfClass(ClassTNodRessBasicDigital_))
        t += "    SYNTAX  Integer32 (0..1)\n";
      else if (member->IsOfClass(ClassTNodRessBasicAnalog_))
        t += "    SYNTAX  Integer32\n";
      else
        t += "    SYNTAX  OCTET STRING (SIZE (0..255))\n";
      t += "    MAX-ACCESS read-only\n    STATUS  current\n";
      t += "    DESCRIPTION " + MibQuoted(member->GetLabel()) + "\n";
      // Two hyphens start a comment in a MIB, so the full identifier is there for the reader only;
      // the line after it is what defines the object.
      t += "    --" + site.TrapOid(n) + "\n";
      t += "    ::= { " + module + " " + UIntToStr(n) + " }\n\n";
    }
  }
  t += "END\n";
  out.AppendStr(t);
}

// ---- the SNMP site

void TNodRessIESiteSnmp::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (UserLevelAtLeast(3)) page.WriteTabById(kTextSnmpParameters, this, kSnmpPageParameters, "", 0);
}

void TNodRessIESiteSnmp::WriteStatusTab(THTMLBuffer& page) {
  page.BeginTableRightCol(300, 23);
  page.WriteLabelNoteRowById(kTextSnmpStatus, GetStatusText());
  page.WriteHrRow();
  page.EndTable();
}

void TNodRessIESiteSnmp::WriteCommunicationRows(THTMLBuffer& page) {
  page.WriteSubtitleRowById(kTextSnmpCommunication);
  WriteIndexedChoiceRow(page, GetText(kTextSnmpVersion), ChildById(kSnmpSiteVersion),
                        GetText(kTextSnmpVersionChoices), version_, false);
  // A trap site gets neither the community rows nor the reading frequency, only the version and
  // the connection.
  if (!IsTrapSite()) {
    page.WriteChildTextInputRowById(kTextSnmpReadCommunity, kSnmpSiteCommunityR, 30);
    page.WriteChildTextInputRowById(kTextSnmpWriteCommunity, kSnmpSiteCommunityW, 30);
    page.WriteChildRowById(kTextSnmpReadingFrequency, kSnmpSitePooling);
    // The warning appears as long as either community still equals its default, not only when both
    // do.
    if (community_r_ == kSnmpDefaultCommunityR || community_w_ == kSnmpDefaultCommunityW)
      page.WriteLabelNoteRow("", GetText(kTextSnmpDefaultCommunityWarning));
  }
  WriteConnexionChoice(GetText(kTextSnmpConnection), ChildById(kIESiteConnexion), TSet48{},
                       ClassTNodConnexion, nullptr, false);
}

void TNodRessIESiteSnmp::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The rows are written with this site as the page's current node, and the caller's node is put
  // back at the end. Every branch runs on to that last line; an early return added here would
  // leave the page on the wrong node.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kSnmpPageStatus) {
    WriteStatusTab(page);
  } else if (service == kSnmpPageParameters) {
    // The level is tested again because AddPageTabs only decides whether the tab is shown, not
    // which service number is asked for.
    if (UserLevelAtLeast(3)) {
      page.BeginTableRightColWide();
      WriteCommunicationRows(page);
      page.EndTable();
    }
  } else {
    TNodRessIESite::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

// ---- the address editor of the points

void TNodPropIEAddressSnmp::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.WriteSubtitleRowById(kTextSnmpVariableAddress);
  if (editable) {
    WriteIndexedChoiceRow(page, GetText(kTextSnmpKind), ChildById(kSnmpAddrKind),
                          GetText(kTextSnmpKindChoices), kind_, false);
    // The text convention matters for octet strings only. The kind's select does not submit on
    // change, so this row comes or goes when the editor is next drawn with the stored kind.
    if (kind_ == kSnmpKindOctetString)
      WriteIndexedChoiceRow(page, GetText(kTextSnmpTextConvention), ChildById(kSnmpAddrTextConvention),
                            GetText(kTextSnmpConventionChoices), text_convention_, true);
    page.WriteChildTextInputRowById(kTextSnmpAddress, kSnmpAddrOid, 40);
  } else {
    // rest is a view into this string, so the text has to stay in a named local while the view is
    // used.
    std::string kinds = GetText(kTextSnmpKindChoices);
    std::string_view rest = kinds;
    // Each turn drops one caption: with kind_ 2, "a|b|c" shrinks to "b|c" and then to "c". A kind
    // beyond the list stops at the last caption, since no bar is left to cut at.
    for (uint8_t i = 0; i < kind_ && rest.find('|') != std::string_view::npos; ++i)
      rest.remove_prefix(rest.find('|') + 1);
    page.WriteLabelNoteRow(GetText(kTextSnmpKind), rest.substr(0, rest.find('|')));
    page.WriteLabelNoteRow(GetText(kTextSnmpAddress), oid_);
  }
  page.CurrentNode = saved;
}

// ---- the trap site

void TNodRessIESiteTrapSnmp::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteSnmp::AddPageTabs(page, service);
}

void TNodRessIESiteTrapSnmp::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteSnmp::WritePageBody(page, service);
}

void TNodRessIESiteTrapSnmp::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESiteSnmp::WriteTabToolbar(page, service);
  page.AddHeaderButton(kPicChoices, GetText(kTextSnmpResourceList),
                       page.BuildPopupScript(this, kSnmpPageListFrames, "", GetName(), 700, 1000, true));
  // The address sits inside a single-quoted script string, so its quotes are escaped; otherwise
  // one in the URL would end the string. The script loads it into the WMain frame.
  page.AddHeaderButton(static_cast<int32_t>(kPicIEExport), GetText(kTextSnmpExportMib),
                       "parent.WMain.location.href='" +
                           Escape(page.NodeUrlWithParams(this, kSnmpPageMib, ""), kEscapeScriptQuotes) +
                           "';");
}

bool TNodRessIESiteTrapSnmp::HandlePageAction(THTMLBuffer& page, int32_t service) {
  switch (service) {
    case kSnmpPageMib:
      // The page is emptied before the MIB goes in, as SnmpExportMib appends to the buffer it is
      // given and the download must hold nothing else.
      page.Clear(true);
      page.SetDownload(2, "MIB", true, "Txt");
      SnmpExportMib(*this, page);
      return true;
    case kSnmpPageListFrames:
      WriteListFrames(page);
      return true;
    case kSnmpPageList:
      WriteListPage(page);
      return true;
    case kSnmpPagePicker:
      WritePickerPage(page);
      return true;
    default:
      return TNodRessIESiteSnmp::HandlePageAction(page, service);
  }
}

void TNodRessIESiteTrapSnmp::WriteListFrames(THTMLBuffer& page) {
  const TFrameColumn frames[] = {{"FrTrapMenu", kSnmpPageList, true},
                                 {"FrTrapSlide", kSnmpPagePicker, false}};
  // The widths come out as "*,300": the picker has a fixed width and the list takes what remains.
  WriteFrameColumns(page, *this, NodClassLabel(Class()) + " \"" + GetLabel() + "\"", "FrSWC",
                    "*," + IntToStr(kFrameWidthOfPicker), frames);
}

void TNodRessIESiteTrapSnmp::WriteListPage(THTMLBuffer& page) {
  // Changes of the list need the installer's level and the right to write the site.
  const bool can_edit = page.WritePermission && UserLevelAtLeast(3);
  // The list is changed before the grid is built, so the answer already shows the new state.
  if (can_edit && set_list_ != nullptr) {
    if (TNod* add = page.GetParamNode("NOD", ClassTNod); add != nullptr && add->IsOfClass(ClassTNodRess))
      set_list_->AddMember(add);
    // A member leaves the list only by the confirmed POST of its delete cell.
    if (TNod* remove = page.GetParamNode("ITEM", ClassTNod); remove != nullptr && RequestMayAct())
      set_list_->RemoveMember(remove);
  }
  // Both parameters have been acted on by now; dropping them keeps whatever is built from the
  // page's parameters below from repeating the addition or the removal.
  page.RemoveParam("NOD");
  page.RemoveParam("ITEM");
  page.Clear(false);
  page.MarkGridPresent();
  page.BeginPage(GetLabel(), 0, false, 0);
  page.Write("<TABLE width=100% cellspacing=0 cellpadding=0><TR><TD>");
  auto* grid = new THTMLGridSnmpTrapSet(this, can_edit);  // owned by the page
  grid->ShowColumnHeader = true;
  grid->ShowTitleBar = true;
  grid->Prepare();
  grid->RenderStyled(this, page.PageCode, "NOD");
  page.Write("</TD></TR></TABLE>");
  page.EndPage();
}

void TNodRessIESiteTrapSnmp::WritePickerPage(THTMLBuffer& page) {
  page.Clear(false);
  page.BeginPage(GetLabel(), 0, false, 0);
  page.BeginSlideGroup(-100, -100, 0);
  page.BeginSlidePanel(kTextSnmpResources, kPicExplorer, true, 23, true);
  // Below level 3 the panel stays empty, in line with WriteListPage, which would not accept a pick
  // from such a user.
  if (UserLevelAtLeast(3)) WritePublicVariableTreeHook(page, *this);
  page.EndSlidePanel();
  page.EndSlideGroup();
  page.EndPage();
}
