// The pages of the IEC 60870-5-102 meter site: the identification on the status tab, the parameters tab
// (addresses, the access code as a masked input that keeps the stored code when left empty, the connection,
// the reading period) and the variables tab (one check box per value, a row per group, select all and
// unselect all).
#include <cmath>

#include "fieldbus/iec102/site.h"
#include "fieldbus/iec102/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicIec102Button = 4525;

}  // namespace

// The base tabs appear for every user, while the two added here need user level 3. WritePageBody
// tests the level again, because leaving out a tab does not stop its service number from being
// requested.
void TNodRessIESiteIEC102::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextParameters, this, kIec102ServiceParameters, "", 0);
  page.WriteTabById(kTextIec102Variables, this, kIec102ServiceVariables, "", 0);
}

void TNodRessIESiteIEC102::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  // The child rows below name their children by id only, so the page's current node is set to this
  // site while they are written. It is put back at the end of the method; a return added in
  // between would leave it set.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kIec102ServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else if (service == kIec102ServiceVariables) {
    if (page.UserLevel >= 3) WriteVariables(page, editable);
  } else {
    TNodRessIESite::WritePageBody(page, service);
    if (service == kRessServiceState) WriteStatus(page);
  }
  page.CurrentNode = saved;
}

void TNodRessIESiteIEC102::WriteStatus(THTMLBuffer& page) {
  static constexpr uint32_t kModes[] = {0, kTextIec102Consumption, kTextIec102Production, 0};
  // The mask keeps the index within the four entries: a mode of 5 gives 5 & 3 = 1, consumption,
  // while 0 and 3 find a zero id and show "---".
  const uint32_t mode = kModes[identity_.Mode & 3];
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextIec102Mode, mode != 0 ? GetText(mode) : "---");
  // A zero manufacturer byte gives an empty cell, not a string holding a NUL character.
  page.WriteLabelNoteRowById(kTextIec102Manufacturer,
                             identity_.Manufacturer != 0 ? std::string(1, identity_.Manufacturer) : "");
  page.WriteLabelNoteRowById(kTextIec102Model, identity_.Model);
  // The serial number is unsigned: a top bit set shows as the large number it is.
  page.WriteLabelNoteRowById(kTextIec102Serial, std::to_string(identity_.Serial));
  page.WriteLabelNoteRowById(kTextIec102Software, IntToStr(identity_.Software));
  page.WriteLabelNoteRowById(kTextIec102ProtocolDate,
                             identity_.ProtocolDate != 0 ? FormatSecs(identity_.ProtocolDate, 3) : "");
  page.WriteLabelNoteRowById(kTextIec102Status, IntToStr(bat_load_) + "%");
  page.EndTable();
}

void TNodRessIESiteIEC102::WriteParameters(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextIec102Communication);
  page.WriteChildTextInputRowById(kTextIec102AdrLink, kIec102AdrLink, 8);
  page.WriteChildTextInputRowById(kTextIec102Address, kIec102Address, 8);
  // The access code is a secret: never written into the page; an empty field keeps it.
  if (editable)
    page.WriteLabelInputRow(GetText(kTextIec102Code), MakeControlName(kIec102FieldCode, 0), "", 18, true);
  else
    page.WriteLabelNoteRowById(kTextIec102Code, "********");
  TSet48 protocols{};
  SetAdd(protocols, kProtocolIec102);
  WriteConnexionChoice(GetText(kTextIec102Connection), ChildById(kIESiteConnexion), protocols,
                       ClassTNodConnexion, nullptr, false);
  page.WriteSubtitleRowById(kTextIec102Temporizing);
  page.WriteChildTextInputRowById(kTextIec102CycleRd, kIec102CycleRd, 8);
  page.EndTable();
}

void TNodRessIESiteIEC102::WriteVariables(THTMLBuffer& page, bool editable) {
  page.BeginTable(23, 0, -100, "");
  page.Write("<tr><td colspan=\"4\"><b>");
  page.WriteEscaped(GetText(kTextIec102VariableList));
  page.Write("</b></td></tr>");
  int column = 0;
  for (int i = 0; i < kIec102Values; ++i) {
    // Values of one group must stand next to each other in Iec102Values, since a group change is
    // seen only against the entry before. The test of i comes first so that entry -1 is never
    // read.
    const bool new_group = i == 0 || Iec102Values[i].Group != Iec102Values[i - 1].Group;
    // A row ends at a group change or after four cells: a group of six values takes a row of four
    // and a row of two, and the next group starts a new row. Short rows are not padded.
    if (new_group || column == 4) {
      if (i > 0) page.Write("</tr>");
      page.Write("<tr>");
      column = 0;
    }
    page.Write("<td style=\"width:210px\">");
    // The index i in the control name comes back as PostedIndex, by which ApplyFormField finds the
    // value.
    page.WriteCheckBox(MakeControlName(kIec102FieldValue, i), GetText(Iec102Values[i].Caption), Chosen(i),
                       editable);
    page.Write("</td>");
    ++column;
  }
  page.Write("</tr>");
  page.EndTable();
}

void TNodRessIESiteIEC102::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  if (service != kIec102ServiceVariables || !PageMayInstall(page)) return;
  // The button carries an action code, which HandlePageAction receives in its service parameter.
  page.AddHeaderConfirmButton(kPicIec102Button, GetText(kTextIec102SelectAll),
                              GetText(kTextIec102ConfirmSelectAll) + " ?", "", kIec102PageSelectAll, this);
  page.AddHeaderConfirmButton(kPicIec102Button, GetText(kTextIec102UnselectAll),
                              GetText(kTextIec102ConfirmUnselectAll) + " ?", "", kIec102PageUnselectAll,
                              this);
}

bool TNodRessIESiteIEC102::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  if (THTMLBuffer::PostedActionCode(name) != kActionField)
    return TNodRessIESite::ApplyFormField(page, service, name, value);
  // The rights are tested again on the post. Without them, the two fields handled here are still
  // taken and not handed to the base, but they change nothing.
  const bool may = page.UserLevel >= 3 && page.WritePermission;
  if (service == kIec102ServiceVariables && page.PostedPageCode == kIec102FieldValue) {
    if (may) SetValuePin(page.PostedIndex, value == "0");
    return false;
  }
  if (service == kIec102ServiceParameters && page.PostedPageCode == kIec102FieldCode) {
    // Only digits change the code; an empty field keeps it.
    const bool digits = !value.empty() && value.size() <= 20 &&
                        value.find_first_not_of("0123456789") == std::string_view::npos;
    // A value such as "12a4", or one over 20 characters, leaves the stored code as it is and gives
    // no message.
    if (may && digits) {
      TZODValue code;
      ValueFromDouble(code, StrToFloat(value));
      SetChildValue(kIec102Code, code);
    }
    return false;
  }
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

bool TNodRessIESiteIEC102::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kIec102PageSelectAll && service != kIec102PageUnselectAll)
    return TNodRessIESite::HandlePageAction(page, service);
  // Only a POST by a user who may install changes the choice. Any other request for these two
  // codes just goes back to the variables tab and still counts as handled.
  if (page.RequestMethod == kHttpPost && PageMayInstall(page)) {
    // Every value chosen, or none: the pins follow the choice.
    TZODValue choice;
    // The parentheses matter: they give one character per value, all the same, where braces would
    // make a string of two characters.
    ValueFromStr(choice, std::string(kIec102Values, service == kIec102PageSelectAll ? '1' : '0'));
    SetChildValue(kIec102ProfilChoice, choice);
  }
  page.RedirectToNode(this, kIec102ServiceVariables, "");
  return true;
}
