// The key box pages: a frame set of the key lists and a side page of trees, the lists of keys by status,
// the page of one key, the administration page (import, export, bulk deletions, reader preferences) and
// the upload form.
//
// Rights are checked here, whatever the page offered: every action and every field edit needs level 2,
// and those whose controls a locked box hides (LockKeyBox: the box is managed centrally) are refused while
// it is locked. Deletes reach the server only as a POST behind a confirmation. A confirmation code (PIN)
// never goes to the browser: its field starts blank, a blank field keeps it and a check box clears it;
// the downloads leave it out.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/frame_columns.h"
#include "kit/grid.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "kit/tree.h"
#include "nodes/paths.h"
#include "services/access/key_folder.h"
#include "services/access/key_pages.h"
#include "services/access/key_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_grids.h"

namespace {

constexpr int32_t kPicKeyBoxPage = 4201;
constexpr int32_t kPicKeyEdit = kPicParameters;
constexpr int32_t kPicKeyDelete = kPicDelete;
constexpr int32_t kPicKeyDuplicate = kPicCommand;
constexpr int32_t kKeyRowsPerPage = 20;
constexpr int16_t kSideWidth = -100;
constexpr int16_t kSideHeight = -100;
}  // namespace

int32_t KeyStatusPicture(uint8_t status) {
  switch (status) {
    case kKeyEnabled:
      return kPicEnable;
    case kKeyNew:
      return kPicAdd;
    case kKeyObsolete:
      return kPicDelete;
    // Disabled keys get this picture, and so does a status outside the known ones.
    default:
      return kPicCancel;
  }
}

namespace {

std::string IdParam(int64_t id) {
  // The closing & lets callers append further parameters directly, as WriteItemCells does with the
  // back parameter.
  return "ID=" + std::to_string(id) + "&";
}

// What one request of the key box pages knows.
struct TKeyRequest {
  // These references come from the WritePage call that builds the request, so a TKeyRequest must
  // not be kept beyond it.
  THTMLBuffer& P;
  TNodEKeyFolder& Node;
  TEKeyBox& Box;
  bool Level2 = false;
  bool Level3 = false;
  bool Locked = false;
  // Set when the key lists may look different; WriteHeader then reloads the side page.
  bool Changed = false;
  int32_t Id = 0;
  // Starts as the requested page, but the steps may change it, for example to the key page after a
  // new key. Later steps go by this value, not by the page's own code.
  int32_t Code = 0;
  // Looks the key up on each call, so a changed Id or a deleted key takes effect at once. Don't
  // keep the pointer across a deletion.
  TEKeyRec* Key() const { return Box.GetKey(Id); }
  // Actions whose controls a locked box hides.
  bool MayEdit() const { return Level2 && !Locked; }
};

}  // namespace

// ---- the key grid

