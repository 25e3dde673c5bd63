// The key reader's pages: its tabs, the status, the parameters, the status templates, the key-box lists of
// the reader and the fallback keys of its module with their grid.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/site.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_kit.h"
#include "nodes/values.h"
#include "resources/points/regulation_selectors.h"
#include "resources/resource_pages.h"
#include "services/access/key_folder.h"
#include "services/access/key_pages.h"
#include "services/access/key_reader.h"
#include "services/access/key_texts.h"
#include "services/access/reader_texts.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"

namespace {

// Sets the page length of the key-box lists drawn by WriteKeyGrid; the fallback grid in this
// namespace does not use it.
constexpr int32_t kReaderGridRows = 8;
enum : int32_t {
  kSlotColId = 1,
  kSlotColCode = 2,
  kSlotColLegend = 3,
  kSlotColStatus = 4,
  kSlotColDelete = 5
};

// Gives a text id, not a text, so the caller still has to pass it to GetText. A status outside the
// four cases gives 0, which WriteItemCells turns into an empty cell.
uint32_t SlotStatusText(uint8_t status) {
  switch (status) {
    case keyreader::kSlotToWrite:
      return kTextReaderSlotToWrite;
    case keyreader::kSlotToDelete:
      return kTextReaderSlotToDelete;
    case keyreader::kSlotPresent:
      return kTextReaderSlotPresent;
    case keyreader::kSlotFailed:
      return kTextReaderSlotError;
    default:
      return 0;
  }
}

// The fallback slots of a reader; its items are slot numbers + 1.
class THTMLGridEKeyLocalBox : public THTMLGrid {
 public:
  // The reader pointer is borrowed and is read again for each row, so the cells show the slots as
  // they are while the page is written. The editable flag only governs the delete column; the
  // other cells are the same for every user.
  THTMLGridEKeyLocalBox(TNodRessEBKeyReader* reader, bool editable)
      : THTMLGrid(reader, nullptr, keyreader::kFallbackSlots, true, kSlotColId, 0),
        reader_(reader),
        editable_(editable) {
    GroupFilterEnabled = false;
    AddColumn(-3, kAlignCenter, "ID", false, false, kSlotColId);
    AddColumn(-10, kAlignLeft, "Code", false, false, kSlotColCode);
    AddColumn(-10, kAlignLeft, "Legend", false, false, kSlotColLegend);
    AddColumn(-10, kAlignLeft, "Status", false, false, kSlotColStatus);
    AddColumn(-1, kAlignCenter, "", false, false, kSlotColDelete);
  }
  void FillItems() override {
    CreateItemList();  // an empty table too: its rows end with the filler that keeps the header on top
    const auto& slots = reader_->Fallback().Slots;
    // The test relies on the order of the slot status constants: a status up to and including
    // kSlotReading hides the slot, a higher one lists it. A new status must be placed on the right
    // side of kSlotReading. The n + 1 means slot 0 goes in as item 1.
    for (int n = 0; n < keyreader::kFallbackSlots; ++n)
      if (slots[n].Status > keyreader::kSlotReading) AddItem(GridNumberItem(n + 1));
  }
  // Writes exactly five cells in the order the constructor added the columns; a change to one
  // needs the same change to the other. The item is turned back into a slot index first, and an
  // index outside the table writes nothing.
  void WriteItemCells(TObjQueue* item, int32_t, bool) override {
    THTMLBuffer& p = *CurrentPageBuffer;
    const int n = GridItemNumber(item) - 1;
    if (n < 0 || n >= keyreader::kFallbackSlots) return;
    const keyreader::TFallbackSlot& slot = reader_->Fallback().Slots[n];
    const std::string code = ShownCode(slot.Code);
    // The ID shown is the zero-based slot index, so item 1 appears as "00" and item 13 as "12".
    p.WriteAlignedTextCell(IntToZeroFilled(n, 2), kAlignCenter, true);
    p.WriteTextCell("[" + code + "]", true);
    TNodEKeyFolder* keys = KeyBoxNode();
    TEKeyRec* key = nullptr;
    // The lookup uses the converted code, not the raw slot bytes, because the key box is searched
    // by the text form of a code. Without a key box, or when the lookup yields no key, the Legend
    // cell shows "---", so a code held by the module but unknown to the box is still listed.
    if (keys != nullptr && keys->Box() != nullptr)
      key = keys->Box()->GetKey(keys->Box()->FindKey(code, true, kKeyKindUndefined));
    p.WriteTextCell(key != nullptr ? KeyStatusText(key->KeyStatus) + " " + key->Label.Str() : "---", true);
    const uint32_t text = SlotStatusText(slot.Status);
    p.WriteTextCell(text != 0 ? GetText(text) : "", true);
    // Deleting is withheld while a reading of the table is on, as well as from users who may not
    // edit. The posted ID is the zero-based slot index that HandlePageAction hands to DeleteSlot,
    // not the item number.
    if (editable_ && reader_->Fallback().ReadingOn == false) {
      WriteConfirmPostCell(p, reader_, kReaderDeleteFallback, "ID=" + IntToStr(n) + "&", kPicDelete,
                           GetText(kTextReaderDeleteFromReader) + ": " + code,
                           GetText(kTextReaderDeleteFromReader) + ": " + code + " ?");
    } else {
      // Keeps the row at five cells when there is no delete button.
      p.WriteEmptyCell();
    }
  }

