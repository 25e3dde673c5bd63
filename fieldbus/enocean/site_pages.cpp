// The pages of the radio network site: the status tab, the parameters tab (its four connections and the
// search mode), the learn tab (the candidate, its profile and the device classes that fit it) and the
// device list window; the address editor of the devices.
#include "fieldbus/enocean/devices.h"
#include "fieldbus/enocean/site.h"
#include "fieldbus/enocean/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/class_factory.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

// The list button and the off state of automatic refresh share picture 4525, so replacing one of
// these two constants leaves the other button as it is.
constexpr int32_t kPicOseList = 4525;
constexpr int32_t kPicOseWaiting = 901002;
constexpr int32_t kPicAutoRefreshOn = 20470;
constexpr int32_t kPicAutoRefreshOff = 4525;
// The learn page uses this period only while it waits for a candidate. Once one is shown, no
// refresh is requested and the buttons stay put while the installer chooses.
constexpr uint16_t kLearnRefreshSecs = 4;
constexpr uint16_t kListRefreshSecs = 5;
constexpr char kMonoStyle[] = "font-family:courier new;font-size:14px;";

// The profile buttons of the learn page, in their two columns.
constexpr uint32_t kLearnLeft[] = {360, 361, 362, 368, 363, 364, 365};
// 367 is absent from both columns because it is the class of the site itself. Being listed is not
// enough for a button to appear: WriteProfileButton drops each class whose profile code differs
// from the type of the candidate.
constexpr uint32_t kLearnRight[] = {366, 369, 370, 373, 374, 375};

// Columns of the device list.
enum : int32_t {
  // These ids are handed to AddColumn and come back as the column argument of CompareItems and
  // ItemTextKey. A new column therefore needs an id here, an AddColumn call, a cell in
  // WriteItemCells and a sort rule in one of those two methods.
  kColLabel = 1,
  kColValue,
  kColType,
  kColAddress,
  kColRxDate,
  kColRxCount,
  kColRssi,
  kColPicture,
};

// Returns 0 when the device has no address property or one of another class. An address never set
// is 0 as well, so use HasAddress to tell the two cases apart.
uint32_t AddressOf(TNodRessIEEOM& device) {
  TNod* a = device.AddressProp();
  return a != nullptr && a->IsOfClass(ClassTNodRessIEEnOceanAdd)
             ? static_cast<TNodRessIEEnOceanAdd*>(a)->SenderId()
             : 0;
}

// Lets the list leave the address cell empty for a device without a sender ID property, where
// AddressOf alone would print 00000000.
bool HasAddress(TNodRessIEEOM& device) {
  TNod* a = device.AddressProp();
  return a != nullptr && a->IsOfClass(ClassTNodRessIEEnOceanAdd);
}

std::string ClassCaption(const TNod& node) {
  return GetText(node.GetInfo().NameText);
}

// The background of the signal strength: weak above 79 dBm below zero, fair from 76, good at 75 and above.
const char* RssiColour(uint8_t rssi) {
  if (rssi > 79) return "#FF0000";
  if (rssi >= 76) return "#D5D500";
  return "#00FF00";
}

// Gives the result codes of CompareItems: 0 for equal, 1 when a is greater, 2 when a is smaller,
// so Order(5, 3) is 1 and Order(3, 5) is 2. The 64-bit parameters hold a full unsigned sender ID,
// so FFFFFFFF sorts last and does not turn into -1.
int Order(int64_t a, int64_t b) {
  return a == b ? 0 : a > b ? 1 : 2;
}

