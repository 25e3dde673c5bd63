// The pages of the M-Bus site: the information rows of the meter (and of its radio receiver), the
// parameters tab, the tool bar and its three windows (the change of primary address, the list of the
// devices on the bus with the scan, the list of the radio meters a receiver hears), and the choice of a
// radio meter, posted from that list.
#include <memory>
#include <vector>

#include "fieldbus/mbus/session.h"
#include "fieldbus/mbus/site.h"
#include "fieldbus/mbus/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicMBusButton = 4525;

// One row of the device grid: an index into the session's scan table or radio list.
struct TDeviceRow : TObjQueue {
  // The row keeps an index rather than a copy, so the cells are read from the session's table when
  // the row is written.
  explicit TDeviceRow(size_t i) : Index(i) {}
  size_t Index;
};

// The list of devices of the site's session: mode 0 the scan table, mode 1 the radio meters.
class THTMLGridMBusDevice : public THTMLGrid {
 public:
  // The columns have to follow the order in which WriteItemCells writes its cells: four in mode 0
  // (active, primary, secondary, manufacturer), three in mode 1, where the first header is blank
  // because that column holds the selection button.
  THTMLGridMBusDevice(TNodRessIESiteMBus* site, int mode)
      : THTMLGrid(site, nullptr, 30, true, 0, 0), mode_(mode) {
    if (mode_ == 0) {
      AddColumn(-10, kAlignCenter, GetText(kTextMBusActive), false, false, 1);
      AddColumn(-10, kAlignRight, GetText(kTextMBusPrimaryAddress), false, false, 2);
    } else {
      AddColumn(-5, kAlignCenter, "", false, false, 1);
    }
    AddColumn(-20, kAlignLeft, GetText(kTextMBusSecondaryAddress), false, false, 3);
    AddColumn(-30, kAlignLeft, GetText(kTextMBusConstructor), false, false, 4);
  }

