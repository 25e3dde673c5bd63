// The sections of the key box pages: the key page, the administration page, the side page with its trees
// and the upload form.
#include <string>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/picture_buttons.h"
#include "kit/tree.h"
#include "nodes/paths.h"
#include "services/access/key_folder.h"
#include "services/access/key_pages.h"
#include "services/access/key_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_grids.h"

namespace {

constexpr int32_t kPicKeyPage = 4201;
constexpr int32_t kPicKeyTreeBranch = kPicTreeClosed;
constexpr int kKeyPalette = 23;
constexpr int16_t kKeyInputSize = 32;

// Puts the inputs into the one group kKeyFieldGroup. ApplyAction ignores posted fields of another
// group and takes the index as the field, so an input named otherwise would be lost.
std::string KeyField(int32_t field) {
  return MakeControlName(kKeyFieldGroup, field);
}

void WriteTextInput(THTMLBuffer& p, int32_t field, std::string_view value, int16_t size) {
  p.WriteReadOnlyInput(size, false, false, "", KeyField(field), value);
}

void WriteSmallNote(THTMLBuffer& p, std::string_view text, bool red) {
  p.Write(red ? "<span style=\"font-size:10px;color:red;font-weight:bold\">"
              : "<span style=\"font-size:10px\">");
  p.WriteEscaped(text);
  p.Write("</span>");
}

void WriteCodeRow(THTMLBuffer& p, TNodEKeyFolder& node, const TEKeyRec& key, bool locked) {
  // The input holds the display form, not the stored code. ApplyTextFields passes the posted text
  // through CodeFromDisplay before comparing and storing, so the two conversions have to stay each
  // other's counterpart.
  const std::string display = node.CodeToDisplay(key.Code.View(), false);
  p.BeginLabelRow(GetText(kTextKeyFileCode));
  if (locked)
    p.WriteEscaped(display);
  else
    WriteTextInput(p, kKeyFieldCode, display, static_cast<int16_t>(display.size() + 5));
  if (node.CodeAsDecimal()) {
    // A display equal to the stored code means that no conversion took place, which is noted in
    // red. The code "?" of a new key looks the same either way, so it is left out of that warning.
    const bool converted = display != key.Code.View() || key.Code.View() == "?";
    WriteSmallNote(p, " " + GetText(converted ? kTextKeyCodeDecimal : kTextKeyNoConversion), !converted);
  }
  if (key.Duplicate != 0) {
    p.Write(" ");
    p.WriteLibImageTitleText(kPicCommand, GetText(kTextKeysDuplicate));
  }
  p.EndLabelRow();
}

// The confirmation code is never written into the page: the field starts blank (a blank post keeps the
// code) and a check box clears it.
void WritePINRow(THTMLBuffer& p, const TEKeyRec& key) {
  p.BeginLabelRow(GetText(kTextKeyPIN));
  p.Write("<input type=\"password\" autocomplete=\"new-password\" maxlength=\"31\" size=\"32\" name=\"");
  p.Write(KeyField(kKeyFieldPIN));
  p.Write("\" value=\"\">");
  // The check box appears only when there is a code to clear. The field itself can't show that one
  // is set, so the box is also the sign of it.
  if (!key.KeyPIN.Empty()) {
    p.WriteNbsp(2);
    p.WriteCheckBox(KeyField(kKeyFieldClearPIN), GetText(kTextKeyClearPIN), false, true);
  }
  p.EndLabelRow();
}

void WriteApplicationSection(THTMLBuffer& p, const TEKeyRec& key, bool locked) {
  // Deletion excludes the other uses: while it is set, the duplication box and the usage row are
  // hidden, and while duplication is set, the deletion box is hidden. ApplyKeyField keeps the same
  // rule by reducing the set to deletion alone.
  const bool deletion = (key.KeyApplic & kKeyApplicDeletion) != 0;
  const bool duplication = (key.KeyApplic & kKeyApplicDuplication) != 0;
  // The bit number serves twice, as the offset of the field and as the position in KeyApplic: bit
  // 2 is field kKeyFieldApplicFirst + 2 and mask 4. ApplyKeyField reverses this, so a new box
  // needs the next free bit and a wider range check there.
  auto box = [&](int bit, int32_t caption) {
    p.WriteCheckBox(KeyField(kKeyFieldApplicFirst + bit), GetText(caption),
                    (key.KeyApplic & (1u << bit)) != 0, !locked);
  };
  p.BeginTitledSection(kTextKeyApplication, 0);
  if (!locked) {
    p.BeginLabelRow(GetText(kTextKeyManagement));
    if (!deletion) box(0, kTextKeyApplicDuplication);
    p.WriteNbsp(2);
    if (!duplication) box(1, kTextKeyApplicDeletion);
    p.EndLabelRow();
  }
  if (!deletion) {
    p.BeginLabelRow(GetText(kTextKeyUsage));
    box(2, kTextKeyApplicOutput);
    box(3, kTextKeyApplicPassage);
    box(4, kTextKeyApplicZone);
    p.EndLabelRow();
  }
  p.EndTitledSection();
}

// A time of 0 means that no date is set and is shown blank; TypedDate turns a blank post back into
// 0.
void WriteDateRow(THTMLBuffer& p, int32_t label, int32_t field, int32_t time, bool locked) {
  p.BeginLabelRow(GetText(label));
  if (locked)
    p.WriteEscaped(time != 0 ? FormatSecs(time, kKeyDateFormat) : "");
  else
    p.WriteCalendarInput(KeyField(field), time != 0 ? UtcToLocal(time) : 0, true, true);
  p.EndLabelRow();
}

void WriteValiditySection(THTMLBuffer& p, const TEKeyRec& key, bool locked) {
  p.BeginTitledSection(kTextKeyValidity, 0);
  WriteDateRow(p, kTextKeyBirth, kKeyFieldBirth, key.GMTBirthTime, locked);
  WriteDateRow(p, kTextKeyDead, kKeyFieldDead, key.GMTDeadTime, locked);
  // A limit of 0 means unlimited use and is shown as a blank field rather than as the number 0.
  const std::string limit = key.KeyUseLimit != 0 ? UIntToStr(key.KeyUseLimit) : "";
  p.BeginLabelRow(GetText(kTextKeyUseLimit));
  if (locked)
    p.WriteEscaped(limit);
  else
    WriteTextInput(p, kKeyFieldUseLimit, limit, 10);
  p.EndLabelRow();
  // The count is only shown here. It is reset through the extra option of the status list, which
  // posts -1.
  p.WriteLabelNoteRow(GetText(kTextKeyUseNow), UIntToStr(key.KeyUseCount));
  p.EndTitledSection();
}

void WriteGroupsSection(THTMLBuffer& p, TNodEKeyFolder& node, const TEKeyRec& key, bool locked) {
  p.BeginTitledSection(kTextKeyGroups, 0);
  // Carries the key number into the links of the grid. For key 7, the drop row gets ID=7&GROUPID,
  // and ApplyKeyLink reads the key and the group from these two parameters.
  const std::string id = "ID=" + std::to_string(key.Number) + "&";
  auto* grid = new THTMLGridGroup(&node, key.Groups, true, locked ? nullptr : &node, kKeyPageGroupRemove, id);
  grid->FitHeight = false;  // a few rows inside the page, not the page's height
  grid->Prepare();
  // A locked box gets the plain grid: no target for removing a group and no row to drop one on.
  // ApplyKeyLink refuses both changes on its own as well.
  if (locked) {
    grid->Render();
  } else {
    grid->DropZonePosts = true;
    grid->RenderStyled(&node, kKeyPageGroupAdd, id + "GROUPID");
  }
  p.EndTitledSection();
}

}  // namespace