// The devices of a site with their reception data.
class TNodRessEnOceanGrid : public THTMLGrid {
 public:
  // The columns must be added in the order in which WriteItemCells writes its eight cells, since
  // nothing else ties a cell to its heading.
  explicit TNodRessEnOceanGrid(TNodRessIE_OSENet* site) : THTMLGrid(site, nullptr, 0, false, 0, 0) {
    AddColumn(-20, kAlignLeft, GetText(kTextEoLabel), true, false, kColLabel);
    AddColumn(-20, kAlignLeft, GetText(kTextEoValue), true, false, kColValue);
    AddColumn(-25, kAlignLeft, GetText(kTextEoType), true, false, kColType);
    AddColumn(-8, kAlignCenter, GetText(kTextEoAddress), true, false, kColAddress);
    AddColumn(-12, kAlignCenter, "RxDate", true, false, kColRxDate);
    AddColumn(-7, kAlignRight, "RxCount", true, false, kColRxCount);
    AddColumn(-6, kAlignCenter, "RSSI", true, false, kColRssi);
    AddColumn(-2, kAlignCenter, "", false, false, kColPicture);
  }

  void FillItems() override { Collect(*Node()); }

  // Compares the raw numbers of address, count, date and signal strength, because as text a count
  // of 10 would sort before 9. The casts rely on Collect adding nothing but TNodRessIEEOM nodes.
  // They go through TNod because the items arrive as TObjQueue pointers. Signal strength is
  // compared by magnitude, so 60 (-60 dBm) ranks below 80 (-80 dBm).
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column) override {
    auto& x = *static_cast<TNodRessIEEOM*>(static_cast<TNod*>(a));
    auto& y = *static_cast<TNodRessIEEOM*>(static_cast<TNod*>(b));
    switch (column) {
      case kColAddress:
        return Order(AddressOf(x), AddressOf(y));
      case kColRxCount:
        return Order(x.RxCount(), y.RxCount());
      case kColRxDate:
        return Order(x.RxTime(), y.RxTime());
      case kColRssi:
        return Order(x.Rssi(), y.Rssi());
      default:
        return CompareItemKeys(a, b, column);
    }
  }

  // Supplies text for the three text columns only. The numeric columns are compared directly in
  // CompareItems, and the picture column has no key.
  std::string ItemTextKey(TObjQueue* item, int32_t column) override {
    auto& d = *static_cast<TNodRessIEEOM*>(static_cast<TNod*>(item));
    switch (column) {
      case kColLabel:
        return d.GetLabel();
      case kColValue:
        return d.GetStateText();
      case kColType:
        return ClassCaption(d);
      default:
        return std::string();
    }
  }

  void WriteColumnHeader(int index) override {
    TGridColumn column;
    TNod* parent = Node()->Parent();
    // The heading of the label column becomes a link back to the parent, but only when that parent
    // is exactly of a kind that TNodRess covers; a site without such a parent gets the ordinary
    // heading.
    if (index == 1 && GetColumn(index, column) && parent != nullptr && parent->IsOfClass(ClassTNodRess)) {
      PageBuffer()->WriteNodeLink(parent, 0, kTextEoBackToParent, 0, "WMain", GetText(kTextEoLabel), "");
      return;
    }
    THTMLGrid::WriteColumnHeader(index);
  }

  // Writes one whole table row: BeginStyledRow opens it and the last Write closes it, so an early
  // return in between would leave the row open.
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto& d = *static_cast<TNodRessIEEOM*>(static_cast<TNod*>(item));
    THTMLBuffer& p = *PageBuffer();
    // The text is escaped but the style goes into the attribute as it is, so pass only styles
    // built from constants, as the calls below do.
    auto cell = [&p](std::string_view text, std::string_view style) {
      p.Write(style.empty() ? std::string("<td>") : "<td style=\"" + std::string(style) + "\">");
      p.WriteEscaped(text);
      p.Write("</td>");
    };
    BeginStyledRow();
    p.Write("<td>");
    // From level 3 on, the label opens the device's kRessServiceRestore page in the WChoice
    // window; below that it leads to the identity page in WMain.
    const bool installer = p.UserLevel >= 3;
    p.WriteNodeLink(&d, installer ? kRessServiceRestore : kRessServiceIdentity, 0, 0,
                    installer ? "WChoice" : "WMain", d.GetLabel(), "");
    p.Write("</td>");
    cell(d.GetStateText(), "");
    cell(ClassCaption(d), kMonoStyle);
    cell(HasAddress(d) ? IntToHex(AddressOf(d), 8) : "", kMonoStyle);
    // The reception time is held in UTC and converted only for display. Zero means no reception
    // time, and the cell stays empty instead of showing the start of the epoch.
    cell(d.RxTime() != 0 ? FormatSecs(UtcToLocal(d.RxTime()), 0) : "", kMonoStyle);
    cell(d.RxCount() >= 1 ? IntToStrGrouped(d.RxCount()) : "", "");
    // The unknown marker has to be caught before RssiColour, which would treat it as a measured
    // strength and colour it.
    if (d.Rssi() == kEomRssiUnknown) {
      cell("", "");
    } else {
      // The strength is stored without its sign, so 78 is shown as "-78 dBm" on the #D5D500
      // background.
      cell("-" + IntToStr(d.Rssi()) + " dBm", std::string("background-color:") + RssiColour(d.Rssi()));
    }
    p.Write("<td>");
    p.WriteLibImageTitleText(static_cast<int32_t>(d.GetStatusPicture(d.StatusID())), d.GetStatusText());
    p.Write("</td></tr>");
  }

 private:
  // Walks the whole subtree in pre-order and descends into each child whatever its class, so
  // devices inside folders, or below other devices, are listed too.
  void Collect(TNod& top) {
    for (TNod* c = top.FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (c->IsOfClass(ClassTNodRessIEEOM)) AddItem(c);
      Collect(*c);
    }
  }
};

}  // namespace