 private:
  // The code as the module reports it, shown as the reader shows codes it reads.
  std::string ShownCode(const std::string& code) const {
    // The encoding is taken from the parameter each time, so a change of keypad decoding changes
    // how codes already in the slots are shown and looked up.
    const uint8_t encode = static_cast<uint8_t>(GetChildSmall(*reader_, kReaderKeyEncode));
    // Positions past the end of the code read as 0, so a code shorter than six bytes can be
    // decoded without reading beyond it.
    const auto byte = [&](size_t i) { return i < code.size() ? static_cast<uint8_t>(code[i]) : 0u; };
    // The last of the six bytes is the low one. With byte 4 = 1 and byte 5 = 2 the value is 2 +
    // 256 = 258, shown as "00258"; the five digits hold the 16-bit maximum, 65535.
    if (encode == keyreader::kEncode16) return IntToZeroFilled(byte(5) | (byte(4) << 8), 5);
    // Adds byte 3 as the high byte: bytes 3 to 5 of 1, 0, 2 give 65536 + 2 = 65538, shown as
    // "00065538". Eight digits hold the 24-bit maximum, 16777215.
    if (encode == keyreader::kEncode24) return IntToZeroFilled(byte(5) | (byte(4) << 8) | (byte(3) << 16), 8);
    // Without keypad decoding the whole code is shown in hexadecimal, cut to kValueMax characters.
    return keyreader::HexOfBytes(code).substr(0, keyreader::kValueMax);
  }
  TNodRessEBKeyReader* reader_;
  bool editable_;
};

// A selector row over a small child among its choices (value, caption); read-only, the current caption.
void WriteReaderChoiceRow(THTMLBuffer& page, const std::string& label, TNod* node,
                          const std::vector<std::pair<int, std::string>>& choices, bool editable) {
  // A missing child leaves out the whole row, so callers can pass ChildById results unchecked.
  if (node == nullptr) return;
  const int current = GetAsSmall(*node);
  page.BeginLabelRow(label);
  if (editable) {
    // Builds one string of value=caption entries parted by "|", with "#" before the current one.
    // With values 1 to 3 and a current value of 2 it reads "1=A|#2=B|3=C". A value outside the
    // choices leaves no entry marked.
    std::string list;
    for (const auto& [value, caption] : choices)
      list += std::string(list.empty() ? "" : "|") + (value == current ? "#" : "") + IntToStr(value) + "=" +
              caption;
    page.WriteNodeChoiceSelect(list, 0, node);
  } else {
    for (const auto& [value, caption] : choices)
      if (value == current) page.WriteEscaped(caption);
  }
  page.EndLabelRow();
}

// The door pulses: "Flip/Flop", then "1/2 Second", "1 Second", "2 Seconds" .. "6 Seconds".
std::vector<std::pair<int, std::string>> DoorTempoChoices() {
  std::vector<std::pair<int, std::string>> choices = {{0, GetText(kTextReaderFlipFlop)}};
  static constexpr const char* kLengths[] = {"1/2 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 "};
  // The stored value is a position in the list, not a number of seconds: 1 is half a second, 2 is
  // one second and 7 is six seconds. The first two take the singular word. The loop bound and
  // kLengths must grow together.
  for (int i = 1; i <= 7; ++i)
    choices.emplace_back(i, kLengths[i - 1] + GetText(i <= 2 ? kTextReaderSecond : kTextReaderSeconds));
  return choices;
}

}  // namespace