  // Without a session the grid stays empty. Rows are added in table order, and WriteItemCells
  // later uses their indices on the same table.
  void FillItems() override {
    auto* site = static_cast<TNodRessIESiteMBus*>(Node());
    TSocketMBus* s = site->Session();
    if (s == nullptr) return;
    if (mode_ == 0) {
      for (size_t i = 0; i < s->ScanTable().size(); ++i) Add(i);
      return;
    }
    // A radio list whose letters flag differs from the site's gives no rows, since the
    // identifications would be formatted and compared in the wrong form.
    if (s->RadioLetters() != site->Letters()) return;
    // An identification of 0 ends the list: with entries 5, 9, 0, 7 two rows are made, even if
    // RadioCount is 4.
    for (size_t i = 0; i < s->RadioCount() && s->RadioDevices()[i].Identification != 0; ++i) Add(i);
  }

  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    auto* site = static_cast<TNodRessIESiteMBus*>(Node());
    TSocketMBus* s = site->Session();
    THTMLBuffer& p = *PageBuffer();
    if (s == nullptr) return;
    const size_t i = static_cast<TDeviceRow*>(item)->Index;
    // The text is escaped but the style is written as it stands, so pass it style text built in
    // the code, not data from a meter.
    auto cell = [&p](std::string_view text, std::string_view style = "") {
      p.Write(style.empty() ? "<td>" : "<td style=\"" + std::string(style) + "\">");
      p.WriteEscaped(text);
      p.Write("</td>");
    };
    if (mode_ == 0) {
      const TMBusScanEntry& e = s->ScanTable()[i];
      BeginStyledRow();
      cell(e.Found ? "True" : "False",
           std::string("font-weight:bold;color:") + (e.Found ? "#008000" : "#C00000"));
      cell(IntToStr(e.Address));
      cell(IntToHex(e.Identification, 8));
      cell(ManufacturerName(e.Manufacturer));
      p.Write("</tr>");
      return;
    }
    const mbus::TRadioDevice& d = s->RadioDevices()[i];
    const bool letters = site->Letters() && d.Manufacturer == kMBusManufacturerLetters;
    // In the letters form the version is in bits 0 to 7, the type in bits 8 to 15 and the
    // identification from bit 16 up. Version 1, type 7 and identification 2 give 1 + 1792 + 131072
    // = 132865. These 48 bits fit a double exactly. ChooseRadio packs the same way, and the two
    // must stay alike or the chosen meter is no longer highlighted.
    const std::string ident =
        letters ? FormatMBusIdent(static_cast<double>(static_cast<uint64_t>(d.Version) |
                                                      static_cast<uint64_t>(d.Type) << 8 |
                                                      static_cast<uint64_t>(d.Identification) << 16),
                                  true)
                : IntToHex(d.Identification, 8);
    // The site's own address is formatted by the site's manufacturer, while the row above is
    // formatted by the device's. The two texts are then compared to find the row of the current
    // meter.
    const std::string own = site->Letters() && site->Manufacturer() == kMBusManufacturerLetters
                                ? FormatMBusIdent(site->ReceiverAddr(), true)
                                : FormatMBusIdent(site->ReceiverAddr(), false);
    bool same = ident.size() == own.size();
    // Setting bit 0x20 makes the comparison ignore the case of ASCII letters ('A' 0x41 becomes
    // 0x61); the digits 0x30 to 0x39 already have that bit and stay as they are.
    for (size_t k = 0; same && k < ident.size(); ++k) same = (ident[k] | 0x20) == (own[k] | 0x20);
    p.Write(same ? "<tr style=\"background-color:#C4D6F1\">" : "<tr>");
    // The choice posts the row's four fields in the body of a small form sent to page 1044 (never in the
    // address: the page applies query items to the site's own same-named properties).
    const std::string fields = "ID=" + UIntToStr(d.Identification) + "&CSTR=" + UIntToStr(d.Manufacturer) +
                               "&VERS=" + UIntToStr(d.Version) + "&MED=" + UIntToStr(d.Type);
    p.Write("<td>");
    // The cell is written even without the button, so the columns stay aligned for a user who may
    // look but not choose. HandlePageAction tests the same rights again when the choice arrives.
    if (p.UserLevel >= 3 && p.WritePermission) {
      p.Write("<button type=\"button\" onclick=\"" +
              Escape(PostUrlScript(NodePageUrl(site, kMBusPageChooseRadio), fields), kEscapeHtmlAttribute) +
              "\">");
      p.WriteEscaped(GetText(kTextMBusSelect));
      p.Write("</button>");
    }
    p.Write("</td>");
    cell(ident);
    cell(ManufacturerName(d.Manufacturer));
    p.Write("</tr>");
  }

 private:
  // The grid receives a plain pointer and rows_ owns the row. Because the rows are allocated one
  // by one, growth of the vector moves the owners and not the rows, so pointers already handed to
  // AddItem stay valid.
  void Add(size_t i) {
    rows_.push_back(std::make_unique<TDeviceRow>(i));
    AddItem(rows_.back().get());
  }
  int mode_;
  std::vector<std::unique_ptr<TDeviceRow>> rows_;
};

}  // namespace

// ======== address property

void TNodPropIEAddressMBus::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  // All rows are plain notes, whatever `editable` says. `mode_` holds a text id and goes through
  // GetText; the other four fields are shown as numbers.
  page.WriteSubtitleRowById(kTextMBusVariable);
  page.WriteLabelNoteRowById(kTextMBusMode, GetText(mode_));
  page.WriteLabelNoteRowById(kTextMBusTariff, IntToStr(tarif_));
  page.WriteLabelNoteRowById(kTextMBusStorage, IntToStr(num_stock_));
  page.WriteLabelNoteRowById(kTextMBusSubUnit, IntToStr(unit_));
  page.WriteLabelNoteRowById(kTextMBusVarNum, IntToStr(var_num_));
}

// ======== site

void TNodRessIESiteMBusKeda::GetKindRecord(TKindRecord& record) {
  // The base fills the record first, so that the class id set afterwards is the one that stands.
  TNodRessIESiteMBus::GetKindRecord(record);
  record.ClassId = kClassIdMBusSiteKeda;
}