// ======== address property

void TNodRessIEEnOceanAdd::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  // The length of 8 matches the eight hexadecimal digits of a sender ID. The property passes
  // itself as the node behind the input.
  page.WriteSubtitleRowById(kTextEoSensor);
  page.WriteLabelTextInputRowById(kTextEoAddress, 8, false, editable, this, false, 0, "");
}

// ======== site

void TNodRessIE_OSENet::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  // The list window gets the refresh switch in place of the list button, which would only open the
  // same window again.
  if (service == kOseServiceDeviceList) {
    page.AddHeaderSubmitButton(auto_refresh_ ? kPicAutoRefreshOn : kPicAutoRefreshOff,
                               GetText(kTextEoAutoRefresh), kOseActionAutoRefresh);
    return;
  }
  page.AddHeaderButton(
      kPicOseList, GetText(kTextEoSensorList),
      page.BuildPopupScript(this, kOseServiceDeviceList, "", "WFExplorOrvoSens", 1300, 600, true));
}

bool TNodRessIE_OSENet::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                       std::string_view value) {
  // The flag lives on the site and not on the page, so the switch acts on every open list of this
  // site. Returning true ends the handling here, and the base class does not see the button.
  if (service == kOseServiceDeviceList && name == page.ButtonName(kOseActionAutoRefresh)) {
    auto_refresh_ = !auto_refresh_;
    return true;
  }
  // After the reset the field still goes on to the base class, whose answer is returned.
  if (page.UserLevel >= 3 && name == page.ButtonName(kOseCommandResetCounters)) ResetCounters();
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

void TNodRessIE_OSENet::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextEoParameters, this, kOseServiceParameters, "", 0);
  // The learn tab exists only while a search mode is on. WritePageBody applies the same condition
  // for a learn page that is already open.
  if (search_mode_ != kOseSearchOff) page.WriteTabById(kTextEoLearn, this, kOseServiceLearn, "", 0);
}