// The short form offers only enabled and disabled, so a new or obsolete key has no option selected
// in it.
void WriteKeyStatusSelect(THTMLBuffer& p, int32_t field, uint8_t status, bool short_form) {
  p.BeginSelect(1, 150, KeyField(field), false, "", false);
  auto option = [&](int value, int32_t caption) {
    p.AddOption(std::to_string(value), GetText(caption), value == status, "");
  };
  option(kKeyEnabled, kTextKeysEnabled);
  option(kKeyDisabled, kTextKeysDisabled);
  if (!short_form) {
    option(kKeyNew, kTextKeysNew);
    option(kKeyObsolete, kTextKeysObsolete);
    // Not a status: ApplyStatusField takes -1 as the order to reset the use count. It is never
    // preselected, so posting the page unchanged does not reset anything.
    p.AddOption("-1", GetText(kTextKeyInitialise), false, "");
  }
  p.EndSelect();
}

void WriteKeyKindSelect(THTMLBuffer& p, int32_t field, uint8_t kind, bool submit_on_change, uint8_t first) {
  p.BeginSelect(1, 150, KeyField(field), submit_on_change, "", false);
  // Relies on the kinds being numbered without gaps and on kKeyKindAssaAbloy being the last. A
  // kind added after it needs a new upper end here and in the clamps of the posted fields.
  for (uint8_t k = first; k <= kKeyKindAssaAbloy; ++k)
    p.AddOption(std::to_string(k), KeyKindName(k), k == kind, "");
  p.EndSelect();
}