void TNodRessIESiteMBus::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  // The test relies on the four window codes being contiguous, 1041 to 1044. Those windows get the
  // inherited tool bar but none of the buttons below, so a window does not offer to open further
  // windows.
  if (service >= kMBusPageChangePrimary && service <= kMBusPageChooseRadio) return;
  if (PageMayInstall(page))
    page.AddHeaderSubmitButton(kPicMBusButton, GetText(kTextMBusInitialise), kMBusButtonInitialise);
  if (page.UserLevel < 3) return;
  page.AddHeaderButton(kPicMBusButton, GetText(kTextMBusChangePrimary),
                       page.BuildPopupScript(this, kMBusPageChangePrimary, "", "MBusAddr", 400, 300, true));
  page.AddHeaderButton(kPicMBusButton, GetText(kTextMBusDeviceList),
                       page.BuildPopupScript(this, kMBusPageDeviceList, "", "MBusList", 700, 1000, true));
  if (is_radio_)
    page.AddHeaderButton(kPicMBusButton, GetText(kTextMBusRadioList),
                         page.BuildPopupScript(this, kMBusPageRadioList, "", "MBusRadio", 700, 1000, true));
}

// Buttons are taken here and other fields go to the base class. A press leaves a request behind,
// as a flag of the site or a call on the session, and does not wait for the meter. A user below
// level 3 or without write permission falls through to the base.
bool TNodRessIESiteMBus::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                        std::string_view value) {
  const bool installer = page.UserLevel >= 3 && page.WritePermission;
  if (installer && name == page.ButtonName(kMBusButtonInitialise)) {
    initialise_ = true;
    return true;
  }
  // The update button has the same code in several windows, so the service decides its meaning: a
  // scan on page 1042, a new radio list on page 1043.
  if (installer && service == kMBusPageDeviceList) {
    TSocketMBus* s = Session();
    if (s != nullptr && name == page.ButtonName(kMBusButtonUpdate)) s->RequestScan();
    if (s != nullptr && name == page.ButtonName(kMBusButtonAbort)) s->AbortScan();
    // The two buttons count as handled even when there is no session to receive the request, so
    // they do not reach the base class as unknown fields.
    if (name == page.ButtonName(kMBusButtonUpdate) || name == page.ButtonName(kMBusButtonAbort)) return true;
  }
  if (installer && service == kMBusPageRadioList && name == page.ButtonName(kMBusButtonUpdate)) {
    radio_list_request_ = true;
    return true;
  }
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

bool TNodRessIESiteMBus::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kMBusPageChooseRadio) return TNodRessIESite::HandlePageAction(page, service);
  // Only a posted choice of an installer changes the site; the page shows the radio list either way.
  std::string id, manufacturer, medium, version;
  // The four fields must all be found before ChooseRadio runs, so an incomplete form leaves the
  // identity as it was. The casts keep the low bits: a MED of 263 would arrive as 7.
  if (page.RequestMethod == kHttpPost && page.UserLevel >= 3 && page.WritePermission &&
      IsPageEditable(page) && page.FindPostedField("ID", id, 16) &&
      page.FindPostedField("CSTR", manufacturer, 16) && page.FindPostedField("MED", medium, 16) &&
      page.FindPostedField("VERS", version, 16))
    ChooseRadio(ParseUInt(id), static_cast<uint16_t>(ParseUInt(manufacturer)),
                static_cast<uint8_t>(ParseUInt(medium)), static_cast<uint8_t>(ParseUInt(version)));
  return false;  // the page then shows the radio list
}

void TNodRessIESiteMBus::ChooseRadio(uint32_t id, uint16_t manufacturer, uint8_t medium, uint8_t version) {
  // The code is stored as a signed 16-bit number, so 0x8001 is kept as -32767; Manufacturer()
  // casts it back to 32769. Read it through that accessor when comparing codes.
  UpdateShortField(*this, kMBusManufacturer, static_cast<int16_t>(manufacturer), manufacturer_);
  UpdateShortField(*this, kMBusMedium, medium, medium_);
  UpdateShortField(*this, kMBusVersion, version, version_);
  // Outside the letters form the hexadecimal digits are read as decimal ones: identification
  // 0x12345678 becomes the number 12345678, which FormatMBusIdent shows again as the same eight
  // digits.
  receiver_addr_ =
      letters_ && manufacturer == kMBusManufacturerLetters
          ? static_cast<double>(static_cast<uint64_t>(version) | static_cast<uint64_t>(medium) << 8 |
                                static_cast<uint64_t>(id) << 16)
          : static_cast<double>(ParseUInt(IntToHex(id, 8)));
  // This field is assigned directly, without UpdateShortField, so its change has to be announced
  // here.
  ChildChanged(kMBusReceiverAddr);
  // Variables are matched to records by position, and the positions of the previous meter mean
  // nothing for the new one. They are deleted once the new identity is complete.
  DeleteVariables();
}