bool TNodRessIE_OSENet::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kOseServiceLearn) return TNodRessIESite::HandlePageAction(page, service);
  // Only a posted choice of an installer creates a device; the page shows the learn tab either way.
  std::string chosen;
  // HasCandidate also covers a repeated post: the first choice drops the candidate, so sending the
  // same form again creates no second device.
  if (page.RequestMethod == kHttpPost && page.UserLevel >= 3 && page.WritePermission &&
      IsPageEditable(page) && HasCandidate() && page.FindPostedField(kOseLearnParameter, chosen, 16)) {
    // Cancel comes through here as well: it posts 0, which matches no device class, so
    // CreateLearnedDevice just drops the candidate. The learn page drawn afterwards then shows the
    // waiting row again.
    CreateLearnedDevice(static_cast<uint32_t>(StrToIntClamped(chosen, 0, 0x7FFFFFFF)));
    page.RemoveParam(kOseLearnParameter);
  }
  return false;
}

void TNodRessIE_OSENet::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The page's current node is replaced while the body is written and put back at the end. Leave
  // the cases with break, as a return inside the switch would skip the restore.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  // A learn page left open after the search was switched off falls back to the parameters instead
  // of waiting for a candidate.
  if (service == kOseServiceLearn && search_mode_ == kOseSearchOff) service = kOseServiceParameters;
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextEoStatusRow), GetStatusText());
      page.WriteHrRow();
      page.EndTable();
      break;
    case kOseServiceParameters: {
      if (page.UserLevel < 3) break;
      page.BeginTableRightColWide();
      // Each of the four connection choices is given the same set, so a connection of either
      // protocol can be put in any position.
      TSet48 protocols{};
      SetAdd(protocols, kProtocolEnOcean);
      SetAdd(protocols, kProtocolZgpIp);
      // The casts give the list one element type, since the ids come from different enumerations.
      // The order here is the order of the rows, and all four carry the same caption.
      for (int32_t id : {static_cast<int32_t>(kIESiteConnexion), static_cast<int32_t>(kOseCnx2),
                         static_cast<int32_t>(kOseCnx3), static_cast<int32_t>(kOseCnx4)})
        WriteConnexionChoice(GetText(kTextEoConnexion), ChildById(id), protocols, ClassTNodConnexion, nullptr,
                             false);
      page.WriteSubtitleRowById(kTextEoBuildSensors);
      WriteSearchModeRow(page, PageMayInstall(page));
      page.EndTable();
      break;
    }
    case kOseServiceLearn:
      if (page.UserLevel >= 3) WriteLearnPage(page);
      break;
    case kOseServiceDeviceList:
      WriteDeviceList(page);
      break;
    default:
      TNodRessIESite::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

// The position in kModes is the search mode value itself, so the captions must stay in the order
// of kOseSearchOff, kOseSearchLearn and kOseSearchAny.
void TNodRessIE_OSENet::WriteSearchModeRow(THTMLBuffer& page, bool editable) {
  static constexpr uint32_t kModes[] = {kTextEoSearchNo, kTextEoLearn, kTextEoSearchUnknown};
  page.BeginLabelRow(GetText(kTextEoSearchRow));
  if (editable) {
    std::string choices;
    for (int i = 0; i < 3; ++i) {
      if (!choices.empty()) choices += '|';
      // Builds "value=caption" entries separated by bars, with # before the current one. Mode 1
      // gives "0=..|#1=..|2=..".
      choices += (search_mode_ == i ? "#" : "") + IntToStr(i) + "=" + GetText(kModes[i]);
    }
    page.WriteNodeChoiceSelect(choices, 160, ChildById(kOseSearchMode));
  } else {
    page.WriteEscaped(GetText(kModes[search_mode_ % 3]));
  }
  page.EndLabelRow();
}