THTMLGridEKeyBox::THTMLGridEKeyBox(TNod* node, const TKeyGridOptions& options)
    : THTMLGrid(node, nullptr, options.RowsPerPage, options.PlainHeaders, -kKeyColLabel, 0),
      Options(options) {
  TNodEKeyFolder* keys = KeyBoxNode();
  // The grid narrows the options itself: callers may ask for the state and delete columns from
  // level 2, but they appear from level 3 only.
  if (!UserLevelAtLeast(3)) Options.StateColumn = Options.DeleteColumn = false;
  NumberWidth = keys != nullptr && keys->Box() != nullptr ? DigitCount(keys->Box()->Capacity()) : 1;
  GroupFilterEnabled = false;
  ShowSearchBar = true;
  // Names the columns the search covers. It has to agree with the three texts that FillItems
  // compares with the filter.
  SearchColumnsText =
      GetText(kTextKeyFileCode) + ", " + GetText(kTextKeyFileLabel) + ", " + GetText(kTextKeyKind);
  if (keys == nullptr) return;
  // WriteItemCells writes its cells in this order and under the same options. A column added,
  // moved or made conditional here needs the same change there, or the cells slip under the wrong
  // headings.
  AddColumn(-3, kAlignCenter, GetText(kTextKeyId), true, false, kKeyColNumber);
  if (Options.LinkNode != nullptr) AddColumn(30, kAlignCenter, "", false, false, kKeyColEdit);
  if (Options.CodeColumn) AddColumn(-1, kAlignLeft, GetText(kTextKeyFileCode), true, false, kKeyColCode);
  AddColumn(-10, kAlignLeft, GetText(kTextKeyFileLabel), true, false, kKeyColLabel);
  AddColumn(-1, kAlignLeft, GetText(kTextKeyKind), true, false, kKeyColKind);
  // In a grid for one zone the column would repeat the same label in every row, so it is left out.
  if (Options.ZoneFilter == nullptr)
    AddColumn(-10, kAlignLeft, GetText(Options.ZonePresence ? kTextKeyZonePresence : kTextKeyLastZone), true,
              false, kKeyColZone);
  if (Options.ValidationColumns) {
    AddColumn(-10, kAlignLeft, GetText(kTextKeyLastUse), true, false, kKeyColLastUse);
    AddColumn(-10, kAlignRight, GetText(kTextKeyUseCount), true, false, kKeyColUses);
  }
  if (Options.StateColumn) AddColumn(-10, kAlignCenter, GetText(kTextKeyState), false, false, kKeyColState);
  if (Options.DeleteColumn) AddColumn(-1, kAlignCenter, "", false, false, kKeyColDelete);
}

namespace {

// A grid item carries just the slot number, so the record is looked up again for each comparison
// and each row.
TEKeyRec* GridKey(TObjQueue* item) {
  TNodEKeyFolder* keys = KeyBoxNode();
  return keys != nullptr && keys->Box() != nullptr ? keys->Box()->Slot(GridItemNumber(item)) : nullptr;
}

// Empty when the serial number leads to no zone; sorting by zone uses the same text, so these keys
// compare as equal.
std::string ZoneLabel(const TEKeyRec& key) {
  TNodEKeyFolder* keys = KeyBoxNode();
  TNodAttribZone* zone = keys != nullptr ? keys->FindZone(key.ZoneSerial) : nullptr;
  return zone != nullptr ? zone->GetLabel() : std::string();
}

bool SignificantKind(uint8_t kind) {
  return kind == kKeyKindWiegand || kind == kKeyKindAssaAbloy;
}

// The code is first cut to its significant part and then converted for display. Search and cell
// both use this function, so a user can find a key by the code shown; the search leaves out the
// marker.
std::string ShownCode(TNodEKeyFolder& keys, const TEKeyRec& key, bool marker) {
  return keys.CodeToDisplay(keys.Box()->SignificantCode(key.Code.View(), SignificantKind(key.KeyKind)),
                            marker);
}

}  // namespace

void THTMLGridEKeyBox::FillItems() {
  TNodEKeyFolder* keys = KeyBoxNode();
  if (keys == nullptr || keys->Box() == nullptr) return;
  TEKeyBox& box = *keys->Box();
  const std::string filter = SearchText();
  const uint32_t zone_filter =
      Options.ZoneFilter != nullptr ? static_cast<uint32_t>(Options.ZoneFilter->Serial()) : 0;
  // Slot numbers start at 1, and Highest is included.
  for (uint32_t n = 1; n <= box.Highest(); ++n) {
    TEKeyRec* key = box.GetKey(n);  // zone stays that have ended end here
    if (key == nullptr) continue;
    if (Options.StatusFilter != 0 && key->KeyStatus != Options.StatusFilter) continue;
    if (Options.DuplicatesOnly && key->Duplicate == 0) continue;
    // Drops keys that are in no zone, and also those whose zone has since been removed.
    if (Options.ZonePresence && keys->FindZone(key->ZoneSerial) == nullptr) continue;
    if (zone_filter != 0 && key->ZoneSerial != zone_filter) continue;
    // A key stays when the text occurs in one of the three, its code as displayed, its label or
    // the name of its kind.
    if (!filter.empty() && !ContainsText(filter, ShownCode(*keys, *key, false)) &&
        !ContainsText(filter, key->Label.View()) && !ContainsText(filter, KeyKindName(key->KeyKind)))
      continue;
    AddItem(GridNumberItem(static_cast<int32_t>(n)));
  }
}