void TNodRessIESiteMBus::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextMBusParameters, this, kMBusServiceParameters, "", 0);
}

void TNodRessIESiteMBus::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The child rows are given an id and no node, hence the current node is this site while the body
  // is written. The previous node is put back at the end, so a branch must leave with break; a
  // return would skip that step.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kRessServiceState:
      TNodRessIESite::WritePageBody(page, service);
      WriteInformation(page);
      break;
    case kMBusServiceParameters:
      // The level is tested here as well as in AddPageTabs, because hiding the tab does not
      // prevent a request for the page by its code.
      if (page.UserLevel >= 3) WriteParameters(page);
      break;
    case kMBusPageChangePrimary:
      if (page.UserLevel >= 3) WriteChangePrimary(page);
      break;
    case kMBusPageDeviceList:
      if (page.UserLevel >= 3) WriteDeviceList(page, 0);
      break;
    // After a choice HandlePageAction returns false, so page 1044 arrives here and draws the same
    // list as 1043, with the new meter highlighted.
    case kMBusPageRadioList:
    case kMBusPageChooseRadio:
      if (page.UserLevel >= 3) WriteDeviceList(page, 1);
      break;
    default:
      TNodRessIESite::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessIESiteMBus::WriteInformation(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteLabelNoteRowById(kTextMBusConstructor, ManufacturerName(Manufacturer()));
  // In the letters form the medium and version bytes are part of the identification, so showing
  // them as a medium and a version would mislead.
  if (!(letters_ && Manufacturer() == kMBusManufacturerLetters)) {
    page.WriteLabelNoteRowById(kTextMBusMediumRow, MediumText(static_cast<uint16_t>(medium_)));
    page.WriteLabelNoteRowById(kTextMBusVersion, IntToStr(version_));
  }
  page.WriteLabelNoteRowById(kTextMBusAccessCount, IntToStr(count_access_));
  page.WriteLabelNoteRowById(kTextMBusIdentity, IntToStr(id_));
  // This is the address of the answer, not the configured `prim_address_`; the two can differ.
  page.WriteLabelNoteRowById(kTextMBusPrimaryAddress, IntToStr(answering_address_));
  page.WriteLabelNoteRowById(kTextMBusStatus, IntToStr(status_mb_));
  if (is_radio_) {
    page.WriteSubtitleRowById(kTextMBusReceiver);
    page.WriteLabelNoteRowById(kTextMBusConstructor, ManufacturerName(RadioConstr()));
    page.WriteLabelNoteRowById(kTextMBusMediumRow, MediumText(static_cast<uint16_t>(radio_medium_)));
    page.WriteLabelNoteRowById(kTextMBusVersion, IntToStr(radio_version_));
  }
  page.EndTable();
}

void TNodRessIESiteMBus::WriteParameters(THTMLBuffer& page) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  page.BeginTableRightColWide();
  page.WriteChildTextInputRowById(kTextMBusPrimaryAddress, kMBusPrimAddress, 5);
  page.WriteChildRowById(kTextMBusIsRadio, kMBusIsRadio);
  if (is_radio_) {
    page.WriteChildTextInputRowById(kTextMBusReceiverAddr, kMBusReceiverAddr, 16);
    // The key is never written into the page: its field starts blank and a blank field keeps it.
    page.WriteLabelTextInputRowById(kTextMBusKey, 20, true, editable, ChildById(kMBusKeyEncode), false, 0,
                                    "new-password");
  }
  page.WriteChildTextInputRowById(kTextMBusSecondaryAddress, kMBusSecAddress, 10);
  page.WriteChildTextInputRowById(kTextMBusTempo, kMBusTempo, 5);
  page.WriteChildRowById(kTextMBusReset, kMBusReset);
  page.WriteChildRowById(kTextMBusForceSecMode, kMBusForceSecMode);
  if (!is_radio_) {
    page.WriteChildRowById(kTextMBusPresetValues, kMBusPresetValues);
    page.WriteChildRowById(kTextMBusSendRst, kMBusSendRst);
  }
  page.WriteChildTextInputRowById(kTextMBusFrequence, kMBusFrequence, 8);
  // The set starts empty and receives one protocol, which limits the choice to M-Bus connections.
  TSet48 protocols{};
  SetAdd(protocols, kProtocolMBus);
  WriteConnexionChoice(GetText(kTextMBusConnexion), ChildById(kIESiteConnexion), protocols,
                       ClassTNodConnexion, nullptr, false);
  page.EndTable();
}