// Writes nothing unless the class descends from TNodRessIEEOM and its profile code equals the type
// code of the candidate's telegram. The learn page can thus try its full list of ids and show only
// the fitting ones.
void TNodRessIE_OSENet::WriteProfileButton(THTMLBuffer& page, uint32_t class_id) {
  const TNodClass& cls = NodClassById(class_id);
  if (!NodClassInherits(&cls, ClassTNodRessIEEOM)) return;
  if (ProfileCodeOfClass(cls) != TelegramTypeCode(candidate_.Type)) return;
  // The click posts the class id back to the learn page, where HandlePageAction reads it under the
  // same parameter name.
  const std::string script = PostUrlScript(NodePageUrl(this, kOseServiceLearn),
                                           std::string(kOseLearnParameter) + "=" + IntToStr(class_id));
  page.Write("<button type=\"button\" style=\"width:100%;text-align:left\" onclick=\"" +
             Escape(script, kEscapeHtmlAttribute) + "\">");
  page.WriteLibImage(static_cast<int32_t>(cls.Info.Icon), "vertical-align:middle");
  page.Write(" ");
  page.WriteEscaped(GetText(cls.Info.NameText));
  page.Write("</button>");
}

// Has two states. Without a candidate it shows a waiting row and asks for a refresh; with one it
// shows the address, the profile if the telegram carries one, and the choices for those who may
// edit.
void TNodRessIE_OSENet::WriteLearnPage(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  if (!HasCandidate()) {
    page.BeginLabelRow(GetText(kTextEoWaiting) + "...");
    page.WriteLibImage(kPicOseWaiting, "");
    page.EndLabelRow();
    page.EndTable();
    page.RefreshPeriod = kLearnRefreshSecs;
    return;
  }
  page.WriteSubtitleRow(GetText(kTextEoNewSensor) + ", " + GetText(kTextEoAddress) + "=" +
                        IntToHex(candidate_.SenderId, 8));
  TEnOceanProfile profile;
  if (DecodeTeachIn(candidate_, profile)) page.WriteLabelNoteRow("", DescribeProfile(profile));
  page.BeginLabelRow("");
  if (page.WritePermission && IsPageEditable(page)) {
    // Posts class 0, which HandlePageAction passes on like any other choice.
    const std::string cancel =
        PostUrlScript(NodePageUrl(this, kOseServiceLearn), std::string(kOseLearnParameter) + "=0");
    page.Write("<button type=\"button\" onclick=\"" + Escape(cancel, kEscapeHtmlAttribute) + "\">");
    page.WriteEscaped(GetText(kTextEoCancel));
    page.Write("</button>");
  }
  page.EndLabelRow();
  page.EndTable();
  // The table is already closed here, so a reader without edit rights gets a complete page with
  // address and profile but no class buttons.
  if (!page.WritePermission || !IsPageEditable(page)) return;
  page.Write(
      "<table class=\"eo-learn\" style=\"width:600px\"><tr><td style=\"vertical-align:top;width:50%\">");
  for (uint32_t id : kLearnLeft) WriteProfileButton(page, id);
  page.Write("</td><td style=\"vertical-align:top;width:50%\">");
  for (uint32_t id : kLearnRight) WriteProfileButton(page, id);
  page.Write("</td></tr></table>");
}

void TNodRessIE_OSENet::WriteDeviceList(THTMLBuffer& page) {
  page.AddHeaderSubmitButton(auto_refresh_ ? kPicAutoRefreshOn : kPicAutoRefreshOff,
                             GetText(kTextEoAutoRefresh), kOseActionAutoRefresh);
  // Without a period the window stays as drawn, so switching the flag off stops the reloads from
  // the next drawing on.
  if (auto_refresh_) page.RefreshPeriod = kListRefreshSecs;
  page.BeginTableRightColWide();
  page.BeginLabelRow("");
  page.WriteLibImage(static_cast<int32_t>(GetInfo().Icon), "vertical-align:middle");
  page.Write(" ");
  page.WriteEscaped(GetLabel());
  page.EndLabelRow();
  page.EndTable();
  auto* grid = new TNodRessEnOceanGrid(this);  // the page owns it
  grid->Prepare();
  grid->Render();
}