int THTMLGridEKeyBox::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  const TEKeyRec* x = GridKey(a);
  const TEKeyRec* y = GridKey(b);
  TNodEKeyFolder* keys = KeyBoxNode();
  if (x == nullptr || y == nullptr || keys == nullptr) return 0;
  switch (column_id) {
    case kKeyColNumber:
      return CompareInt(static_cast<int32_t>(x->Number), static_cast<int32_t>(y->Number));
    case kKeyColCode:
      return CompareTextLocale(keys->Box()->SignificantCode(x->Code.View(), x->KeyKind == kKeyKindWiegand),
                               keys->Box()->SignificantCode(y->Code.View(), y->KeyKind == kKeyKindWiegand));
    case kKeyColLabel:
      return CompareTextLocale(x->Label.View(), y->Label.View());
    case kKeyColZone:
      return CompareTextLocale(ZoneLabel(*x), ZoneLabel(*y));
    case kKeyColLastUse:
      return CompareInt(x->LastUseTime, y->LastUseTime);
    case kKeyColUses:
      return CompareInt(static_cast<int32_t>(x->KeyUseCount), static_cast<int32_t>(y->KeyUseCount));
    case kKeyColKind:
      return CompareInt(x->KeyKind, y->KeyKind);
    default:
      return 0;
  }
}

void THTMLGridEKeyBox::WriteItemCells(TObjQueue* item, int32_t, bool) {
  TNodEKeyFolder* keys = KeyBoxNode();
  TEKeyRec* key = GridKey(item);
  if (keys == nullptr || key == nullptr) return;
  THTMLBuffer& p = *PageBuffer();
  // The toggle and delete links carry the current page as the way back, which ApplyKeyLink uses
  // for its redirect. It reads PageCode, so the header must have set that before the rows are
  // rendered.
  const std::string back = AppendBackParam(p.CurrentNode, p.PageCode);
  const std::string params = IdParam(key->Number) + back;
  BeginStyledRow();
  p.WriteAlignedTextCell(IntToStrPad(static_cast<int32_t>(key->Number), NumberWidth), kAlignCenter, true);
  if (Options.LinkNode != nullptr)
    p.WriteToolLinkCell(Options.LinkNode, Options.LinkCode, IdParam(key->Number), kPicKeyEdit, 0, "");
  if (Options.CodeColumn) p.WriteTextCell("[" + ShownCode(*keys, *key, true) + "]", true);
  p.WriteTextCell(key->Label.View(), true);
  p.WriteTextCell(KeyKindName(key->KeyKind), true);
  if (Options.ZoneFilter == nullptr) p.WriteTextCell(ZoneLabel(*key), true);
  if (Options.ValidationColumns) {
    // A time of 0 means that no use is recorded and gives an empty cell, not a date.
    p.WriteTextCell(key->LastUseTime != 0 ? FormatSecs(UtcToLocal(key->LastUseTime), kKeyDateTimeFormat) : "",
                    true);
    p.WriteAlignedTextCell(UIntToStr(key->KeyUseCount), kAlignRight, true);
  }
  if (Options.StateColumn) {
    // An obsolete key gets the bare picture, because the toggle page does nothing for that status.
    if (key->KeyStatus != kKeyObsolete && UserLevelAtLeast(3))
      p.WriteToolLinkCell(keys, kKeyPageToggle, params, KeyStatusPicture(key->KeyStatus), 0, "");
    else
      p.WriteAlignedImageCell(KeyStatusPicture(key->KeyStatus), 0, kAlignCenter);
  }
  if (Options.DeleteColumn) {
    const std::string title = GetText(kTextKeyDelete) + ": " + key->Label.Str();
    WriteConfirmPostCell(p, keys, kKeyPageDelete, params, kPicKeyDelete, title,
                         ActionQuestion(kTextWouldYouDelete, key->Label.View()));
  }
  p.Write("</tr>");
}