// The inherited tabs come first and are all that a user below level 3 gets. The status format tab
// is left out for an ISO2 two-block reader, and the duplicates tab appears only while the key box
// holds duplicates.
void TNodRessEBKeyReader::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextReaderParameters, this, kReaderTabParameters, "", 0);
  if (format_ != keyreader::kFormatIso2TwoBlocks)
    page.WriteTabById(kTextReaderStatusFormat, this, kReaderTabStatusFormat, "", 0);
  page.WriteTabById(kTextReaderNewKeys, this, kReaderTabNew, "", 0);
  page.WriteTabById(kTextReaderFallbackKeys, this, kReaderTabFallback, "", 0);
  TNodEKeyFolder* keys = KeyBoxNode();
  if (keys != nullptr && keys->Box() != nullptr && keys->Box()->DuplicatesPresent())
    page.WriteTabById(kTextReaderDuplicateKeys, this, kReaderTabDuplicates, "", 0);
}

void TNodRessEBKeyReader::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Drawing a page outside the three fallback services sets the learning deadline to 0, so
  // learning does not outlast the user's stay on that tab. The range test needs the codes 45, 46
  // and 47 to stay consecutive: service 13 clears the deadline, 45 keeps it.
  if (service < kReaderTabFallback || service > kReaderDeleteAllFallback) fallback_learning_until_ = 0;
  const bool editable = PageMayInstall(page);
  switch (service) {
    case kRessServiceState:
      page.BeginTableRightColWide();
      page.WriteLabelNoteRow(GetText(kTextReaderStatus), status_);
      page.WriteHrRow();
      page.EndTable();
      return;
    case kReaderTabParameters:
      // The level is tested again here, and in the other reader tabs, because a body is chosen by
      // service number whether or not its tab was offered. Below level 3 the body stays empty.
      if (page.UserLevel >= 3) WriteParameters(page, editable);
      return;
    case kReaderTabStatusFormat:
      if (page.UserLevel >= 3) WriteStatusFormat(page, editable);
      return;
    case kReaderTabEnabled:
    case kReaderTabDisabled:
    case kReaderTabNew:
    case kReaderTabObsolete:
    case kReaderTabDuplicates:
    case kReaderTabInZone:
      if (page.UserLevel >= 3) WriteKeyGrid(page, service);
      return;
    case kReaderTabFallback:
      if (page.UserLevel >= 3) WriteFallbackGrid(page);
      return;
    default:
      TNodRess::WritePageBody(page, service);
  }
}

void TNodRessEBKeyReader::WriteParameters(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  // The reader's format, with the keypad decoding beside it (an ISO2 2-block reader has no keypad).
  const std::string reader = GetText(kTextReaderReader) + " " + keyreader::ReaderFormatName(format_);
  if (format_ != keyreader::kFormatIso2TwoBlocks) {
    const std::string keyboard = GetText(kTextReaderKeyboard);
    WriteReaderChoiceRow(page, reader, ChildById(kReaderKeyEncode),
                         {{keyreader::kEncodeNone, "---"},
                          {keyreader::kEncode16, keyboard + " (0-65535)"},
                          {keyreader::kEncode24, keyboard + " (0-16777215)"}},
                         editable);
  } else {
    page.WriteLabelNoteRow(reader, "");
  }
  WriteChildInputRow(page, *this, kTextReaderPINActif, kReaderPINActif, editable);
  // The zone mode and the waiting time appear only while the confirmation code is active.
  if (pin_actif_) {
    WriteReaderChoiceRow(page, GetText(kTextReaderZoneMode), ChildById(kReaderZoneMode),
                         {{1, GetText(kTextReaderZoneOut)},
                          {2, GetText(kTextReaderZoneIn)},
                          {3, GetText(kTextReaderZoneBoth)}},
                         editable);
    WriteChildInputRow(page, *this, kTextReaderTempoWaitPIN, kReaderTempoWaitPIN, editable);
  }
  // Captures the page and the editable flag to write the same pair for output, passing and area: a
  // subtitle, then the authorized groups. The subtitle comes first in the arguments and the label
  // last; both are text ids, so swapping them would still compile.
  const auto group_row = [&](uint32_t subtitle, int32_t id, uint32_t label) {
    page.WriteSubtitleRowById(subtitle);
    WriteAttribSetRow(GroupFolder(), dynamic_cast<TNodPropAttribSet*>(ChildById(id)), editable, this,
                      kTextReaderAuthorizedGroups, label);
  };
  group_row(kTextReaderOutputManagement, kReaderCmdGroup, kTextReaderOutputGroups);
  group_row(kTextReaderPassingManagement, kReaderDoorGroup, kTextReaderPassingGroups);
  if (door_on_) WriteDoorRows(page, editable);
  group_row(kTextReaderAreaManagement, kReaderZoneGroup, kTextReaderAreaGroups);
  page.EndTable();
}