void WriteKeyPage(THTMLBuffer& p, TNodEKeyFolder& node, TEKeyRec* key, bool level2, bool locked) {
  // The ID of a request may name an empty slot. The header has been written by then, so the page
  // just stays without a body.
  if (key == nullptr) return;
  p.BeginImageSideLayout(kPicKeyPage);
  // The number is padded to the width of the capacity, so a box of 1000 keys shows four places for
  // each number.
  p.WriteTitleBar(GetText(kTextKeyId) + ": " +
                      IntToStrPad(static_cast<int32_t>(key->Number), DigitCount(node.Box()->Capacity())),
                  KeyStatusPicture(key->KeyStatus));
  p.EndTitleBar();
  p.BeginTable(kKeyPalette, 0, -100, "");
  p.BeginLabelRow(GetText(kTextKeyStatus));
  WriteKeyStatusSelect(p, kKeyFieldStatus, key->KeyStatus, false);
  p.EndLabelRow();
  // The row is left out when the serial number is 0 or no longer leads to a zone.
  if (TNodAttribZone* zone = node.FindZone(key->ZoneSerial)) {
    p.BeginLabelRow(GetText(kTextKeyLastZone));
    p.WriteEscaped(zone->GetLabel());
    if (level2) {
      p.WriteNbsp(1);
      p.WriteSubmitButton(kKeyActionLeaveZone, GetText(kTextKeyLeaveZone));
    }
    p.EndLabelRow();
  }
  p.BeginLabelRow(GetText(kTextKeyFileLabel));
  if (locked)
    p.WriteEscaped(key->Label.View());
  else
    WriteTextInput(p, kKeyFieldLabel, key->Label.View(), kKeyInputSize);
  p.EndLabelRow();
  WriteCodeRow(p, node, *key, locked);
  // Status, confirmation code and kind take no lock flag: they stay editable in a locked box, and
  // the posted side accepts them there too. Locking one of them means changing both places.
  WritePINRow(p, *key);
  p.BeginLabelRow(GetText(kTextKeyKind));
  WriteKeyKindSelect(p, kKeyFieldKind, key->KeyKind, false, kKeyKindUndefined);
  p.EndLabelRow();
  p.EndTable();
  WriteApplicationSection(p, *key, locked);
  WriteValiditySection(p, *key, locked);
  WriteGroupsSection(p, node, *key, locked);
  p.EndImageSideLayout();
}

namespace {

void WriteExportRow(THTMLBuffer& p, const std::string& label, int txt, int csv) {
  p.BeginLabelRow(label);
  p.Write("<table><tr><td>");
  p.WriteSubmitButton(txt, GetText(kTextKeyExport) + " (txt)");
  p.Write("</td><td>");
  p.WriteSubmitButton(csv, GetText(kTextKeyExport) + " (csv)");
  p.Write("</td></tr></table>");
  p.EndLabelRow();
}

void WriteDeleteRow(THTMLBuffer& p, int32_t label, uint32_t count, int code) {
  // The count is part of the caption and so also of the confirmation question, which tells the
  // user how many keys would go. It is the count at the time the page was written.
  const std::string caption = GetText(label) + " (" + std::to_string(count) + ")";
  p.BeginLabelRow(caption);
  WriteConfirmTextSubmitButton(p, code, GetText(kTextKeyDelete),
                               ActionQuestion(kTextWouldYouDelete, caption));
  p.EndLabelRow();
}

// These controls are bound to the node's own properties by path, not to the key field group. Their
// posts are therefore stored by the kit under the node's write level and don't pass through
// ApplyAction.
void WritePreferencesSection(THTMLBuffer& p, TNodEKeyFolder& node) {
  p.BeginTitledSection(kTextKeyPreferences, 0);
  p.WriteSubtitleRow(GetText(kTextKeyReader) + " Wiegand, ASSA ABLOY");
  p.BeginLabelRow(GetText(kTextKeySize));
  if (TNod* size = node.ChildById(kEKeySize)) {
    p.BeginSelect(1, 80, size->GetPath(), true, "", false);
    // The stored value is the index, not the size shown: 0 stands for 4, 3 for 10 and 4 for 12.
    for (int s = 0; s <= 4; ++s)
      p.AddOption(std::to_string(s), std::to_string(4 + 2 * s), s == node.KeySize(), "");
    p.EndSelect();
  }
  p.EndLabelRow();
  p.WriteSubtitleRow(GetText(kTextKeyReader) + " Wiegand");
  p.WriteLabelCheckBoxRow(GetText(kTextKeyCodeAsDec), true, node.ChildById(kEKeyCodeAsDec));
  p.EndTitledSection();
  // The conversion settings are offered only while codes are shown as decimal.
  if (!node.CodeAsDecimal()) return;
  p.BeginTitledSection(kTextKeyConversion, 0);
  p.WriteSubtitleRow(GetText(kTextKeyConversionForm));
  constexpr std::pair<int32_t, int32_t> kRows[] = {{kEKeyConvSiteFChar, kTextKeySiteFChar},
                                                   {kEKeyConvSiteLen, kTextKeySiteLen},
                                                   {kEKeyConvCodeFChar, kTextKeyCodeFChar},
                                                   {kEKeyConvCodeLen, kTextKeyCodeLen}};
  for (auto [id, label] : kRows)
    p.WriteLabelTextInputRow(GetText(label), 4, false, true, node.ChildById(id), "", "", "", false, "");
  p.EndTitledSection();
}

}  // namespace