namespace {

// ---- posted actions and field edits

void ApplyStatusField(TKeyRequest& r, TEKeyRec& key, std::string_view value) {
  const int32_t v = StrToInt(value);
  // The extra option of the status list: it resets the use count and must be caught before the
  // clamp, which would turn it into a real status.
  if (v == -1) {
    ResetKeyUseCount(key);
    return;
  }
  const auto s = static_cast<uint8_t>(std::clamp<int32_t>(v, kKeyNew, kKeyObsolete));
  // With a limit of 5 and a count of 5, enabling is ignored until the limit is raised or the count
  // reset. A limit of 0 never blocks.
  const bool limited = key.KeyUseLimit != 0 && key.KeyUseCount >= key.KeyUseLimit;
  if (s == key.KeyStatus || (s == kKeyEnabled && limited)) return;
  key.KeyStatus = s;
  r.Changed = true;
}

void ApplyTextFields(TKeyRequest& r, TEKeyRec& key, int field, std::string_view value) {
  switch (field) {
    case kKeyFieldLabel:
      // Compared after cutting to the stored length; otherwise a longer text would count as a
      // change on each post, even when the stored label stays the same.
      if (!r.Locked && CutText(value, kKeyTextMax) != key.Label.View()) {
        key.Label.Set(value);
        r.Changed = true;
      }
      break;
    case kKeyFieldCode: {
      // A blank code is refused: a key without code could not be found nor stored.
      const std::string code = SanitizeKeyCode(r.Node.CodeFromDisplay(value));
      if (r.Locked || code.empty() || SameText(code, key.Code.View())) break;
      key.Code.Set(code);
      r.Changed = true;
      // Has to follow the new code, since the duplicate marks depend on it.
      r.Box.CheckDuplicates();
      break;
    }
    case kKeyFieldPIN:
      if (!value.empty() && CutText(value, kKeyTextMax) != key.KeyPIN.View()) {
        key.KeyPIN.Set(value);
        r.Changed = true;
      }
      break;
    case kKeyFieldClearPIN:
      if (StrToBool(value) && !key.KeyPIN.Empty()) {
        key.KeyPIN.Set("");
        r.Changed = true;
      }
      break;
    default:
      break;
  }
}

// The typed date is local time and the key keeps UTC, so it is converted here; a blank field
// becomes 0, no date.
int32_t TypedDate(std::string_view value) {
  return value.empty() ? 0 : LocalToUtc(ParseDateTime(value, kKeyDateTimeFormat));
}

void ApplyKeyField(TKeyRequest& r, int field, std::string_view value) {
  TEKeyRec* key = r.Key();
  // Key fields count only when posted from the key page. A post to another page may also carry an
  // ID, and that key must not change.
  if (key == nullptr || r.Code != kKeyPageKey) return;
  switch (field) {
    case kKeyFieldStatus:
      ApplyStatusField(r, *key, value);
      break;
    case kKeyFieldBirth:
      if (!r.Locked) key->GMTBirthTime = TypedDate(value);
      break;
    case kKeyFieldDead:
      if (r.Locked) break;
      key->GMTDeadTime = TypedDate(value);
      if (key->GMTBirthTime != 0 && key->GMTDeadTime < key->GMTBirthTime)
        key->GMTDeadTime = key->GMTBirthTime;
      break;
    case kKeyFieldUseLimit:
      if (!r.Locked) key->KeyUseLimit = ParseUInt(value);
      break;
    case kKeyFieldKind: {
      // A number outside the known kinds is pulled to the nearest one, so no undefined kind number
      // reaches the key.
      const auto kind =
          static_cast<uint8_t>(std::clamp<int32_t>(StrToInt(value), kKeyKindUndefined, kKeyKindAssaAbloy));
      if (kind == key->KeyKind) break;
      key->KeyKind = kind;
      r.Changed = true;
      r.Box.CheckDuplicates();
      break;
    }
    default:
      if (field >= kKeyFieldApplicFirst && field < kKeyFieldApplicFirst + 5) {
        if (r.Locked) break;
        // Undoes the numbering of the check boxes: field kKeyFieldApplicFirst + 2 gives mask 4.
        const auto bit = static_cast<uint8_t>(1u << (field - kKeyFieldApplicFirst));
        key->KeyApplic = StrToBool(value) ? (key->KeyApplic | bit) : (key->KeyApplic & ~bit);
        // Deletion drops all other bits, whichever box was posted last. This matches
        // WriteApplicationSection, which hides the other boxes while deletion is set.
        if (key->KeyApplic & kKeyApplicDeletion) key->KeyApplic = kKeyApplicDeletion;
      } else {
        ApplyTextFields(r, *key, field, value);
      }
      break;
  }
}

// Action 4: the key leaves its zone for the nearest zone above it (none when there is none or the zone has
// gone).
void LeaveForEnclosingZone(TKeyRequest& r) {
  TEKeyRec* key = r.Key();
  if (key == nullptr) return;
  uint32_t outer = 0;
  // The search starts at the parent, so the zone itself is not found again, and stops at the first
  // zone on the way up. Nodes of other classes in between are passed over.
  if (TNodAttribZone* zone = r.Node.FindZone(key->ZoneSerial))
    for (TNod* n = zone->Parent(); n != nullptr; n = n->Parent())
      if (n->IsOfClass(ClassTNodAttribZone)) {
        outer = static_cast<uint32_t>(n->Serial());
        break;
      }
  r.Node.SetKeyZone(key, outer, kPassagePBCancel, 0);
  // Cleared after the move, so that no deadline from the zone just left remains on the key.
  key->ZoneDeadline = 0;
}

void SendKeyFile(TKeyRequest& r, bool zone_only, bool csv) {
  // The file is built completely before the page is cleared and becomes the download.
  TBuffer file;
  r.Box.WriteKeyFile(zone_only, &file, csv, false);
  r.P.Clear(true);
  r.P.Write(file.View());
  r.P.SetDownload(kContentText, GetText(kTextKeyBox), true, csv ? "csv" : "txt");
}

// Answers false when the request ended (a download).
bool ApplyAction(TKeyRequest& r, int code, std::string_view value) {
  switch (code) {
    case kKeyActionApplyDefaultKind:
      r.Box.ApplyDefaultKind();
      break;
    case kKeyActionDeleteObsolete:
      // The call stands on the left of the || on purpose of evaluation: the other way round, an
      // earlier change in the same request would skip the deletion.
      if (!r.Locked && RequestMayAct()) r.Changed = r.Box.DeleteObsolete() || r.Changed;
      break;
    case kKeyActionClear:
      if (!r.Locked && RequestMayAct()) {
        r.Box.Clear();
        r.Changed = true;
      }
      break;
    case kKeyActionLeaveZone:
      LeaveForEnclosingZone(r);
      break;
    case kActionField:
      if (r.P.PostedPageCode != kKeyFieldGroup) break;
      // The default kind belongs to the box and is taken only from the administration page; the
      // other fields go to ApplyKeyField, which checks for the key page itself.
      if (r.Code == kKeyPageAdministration && r.P.PostedIndex == kKeyFieldDefaultKind)
        r.Box.SetDefaultKind(
            static_cast<uint8_t>(std::clamp<int32_t>(StrToInt(value), kKeyKindWiegand, kKeyKindAssaAbloy)));
      else
        ApplyKeyField(r, r.P.PostedIndex, value);
      break;
    case kKeyActionUnselect:
      if (r.Code == kKeyPageObsolete && RequestMayAct() && r.Box.DeleteKey(r.Id)) r.Changed = true;
      break;
    case kKeyActionExportTxt:
    case kKeyActionExportCsv:
    case kKeyActionExportZoneTxt:
    case kKeyActionExportZoneCsv:
      // The comparison works because both zone exports are numbered after both exports of all
      // keys. New export codes must keep that order or be tested by name.
      SendKeyFile(r, code >= kKeyActionExportZoneTxt,
                  code == kKeyActionExportCsv || code == kKeyActionExportZoneCsv);
      return false;
    default:
      break;
  }
  return true;
}

// Action 13: a new key (or the one whose code is still "?"); answers true when it was made.
bool AddNewKey(TKeyRequest& r) {
  TEKeyRec* key = r.Box.FindOrAddKey("?", kKeyKindUndefined);
  if (key == nullptr) return false;
  // Also applies when a key with the code "?" was already there: it becomes new again and gets its
  // label afresh.
  key->KeyStatus = kKeyNew;
  key->Label.Set(GetText(kTextKeyWord) + " " + std::to_string(key->Number));
  // Id and Code are moved to the new key, so the same request goes on to show its page for
  // editing.
  r.Id = static_cast<int32_t>(key->Number);
  r.Code = kKeyPageKey;
  r.Changed = true;
  return true;
}

// Answers false when the request ended.
bool ApplyPostedActions(TKeyRequest& r) {
  if (!r.P.BeginPostedActions()) return true;
  std::string value;
  int code = 0;
  while (r.P.NextPostedAction(value, code)) {
    if (!r.Level2) continue;  // the path fields were stored as the kit allows; no action is taken
    if (code == kActionAdd) {
      // Stops at the new key: r.Id now points to it, and fields posted after the button belong to
      // the key shown before and would be written into the new one.
      if (r.MayEdit() && AddNewKey(r)) break;
      continue;
    }
    if (!ApplyAction(r, code, value)) return false;
  }
  return true;
}

// Pages 11 to 14: a change of one key, then back to the page the link came from. Without the right or
// without the key nothing changes and the Enabled list shows (answers false).
bool ApplyKeyLink(TKeyRequest& r) {
  TEKeyRec* key = r.Key();
  const int32_t group = r.P.GetParamInt("GROUPID");
  if (!r.Level2 || key == nullptr) {
    r.Code = kKeyPageEnabled;
    return false;
  }
  {
    switch (r.Code) {
      case kKeyPageToggle:
        // New and disabled keys become enabled, enabled ones disabled; an obsolete key matches
        // neither branch and stays as it is.
        if (key->KeyStatus == kKeyNew || key->KeyStatus == kKeyDisabled)
          key->KeyStatus = kKeyEnabled;
        else if (key->KeyStatus == kKeyEnabled)
          key->KeyStatus = kKeyDisabled;
        break;
      case kKeyPageDelete:
        // After the deletion the ID is set to 0, so the redirect below does not name a key that is
        // gone.
        if (!r.Locked && RequestMayAct() && r.Box.DeleteKey(r.Id)) r.Id = 0;
        break;
      case kKeyPageGroupAdd:
      case kKeyPageGroupRemove:
        // The group comes from the address and is checked against the size of the set before a bit
        // is touched. One call serves both pages, its last argument telling adding from removing.
        if (!r.Locked && group >= 0 && group < kAttribMax)
          AttribSetInclude(key->Groups, group, r.Code == kKeyPageGroupAdd);
        break;
      default:
        break;
    }
  }
  r.P.RemoveParam("GROUPID");
  r.P.SetParamInt("ID", r.Id);
  // Ends in a redirect instead of a page, so reloading the page that follows does not toggle the
  // key a second time.
  r.P.RedirectBack(&r.Node, kKeyPageKey, "");
  return true;
}

// ---- page header and tabs

std::string KeyBoxTitle(const TKeyRequest& r) {
  std::string title = GetText(kTextKeyBox) + " (" + std::to_string(r.Box.Count()) + "/" +
                      std::to_string(r.Box.Capacity()) + ")";
  if (r.Locked) title += " (" + GetText(kTextKeyLocked) + ")";
  return title;
}

std::string CountCaption(int32_t text_id, uint32_t count) {
  return GetText(text_id) + " (" + std::to_string(count) + ")";
}

void WriteTabs(TKeyRequest& r) {
  THTMLBuffer& p = r.P;
  // Every tab carries the current ID, so the selected key survives a look at the lists and its own
  // tab remains.
  const std::string id = IdParam(r.Id);
  p.BeginTabBar();
  p.WriteTab(CountCaption(kTextKeysEnabled, r.Box.CountEnabled()), &r.Node, kKeyPageEnabled, id, 0);
  p.WriteTab(CountCaption(kTextKeysDisabled, r.Box.CountDisabled()), &r.Node, kKeyPageDisabled, id, 0);
  p.WriteTab(CountCaption(kTextKeysNew, r.Box.CountNew()), &r.Node, kKeyPageNew, id, 0);
  p.WriteTab(CountCaption(kTextKeysObsolete, r.Box.CountObsolete()), &r.Node, kKeyPageObsolete, id, 0);
  p.WriteTab(CountCaption(kTextKeysInZone, r.Box.CountInZone()), &r.Node, kKeyPageInZone, id, 0);
  if (r.Box.DuplicatesPresent()) p.WriteTabById(kTextKeysDuplicate, &r.Node, kKeyPageDuplicates, id, 0);
  if (r.Level2) p.WriteTabById(kTextKeyAdministration, &r.Node, kKeyPageAdministration, id, 0);
  if (r.Id != 0) p.WriteTabById(kTextKeyWord, &r.Node, kKeyPageKey, id, 0);
  p.EndTabBar();
}

void WriteHeader(TKeyRequest& r) {
  THTMLBuffer& p = r.P;
  // Takes over a page changed on the way, such as a fallback to the enabled list. The rows build
  // their back links from it, so the header has to be written before the grid is rendered.
  p.PageCode = r.Code;
  uint64_t buttons = HeaderButtons({kActionRefresh});
  if (r.MayEdit()) buttons |= HeaderButtons({kActionAdd});
  if ((r.Code == kKeyPageAdministration || r.Code == kKeyPageKey) && r.Level2)
    buttons |= HeaderButtons({kActionEnable});
  if (r.Level2 && r.Code == kKeyPageObsolete)
    AddHeaderConfirmSubmitButton(p, kPicKeyDelete, GetText(kTextKeyUnselectAll),
                                 ActionQuestion(kTextWouldYouDelete, GetText(kTextKeyUnselectAll)),
                                 kKeyActionUnselect);
  p.SetParamInt("ID", r.Id);
  // The side page sits in a frame of its own and would go on showing the old tree. The frame name
  // must match the one given in WritePage.
  if (r.Changed)
    p.AddLoadScript(BuildNodeSrcReloadScript("FrEKeySlide", &r.Node, kKeyPageSide, IdParam(r.Id) + "Refr=&"));
  p.BeginHeaderForm(KeyBoxTitle(r), kPicKeyBoxPage, &r.Node, r.Code, buttons, true);
  WriteTabs(r);
}

// ---- the grid pages

void WriteGridPage(TKeyRequest& r) {
  TKeyGridOptions o;
  switch (r.Code) {
    case kKeyPageDisabled:
      o.StatusFilter = kKeyDisabled;
      break;
    case kKeyPageNew:
      o.StatusFilter = kKeyNew;
      break;
    case kKeyPageObsolete:
      o.StatusFilter = kKeyObsolete;
      break;
    case kKeyPageInZone:
      o.StatusFilter = kKeyEnabled;
      o.ZonePresence = true;
      break;
    case kKeyPageDuplicates:
      o.StatusFilter = kKeyEnabled;
      o.DuplicatesOnly = true;
      break;
    default:
      o.StatusFilter = kKeyEnabled;
      // An unknown page code falls back to the enabled keys, and the code is corrected too, so
      // that header and links agree with the list shown.
      r.Code = kKeyPageEnabled;
      break;
  }
  o.LinkNode = &r.Node;
  o.LinkCode = kKeyPageKey;
  o.CodeColumn = true;
  o.ValidationColumns = r.Level2;
  o.StateColumn = r.Level2;
  o.DeleteColumn = r.Level2 && !r.Locked;
  o.RowsPerPage = kKeyRowsPerPage;
  auto* grid = new THTMLGridEKeyBox(&r.Node, o);  // owned by the page
  // The posted search text is read before the grid is prepared, since FillItems picks the rows by
  // it.
  grid->ReadPostedFilter();
  r.P.Clear(true);
  r.P.MarkGridPresent();
  grid->Prepare();
  WriteHeader(r);
  grid->Render();
}

}  // namespace