// The select is built by elimination: addresses 0 to 250 less those of the other sites on this
// connection. Without a connection none is eliminated and all 251 are offered.
void TNodRessIESiteMBus::WriteChangePrimary(THTMLBuffer& page) {
  // The addresses no other M-Bus site of the same connection uses.
  std::vector<bool> used(kMBusPrimaryMax + 1, false);
  auto* alias = dynamic_cast<TNodAlias*>(ChildById(kIESiteConnexion));
  TNod* cnx = alias != nullptr ? alias->GetTarget() : nullptr;
  if (cnx != nullptr) {
    // The walk keeps its place in the connection node, so it must be rewound first, or listeners
    // could be skipped and their addresses offered as free.
    cnx->ResetListenerCursor();
    TNod* listener = nullptr;
    while (cnx->NextListenerOfClass(ClassTNodAlias, listener)) {
      TNodRessIESiteMBus* other = MBusSiteOfListener(listener);
      // This site is left out so that its own address stays in the list. The range test protects
      // the index: a primary address may go up to 255, while `used` ends at 250.
      if (other != nullptr && other != this && other->PrimAddress() >= 0 &&
          other->PrimAddress() <= kMBusPrimaryMax)
        used[static_cast<size_t>(other->PrimAddress())] = true;
    }
  }
  page.BeginTableRightColWide();
  page.WriteSubtitleRow(GetLabel());
  page.WriteLabelNoteRowById(kTextMBusCurrentPrimary, IntToStr(prim_address_));
  page.BeginLabelRow(GetText(kTextMBusNewPrimary));
  std::string choices;
  for (int a = 0; a <= kMBusPrimaryMax; ++a) {
    if (used[static_cast<size_t>(a)]) continue;
    // "#" marks the preselected choice. With current address 1 and address 2 taken, the text
    // begins "0=0|#1=1|3=3|".
    choices += (a == prim_address_ ? "#" : "") + IntToStr(a) + "=" + IntToStr(a) + "|";
  }
  // The select writes the requested address, not the current one: `prim_address_` has to stay
  // valid for reaching the meter until it acknowledges the change and ApplyNewPrimAddress is
  // called.
  page.WriteNodeChoiceSelect(choices, 80, ChildById(kMBusNewPrimAddress));
  page.EndLabelRow();
  page.EndTable();
  if (page.WritePermission) page.WriteSubmitButton(kMBusButtonUpdate, GetText(kTextMBusUpdate));
}

void TNodRessIESiteMBus::WriteDeviceList(THTMLBuffer& page, int mode) {
  TSocketMBus* s = Session();
  // While a scan runs the update button is withheld and the abort button below takes its place.
  // The radio list has no such state and keeps its button.
  if (s != nullptr && page.WritePermission && !(mode == 0 && s->ScanRunning()))
    page.AddHeaderSubmitButton(kPicMBusButton, GetText(kTextMBusUpdate), kMBusButtonUpdate);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(mode == 0 ? kTextMBusDeviceList : kTextMBusRadioList);
  if (mode == 0) {
    page.WriteLabelNoteRowById(kTextMBusLastScan, s != nullptr ? FormatSecsOrEmpty(s->ScanStart(), 0) : "");
    if (s != nullptr && s->ScanRunning()) {
      page.BeginLabelRow(GetText(kTextMBusScanRunning));
      if (page.WritePermission)
        page.WriteButtonInput(page.ButtonName(kMBusButtonAbort), GetText(kTextMBusAbort), 1, 120);
      page.EndLabelRow();
      // The period is set just while the scan runs, so the page follows its progress and stops
      // reloading once it has ended.
      page.RefreshPeriod = 2;
    }
  }
  page.EndTable();
  auto* grid = new THTMLGridMBusDevice(this, mode);  // the page owns it
  grid->Prepare();
  grid->Render();
}