void WriteKeyAdministrationPage(THTMLBuffer& p, TNodEKeyFolder& node, bool locked) {
  TEKeyBox& box = *node.Box();
  p.BeginTable(kKeyPalette, 0, -100, "");
  p.BeginTitledSection(kTextKeyImportExport, 0);
  WriteExportRow(p, GetText(kTextKeyExportAll), kKeyActionExportTxt, kKeyActionExportCsv);
  WriteExportRow(p, GetText(kTextKeyExportInZone) + " (" + std::to_string(box.CountInZone()) + ")",
                 kKeyActionExportZoneTxt, kKeyActionExportZoneCsv);
  // The upload form lives in a frame with a page of its own, because HTML does not allow a form
  // inside another form. A locked box gets no frame, and WritePage refuses an upload to it.
  if (!locked) {
    p.Write("<tr><td colspan=\"2\">");
    EmitIFrame("", "FrEKeyUpload", p.NodeUrlWithParams(&node, kKeyPageUpload, ""), -100, 600, 0, false,
               false);
    p.Write("</td></tr>");
  }
  p.EndTitledSection();
  p.BeginTitledSection(kTextKeyAdministration, 0);
  if (!locked) {
    WriteDeleteRow(p, kTextKeyDeleteObsolete, box.CountObsolete(), kKeyActionDeleteObsolete);
    WriteDeleteRow(p, kTextKeyDeleteAll, box.Count(), kKeyActionClear);
  }
  p.BeginLabelRow(GetText(kTextKeyDefaultKind));
  // Choosing a kind submits at once and only sets the default; the button beside it is a separate
  // action that calls ApplyDefaultKind.
  WriteKeyKindSelect(p, kKeyFieldDefaultKind, box.DefaultKind(), true, kKeyKindWiegand);
  p.WriteNbsp(1);
  p.WriteSubmitButton(kKeyActionApplyDefaultKind, GetText(kTextKeyApply));
  p.EndLabelRow();
  p.EndTitledSection();
  WritePreferencesSection(p, node);
  p.EndTable();
}

// The form posts to the administration page, where WritePage picks up the file before it draws
// anything. Without the right, the frame stays empty.
void WriteKeyUploadPage(THTMLBuffer& p, TNodEKeyFolder& node, bool allowed) {
  p.Clear(true);
  if (!allowed) return;
  p.WriteUploadForm(kTextKeyImportFile, &node, kKeyPageAdministration, kKeyActionImport, 0, kTextKeyImport, 0,
                    true, 0, "");
}