// Runs a request in a fixed order: the frame set, an uploaded file, the upload and side pages, the
// links that change one key, the posted actions and then the drawing. Changes come before drawing,
// so titles, counts and lists show the new state. A step that has already answered the request
// ends it.
void TNodEKeyFolder::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || !box_) return;
  TKeyRequest r{*page, *this, *box_};
  r.Level2 = UserLevelAtLeast(2);
  r.Level3 = UserLevelAtLeast(3);
  r.Locked = Locked();
  r.Code = page->PageCode;
  if (r.Code == kKeyPageFrameset) {
    const TFrameColumn frames[] = {{"FrEKeyMain", kKeyPageEnabled, true},
                                   {"FrEKeySlide", kKeyPageSide, false}};
    WriteFrameColumns(*page, *this, GetText(kTextKeyBox), "", "*,200", frames);
    return;
  }
  if (r.Code == kKeyPageAdministration) {
    std::string name;
    if (std::unique_ptr<TBuffer> file = page->ExtractUploadedFile(name, 255); file && r.MayEdit()) {
      // The extension alone decides the format: csv is read as such, any other name as txt.
      // Without the right to edit, the file is taken from the page but not read.
      box_->ReadKeyFile(file.get(), SameText(THard::ExtractFileExt(name), "csv"));
      r.Changed = true;
    }
  }
  if (r.Code == kKeyPageUpload) return WriteKeyUploadPage(*page, *this, r.MayEdit());
  if (r.Code == kKeyPageSide) return WriteKeySidePage(*page, *this);
  // A missing or negative ID becomes 0, which stands for no key on these pages.
  r.Id = std::max<int32_t>(page->GetParamInt("ID"), 0);
  // A range test: the four pages that change a key must keep adjoining codes, with toggle first
  // and group removal last.
  if (r.Code >= kKeyPageToggle && r.Code <= kKeyPageGroupRemove) {
    if (ApplyKeyLink(r)) return;
    return WriteGridPage(r);
  }
  if (!ApplyPostedActions(r)) return;
  // Checked after the actions because they may change the page. Hiding the tab is not enough, as
  // the page can also be requested directly.
  if (r.Code == kKeyPageAdministration && !r.Level2) return page->Clear(true);
  if (r.Code == kKeyPageKey && r.Id == 0) r.Code = kKeyPageEnabled;
  if (r.Code == kKeyPageAdministration || r.Code == kKeyPageKey) {
    page->Clear(true);
    WriteHeader(r);
    if (r.Code == kKeyPageKey)
      WriteKeyPage(*page, *this, r.Key(), r.Level2, r.Locked);
    else
      WriteKeyAdministrationPage(*page, *this, r.Locked);
    return;
  }
  WriteGridPage(r);
}