// Writes rows only; the table is opened and closed by WriteParameters. Which rows appear depends
// on the current door settings, so changing the door kind or the confirmation changes the set of
// rows at the next drawing.
void TNodRessEBKeyReader::WriteDoorRows(THTMLBuffer& page, bool editable) {
  WriteReaderChoiceRow(page, GetText(kTextReaderDoorKind), ChildById(kReaderDoorKind),
                       {{kDoorStandard, GetText(kTextReaderDoorStandard)},
                        {kDoorEntry, GetText(kTextReaderDoorEntry)},
                        {kDoorExit, GetText(kTextReaderDoorExit)}},
                       editable);
  if (door_kind_ != kDoorStandard)
    WriteChildInputRow(page, *this, kTextReaderDoorConf, kReaderDoorConf, editable);
  if (door_kind_ == kDoorExit)
    WriteChildInputRow(page, *this, kTextReaderExitFree, kReaderExitFree, editable);
  // The free input and output need a module firmware above 99.
  const auto* site = dynamic_cast<const TNodRessHalvoBusSite*>(Parent());
  // The row is hidden while passage confirmation is on, and also when the parent is not a HalvoBus
  // site, since the version cannot be read then. Version 99 hides it, 100 shows it.
  if (!door_conf_ && site != nullptr && site->Descriptor()[halvobus::kDescVersion] > 99)
    WriteChildInputRow(page, *this, kTextReaderDOFree, kReaderDOFree, editable);
  const auto rest_state = [&] {
    if (TNod* not_do = ChildById(kReaderDoorNotDO)) {
      page.BeginLabelRow(GetText(kTextReaderDoorNotDO));
      WriteOpenCloseSelector(page, *not_do, false, editable);
      page.EndLabelRow();
    }
  };
  // The door output: its pulse length and, with one, its rest state; or the time to confirm the passage.
  const auto output_block = [&] {
    WriteReaderChoiceRow(page, GetText(kTextReaderDoorTempo), ChildById(kReaderDoorTempo), DoorTempoChoices(),
                         editable);
    // Value 0 is the flip-flop choice, which has no pulse and so no rest state to set.
    if (door_tempo_ != 0) rest_state();
  };
  const auto confirmation_block = [&] {
    WriteChildInputRow(page, *this, kTextReaderConfTL, kReaderConfTL, editable);
    rest_state();
  };
  if (door_kind_ == kDoorStandard)
    WriteChildInputRow(page, *this, kTextReaderDoorDI, kReaderDoorDI, editable);
  if (door_kind_ == kDoorEntry) WriteChildInputRow(page, *this, kTextReaderDoorTL, kReaderDoorTL, editable);
  // A standard door takes the output block even if door_conf_ is still set from an earlier door
  // kind. An entry door with confirmation gets the DoorTL row, then the confirmation time and the
  // rest state; without confirmation it gets DoorTL, then the pulse length.
  if (door_kind_ != kDoorStandard && door_conf_)
    confirmation_block();
  else
    output_block();
}

void TNodRessEBKeyReader::WriteStatusFormat(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextReaderStatusFormat);
  // The templates are long texts: wide inputs.
  for (const auto& [label, id] : {std::pair{kTextReaderForAllowed, kReaderKeyStrAck},
                                  std::pair{kTextReaderForRefused, kReaderKeyStrNak}}) {
    TNod* child = ChildById(id);
    if (child == nullptr) continue;
    page.BeginLabelRow(GetText(label));
    if (editable)
      page.WriteNodeTextInput(100, false, child, "", "", false, "");
    else
      page.WriteEscaped(GetAsText(*child));
    page.EndLabelRow();
  }
  page.WriteSubtitleRowById(kTextReaderKeyTags);
  page.WriteLabelNoteRow("^1", "ID");
  page.WriteLabelNoteRow("^2", "Legend");
  // The ^3 tag is listed only for entry and exit doors, the kinds that have a side to pass to.
  if (door_kind_ != kDoorStandard) page.WriteLabelNoteRow("^3", "Indicateur APB");
  page.WriteLabelNoteRow("^4", "Utilisation counter");
  page.WriteLabelNoteRow("^5", "Code");
  page.WriteSubtitleRowById(kTextReaderReaderTags);
  page.WriteLabelNoteRow("^6", "Reading counter");
  page.WriteLabelNoteRow("^7", "Validation counter");
  page.EndTable();
}