namespace {

// One branch of keys of a status (0: every status) with their links to the key page.
void AddKeyTreeBranch(THTMLTree& tree, TNodEKeyFolder& node, int32_t current, bool duplicates_only,
                      uint8_t status) {
  int32_t caption = kTextKeys;
  switch (status) {
    case kKeyNew:
      caption = kTextKeysNew;
      break;
    case kKeyEnabled:
      // The branch of duplicates is asked for with the enabled status, so only the flag tells the
      // two captions apart.
      caption = duplicates_only ? kTextKeysDuplicate : kTextKeysEnabled;
      break;
    case kKeyDisabled:
      caption = kTextKeysDisabled;
      break;
    case kKeyObsolete:
      caption = kTextKeysObsolete;
      break;
    default:
      break;
  }
  TTreeItem* branch = tree.AddItem(nullptr, GetText(caption), "", kPicKeyTreeBranch, false, false, "", 0);
  TEKeyBox& box = *node.Box();
  const std::string url = NodePageUrl(&node, kKeyPageKey);
  for (uint32_t n = 1; n <= box.Highest(); ++n) {
    // Slot also hands out unused records, so InUse has to be tested before the other members mean
    // anything.
    TEKeyRec* key = box.Slot(n);
    if (!key->InUse() || (status != 0 && key->KeyStatus != status) ||
        (duplicates_only && key->Duplicate == 0))
      continue;
    // A key without a label is listed by its stored code in brackets, so that its link still has a
    // text to click.
    const std::string label = key->Label.Empty() ? "[" + key->Code.Str() + "]" : key->Label.Str();
    tree.AddItem(branch, label, url + "?ID=" + std::to_string(n) + "&", KeyStatusPicture(key->KeyStatus),
                 static_cast<int32_t>(n) == current, false, "", 0);
  }
}

// Every group, number and label, as an item to drag onto the drop row of a key page: its value is the
// group number; it has no link of its own.
void AddDraggedGroupItems(THTMLTree& tree) {
  TNodAttribFolderGroup* folder = GroupFolder();
  if (folder == nullptr) return;
  for (TNod* c = static_cast<TNod*>(folder)->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* group = dynamic_cast<TNodAttrib*>(c);
    // Children of another class or with a negative number are skipped: the number becomes the
    // GROUPID of the drop, and ApplyKeyLink ignores negative ones.
    if (group == nullptr || group->Number() < 0) continue;
    tree.AddItem(nullptr, std::to_string(group->Number()) + " " + group->GetLabel(), "",
                 static_cast<int32_t>(group->GetIconPos()), false, false, std::to_string(group->Number()), 0);
  }
}

}  // namespace

void WriteKeySidePage(THTMLBuffer& p, TNodEKeyFolder& node) {
  TEKeyBox& box = *node.Box();
  // The limit itself still shows the tree: 500 keys are listed, 501 give the notice.
  const bool tree_shown = box.Count() <= TNodEKeyFolder::kTreeKeysMax;
  const int32_t current = p.GetParamInt("ID");
  p.Clear(true);
  p.BeginPlainForm(GetText(kTextKeyBox), &node, kKeyPageSide, 0, true, false);
  p.BeginSlideGroup(-100, -100, 0);
  p.BeginSlidePanel(kTextKeyList, kPicKeyPage, tree_shown, 0, false);
  if (!tree_shown) {
    p.Write("<span style=\"font-size:10px\">");
    p.WriteEscaped(GetText(kTextKeyTreeOff));
    p.Write("<br>");
    p.WriteInt(TNodEKeyFolder::kTreeKeysMax);
    p.WriteEscaped(" " + GetText(kTextKeyTreeOffEnd));
    p.Write("</span>");
  } else {
    auto* tree = new THTMLTree(&node, nullptr, "WS_1", false, false, "FrEKeyMain");  // owned by the page
    for (uint8_t status : {kKeyEnabled, kKeyDisabled, kKeyNew, kKeyObsolete})
      AddKeyTreeBranch(*tree, node, current, false, status);
    // Duplicates are shown for enabled keys only, as on the grid page of duplicates. Such a key
    // appears twice in the tree, here and in the branch of its status.
    if (box.DuplicatesPresent()) AddKeyTreeBranch(*tree, node, current, true, kKeyEnabled);
    tree->Render();
  }
  p.EndSlidePanel();
  if (!node.Locked()) {
    // Opened at the start only when the key tree is not shown, so one of the two panels is open
    // and the other closed. In a locked box, groups can't be dropped on a key, and the panel is
    // left out.
    p.BeginSlidePanel(kTextKeyGroupTree, kPicKeyPage, !tree_shown, 0, false);
    auto* groups = new THTMLTreeGroup(&node, nullptr, "WS_4", false, true, "WMain");  // owned by the page
    AddDraggedGroupItems(*groups);
    groups->Render();
    p.EndSlidePanel();
  }
  p.EndSlideGroup();
}