void TNodRessEBKeyReader::WriteKeyGrid(THTMLBuffer& page, int32_t service) {
  TKeyGridOptions o;
  // Enabled keys are the starting filter, replaced for the disabled, new and obsolete tabs. The
  // duplicates and in-zone tabs keep the enabled filter and add their own flag.
  o.StatusFilter = kKeyEnabled;
  if (service == kReaderTabDisabled) o.StatusFilter = kKeyDisabled;
  if (service == kReaderTabNew) o.StatusFilter = kKeyNew;
  if (service == kReaderTabObsolete) o.StatusFilter = kKeyObsolete;
  o.DuplicatesOnly = service == kReaderTabDuplicates;
  o.ZonePresence = service == kReaderTabInZone;
  o.DeleteColumn = o.StateColumn = o.ValidationColumns = true;
  o.CodeColumn = page.UserLevel >= 3;
  o.PlainHeaders = true;
  o.RowsPerPage = kReaderGridRows;
  auto* grid = new THTMLGridEKeyBox(this, o);  // owned by the page
  // The posted filter is read before Prepare so that the list is built with what the user has just
  // entered.
  grid->ReadPostedFilter();
  grid->Prepare();
  grid->Render();
}

void TNodRessEBKeyReader::WriteFallbackGrid(THTMLBuffer& page) {
  // Without a connection to the module the slots can still be viewed, but the delete cells stay
  // empty.
  auto* grid = new THTMLGridEKeyLocalBox(this, PageMayInstall(page) && site_connected_);  // owned by the page
  grid->Prepare();
  grid->Render();
}

void TNodRessEBKeyReader::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (page.UserLevel < 3) return;
  if (service == kReaderTabNew) {
    TNodEKeyFolder* keys = KeyBoxNode();
    // Self-learning adds keys to the box, so its button needs a key box that exists and is not
    // locked. The caption names what the next press will do.
    if (keys != nullptr && !keys->Locked())
      page.AddHeaderSubmitButton(kPicRefresh,
                                 GetText(SelfLearning() ? kTextReaderStopLearning : kTextReaderStartLearning),
                                 kReaderActionSelfLearning);
    return;
  }
  if (service != kReaderTabFallback || !site_connected_) return;
  // The reading button is withheld during learning and while changes wait to go to the module; the
  // learning button below has no such condition.
  if (!FallbackLearning() && !fallback_.ChangesPending)
    page.AddHeaderSubmitButton(
        kPicRefresh,
        GetText(fallback_.ReadingOn ? kTextReaderStopFallbackReading : kTextReaderStartFallbackReading),
        kReaderActionFallbackReading);
  page.AddHeaderSubmitButton(
      kPicRefresh,
      GetText(FallbackLearning() ? kTextReaderStopFallbackLearning : kTextReaderStartFallbackLearning),
      kReaderActionFallbackLearning);
}

bool TNodRessEBKeyReader::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  // Each button is a toggle: the new state is the opposite of the one found when the post arrives,
  // not the one shown on the page. A user without the rights falls through to the inherited
  // handling, as does any other field.
  if (page.UserLevel >= 3 && PageMayInstall(page)) {
    if (service == kReaderTabNew && name == page.ButtonName(kReaderActionSelfLearning)) {
      StartSelfLearning(!SelfLearning());
      return true;
    }
    if (service == kReaderTabFallback && name == page.ButtonName(kReaderActionFallbackReading)) {
      fallback_.ReadingOn = !fallback_.ReadingOn;
      return true;
    }
    if (service == kReaderTabFallback && name == page.ButtonName(kReaderActionFallbackLearning)) {
      StartFallbackLearning(!FallbackLearning());
      return true;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

bool TNodRessEBKeyReader::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kReaderDeleteFallback && service != kReaderDeleteAllFallback)
    return TNodRess::HandlePageAction(page, service);
  // Deletes go by the confirmed POST of their cell, for a user who may change the reader's settings.
  if (page.UserLevel >= 3 && page.WritePermission && PageMayInstall(page) && RequestMayAct()) {
    if (service == kReaderDeleteFallback)
      fallback_.DeleteSlot(page.GetParamInt("ID"));
    else
      fallback_.DeleteAll();
  }
  // The redirect and the true result also apply when the delete was refused, so the user lands
  // back on the fallback tab in either case. Redirecting after the POST means that reloading that
  // tab does not send the delete again.
  page.RedirectToNode(this, kReaderTabFallback, "");
  return true;
}
