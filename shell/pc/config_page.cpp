/*
 * Carries values between the stored settings and the object tree, and serves the web page that
 * edits those settings. Applying copies the SYSTEM keys and USER lines into tree nodes, and
 * generating reads the nodes back into entries that already exist. A stage handler registers the
 * node and its hooks, adds the menu entry and applies the settings once per start. A page request
 * handles commands and posted edits first, then draws the page or redirects to the flash disk, and
 * saves last. One registered node pointer links the hooks to the live node and must be cleared
 * when it goes.
 */
#include "shell/pc/config_page.h"

#include <algorithm>

#include "functions/formula/function_hooks.h"
#include "host/log.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/emit_rows.h"
#include "kit/menu_entries.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "net/core/connection.h"
#include "net/tcpip/ip_node.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/flash_pages.h"
#include "tree/system/system_node.h"

ORVO_NOD_CLASS_DEFINE(TNodConfig, TNodProperty, NodInfoDefault(0, 0));

namespace {

// Texts of the page (assets/texts/shell/config.txt).
enum : int32_t {
  kCfgTextDiskManagement = 987000,
  kCfgTextNumber = 987001,
  kCfgTextEnabled = 987002,
  kCfgTextLabel = 987003,
  kCfgTextValue = 987004,
  kCfgTextSystem = 987005,
  kCfgTextUser = 987006,
  kCfgTextAccessPath = 987007,
  kCfgTextStatus = 987008,
  kCfgTextPreferences = 987009,
  kCfgTextApply = 987010,
  kCfgTextDelete = 987011,
  kCfgTextGenerate = 987012,
  kCfgTextVariableExplorer = 987013,
  kCfgTextUploadRefused = 987014,
  kCfgTextBadFileName = 987015,
};
// Texts of the disk pages the tab bar and the menu share.
constexpr int32_t kCfgTextFlashDisk = 900900;
constexpr int32_t kCfgTextParametering = 942002;
constexpr int32_t kCfgTextAdvanced = 942003;
constexpr int32_t kCfgTextConfigIni = 942004;
constexpr int32_t kCfgTextFile = 900901;

constexpr int32_t kCfgPicDisk = 2286258;
constexpr int32_t kCfgPicSystem = 358037;
constexpr int32_t kCfgPicUser = 2293786;
constexpr int32_t kCfgPicPreferences = 360083;
constexpr int32_t kCfgPicCommand = 12880;
constexpr int32_t kCfgPicWarning = 22008;
constexpr int32_t kCfgPicKill = 13896;
constexpr int32_t kCfgPicExplorer = 235757;

// Lower bound of the level needed for changes. WritePage and WriteFooter take the larger of this
// and the node's write level, so a write level of 2 still demands 4, while 6 demands 6.
constexpr int kCfgEditLevel = 4;
constexpr size_t kCfgShownMax = 127;
constexpr int kCfgLineMax = 255;
constexpr uint16_t kCfgUserRowsPerPage = 5;
constexpr int kCfgTextInput = 0;     // the input kind of EmitInputCell
constexpr int kCfgUploadButton = 6;  // the upload form's button

// The order is fixed: an entry's index is its table row, the row code its fields post back, and
// the value of the kCfgRow constants. Inserting a key in the middle shifts all three.
constexpr const char* kCfgSystemKeys[kConfigSystemKeys] = {"IDENTITY", "LABEL",     "APP_START", "FILE_ZQ7",
                                                           "IP_ADD",   "IP_MASK",   "IP_BRIDGE", "IP_DNS1",
                                                           "IP_DNS2",  "HTTP_PORT", "IP_DHCP"};
// Only rows with treatment of their own have a name. Rows 2, 4, 5 and 6 are shown, edited and
// stored, but ApplySettings passes over them.
enum : int {
  kCfgRowIdentity = 0,
  kCfgRowLabel = 1,
  kCfgRowFile = 3,
  kCfgRowDns1 = 7,
  kCfgRowDns2 = 8,
  kCfgRowHttpPort = 9,
  kCfgRowDhcp = 10
};

constexpr const char* kCfgSystem = "SYSTEM";
constexpr const char* kCfgUser = "USER";
// Default handed to ConfigReadStr to tell a missing key from an empty one: a key that reads back
// as "" counts as present, one that reads back as this marker does not.
constexpr const char* kCfgAbsent = "_HS_";
constexpr const char* kCfgAppExt = "ZQ7";
constexpr const char* kCfgHttpConnection = ":NET.LAN.HTTP";

// Set at kNodStageCreate and cleared at kNodStageFree or in the destructor. It does not own the
// node.
TNodConfig* CfgTheConfig = nullptr;

bool CfgSystemKeyPresent(THard& hard, int row) {
  return hard.ConfigReadStr(kCfgSystem, kCfgSystemKeys[row], kCfgAbsent) != kCfgAbsent;
}

bool CfgIsSystemKeyName(const std::string& key) {
  return std::any_of(std::begin(kCfgSystemKeys), std::end(kCfgSystemKeys),
                     [&](const char* k) { return SameText(key, k); });
}

// Every line of the USER section, as the enumeration gives them.
std::vector<std::string> CfgUserLines(THard& hard) {
  std::vector<std::string> lines;
  std::string entry;
  // The enumeration continues from a read position kept in the hardware object, so without the
  // rewind a second call would miss lines already passed.
  hard.ConfigRewind();
  while (hard.ConfigNextKey(kCfgUser, entry, kCfgLineMax)) lines.push_back(RemoveControlChars(entry));
  return lines;
}

// The entries the page shows.
std::vector<std::pair<std::string, std::string>> CfgShownUserEntries(THard& hard) {
  std::vector<std::pair<std::string, std::string>> shown;
  for (const std::string& line : CfgUserLines(hard)) {
    auto [key, value] = SplitConfigEntry(line);
    // Entries without a key or named like a system key are left off the page only; ApplySettings
    // and GenerateSettings go through CfgUserLines and still meet them.
    if (key.empty() || CfgIsSystemKeyName(key)) continue;
    shown.emplace_back(CutText(key, kCfgShownMax), CutText(value, kCfgShownMax));
  }
  return shown;
}

// Null when the path leads nowhere or to a node of another class; callers check before asking for
// the port child.
TNod* CfgHttpConnection(const TNod& from) {
  return FindByPathOfClass(&from, kCfgHttpConnection, ClassTNodConnexionTCP);
}

std::string CfgWithoutQuotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

// Hook entry for the flash disk's side: 1 applies, 2 deletes the user entries, 3 generates.
// Returns false for another code or when no config node is registered, so true means the function
// was called, not that a value changed.
bool CfgFlashFileConfig(int16_t function) {
  TNodConfig* config = ConfigNode();
  if (config == nullptr) return false;
  if (function == 1)
    config->ApplySettings();
  else if (function == 2)
    config->DeleteUserSettings();
  else if (function == 3)
    config->GenerateSettings();
  else
    return false;
  return true;
}

TNod* CfgSettingsPage() {
  return ConfigNode();
}

// Null without a hardware node or without its disk. The menu entry, the tabs and the redirect in
// WritePage all depend on this answer.
TNod* CfgFlashDiskNode() {
  TNodHard* hard = GlobalHardNode();
  return hard != nullptr ? hard->FlashDisk() : nullptr;
}

}  // namespace

// Rows outside the table yield "" and not null, so the result can be used as a string without a
// check.
const char* ConfigSystemKey(int row) {
  return row >= 0 && row < kConfigSystemKeys ? kCfgSystemKeys[row] : "";
}

// Only the text between the first and second '=' becomes the value: "a=b=c" gives "a" and "b",
// since the value starts at 2 and has length 3 - 1 - 1 = 1. A line without '=' is all key with an
// empty value.
std::pair<std::string, std::string> SplitConfigEntry(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, std::string()};
  const size_t second = line.find('=', eq + 1);
  return {line.substr(0, eq),
          line.substr(eq + 1, second == std::string::npos ? std::string::npos : second - eq - 1)};
}

// Refuses an empty name, path separators, a colon and ".." anywhere, so "Structure.ZQ7" passes
// while "a/b.ZQ7" and "a..b" do not. It is checked both when a name is posted and when a stored
// one is applied, as the settings may hold a name that never came through the page.
bool IsPlainSettingsFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos &&
         name.find("..") == std::string::npos;
}

TNodConfig* ConfigNode() {
  return CfgTheConfig;
}

// Covers a node destroyed without the free stage. The hooks may then still be installed, but they
// go through ConfigNode and find null. The comparison keeps a newer node's registration intact.
TNodConfig::~TNodConfig() {
  if (CfgTheConfig == this) CfgTheConfig = nullptr;
}

// The base class handles each stage first. The start stage arms a single application of the
// settings, and the run stage carries it out.
void TNodConfig::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      CfgTheConfig = this;
      SetWriteLevel(kCfgEditLevel);
      FlashSettingsPageHook.Install(&CfgSettingsPage);
      FlashFileConfigHook.Install(&CfgFlashFileConfig);
      break;
    case kNodStageStart: {
      const bool disk = CfgFlashDiskNode() != nullptr;
      // With a flash disk the entry passes 2, a page code WritePage redirects to the disk; without
      // one it passes 0, the settings page itself.
      TMenuEntryRequest entry = MenuEntryOf(this, kMenuGroupConfiguration, kCfgEditLevel, 2, disk ? 2 : 0,
                                            disk ? kCfgTextFlashDisk : kCfgTextConfigIni);
      entry.ExpertOnly = true;
      AddNodeToGUIMenu(entry);
      // Cyclic work is wanted only until the first run stage, which switches it off again.
      // Resetting applied_ makes every start apply the settings anew.
      SetCyclic(true);
      applied_ = false;
      break;
    }
    case kNodStageRun:
      SetCyclic(false);
      if (!applied_) ApplySettings();
      applied_ = true;
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      break;
    case kNodStageFree:
      // When another config node has registered since, the pointer and the hooks serve that one
      // and must stay.
      if (CfgTheConfig == this) {
        CfgTheConfig = nullptr;
        FlashSettingsPageHook.Install(nullptr);
        FlashFileConfigHook.Install(nullptr);
      }
      break;
    default:
      break;
  }
}

// Goes through the system rows first, then the USER lines. Nodes that cannot be found are skipped
// and their settings stay stored.
void TNodConfig::ApplySettings() {
  THard* hard = Hard();
  if (hard == nullptr) return;
  bool changed = false;
  TNodSystem* system = SystemNode();
  for (int row = 0; row < kConfigSystemKeys; ++row) {
    // A key that is not stored leaves the tree's own value alone; it does not clear it.
    if (!CfgSystemKeyPresent(*hard, row)) continue;
    const std::string value = hard->ConfigReadStr(kCfgSystem, kCfgSystemKeys[row], "");
    switch (row) {
      case kCfgRowIdentity:
        if (TNod* identity = system != nullptr ? system->ChildById(kSysIdentity) : nullptr)
          SetAsText(*identity, CleanSiteIdentity(value));
        break;
      case kCfgRowLabel:
        if (TNod* label = system != nullptr ? system->ChildById(kSysLabel) : nullptr)
          SetAsText(*label, CleanSiteLabel(value));
        break;
      case kCfgRowFile: {
        // An empty name is replaced in the settings by the default one; nothing is renamed and the
        // hardware node's file name is not touched here.
        if (value.empty()) {
          hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[row], "Structure.ZQ7");
          changed = true;
          break;
        }
        if (!IsPlainSettingsFileName(value)) {
          ShellLog("settings: FILE_ZQ7 \"" + value + "\" is no plain file name; ignored");
          break;
        }
        if (SameText(THard::ExtractFileExt(value), kCfgAppExt)) break;
        // A name such as "Plant.OLD" becomes "Plant.ZQ7". The file is renamed first, then the
        // hardware node and the setting follow, so a failed rename leaves both on the old name and
        // the next apply tries again.
        const std::string renamed = THard::ChangeFileExt(value, kCfgAppExt);
        if (!hard->RenameFile(value, renamed)) {
          ShellLog("settings: the application file " + value + " could not be renamed " + renamed);
          break;
        }
        if (TNodHard* node = GlobalHardNode()) node->SetAppFileName(renamed);
        hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[row], renamed);
        changed = true;
        break;
      }
      case kCfgRowHttpPort: {
        const int32_t port = StrToWord(value);
        TNod* http = CfgHttpConnection(*this);
        TNod* host_port = http != nullptr ? http->ChildById(kCnxHotePort) : nullptr;
        // Port 0 is taken as no port, and the connection keeps the one it has.
        if (port != 0 && host_port != nullptr) SetAsLong(*host_port, port);
        break;
      }
      case kCfgRowDns1:
      case kCfgRowDns2:
        // The DNS servers of the system's own IP stack; the LAN keeps the host's.
        if (TNodTCPIP* ip = IpLayerNode())
          ip->SetAddressProperty(row == kCfgRowDns1 ? kTcpIpDns1 : kTcpIpDns2, StrToIp(value));
        break;
      default:  // the LAN's address rows are the host's
        break;
    }
  }
  // Only the FILE_ZQ7 row sets the flag; the other rows write to the tree and leave the settings
  // as they are.
  if (changed) hard->ConfigSave();
  for (const std::string& line : CfgUserLines(*hard)) {
    auto [key, value] = SplitConfigEntry(line);
    // Lines are applied in stored order, so when two name the same node the later one wins.
    if (TNod* node = key.empty() ? nullptr : FindByPath(this, key)) SetAsText(*node, value);
  }
}

// The reverse of ApplySettings. It refreshes entries already stored and adds none, so the choice
// of which keys exist stays with the page.
void TNodConfig::GenerateSettings() {
  THard* hard = Hard();
  if (hard == nullptr) return;
  TNodSystem* system = SystemNode();
  // Gives empty text when the system node or the child is missing.
  auto child_text = [system](int32_t id) {
    TNod* child = system != nullptr ? system->ChildById(id) : nullptr;
    return child != nullptr ? GetAsText(*child) : std::string();
  };
  if (CfgSystemKeyPresent(*hard, kCfgRowIdentity))
    hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[kCfgRowIdentity], child_text(kSysIdentity));
  if (CfgSystemKeyPresent(*hard, kCfgRowLabel))
    hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[kCfgRowLabel], child_text(kSysLabel));
  if (CfgSystemKeyPresent(*hard, kCfgRowFile))
    if (TNodHard* node = GlobalHardNode())
      hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[kCfgRowFile], node->AppFileName());
  if (CfgSystemKeyPresent(*hard, kCfgRowHttpPort)) {
    TNod* http = CfgHttpConnection(*this);
    TNod* port = http != nullptr ? http->ChildById(kCnxHotePort) : nullptr;
    // Port 0 is not written, matching ApplySettings, which ignores it.
    if (port != nullptr && GetAsLong(*port) != 0)
      hard->ConfigWriteStr(kCfgSystem, kCfgSystemKeys[kCfgRowHttpPort], std::to_string(GetAsLong(*port)));
  }
  // The lines are read whole first: a write restarts the enumeration of the settings.
  for (const std::string& line : CfgUserLines(*hard)) {
    auto [key, value] = SplitConfigEntry(line);
    TNod* node = key.empty() ? nullptr : FindByPath(this, key);
    if (node == nullptr) continue;
    const std::string text = GetAsText(*node);
    // An entry whose text already matches its node is not written again.
    if (!SameText(text, value)) hard->ConfigWriteStr(kCfgUser, key, text);
  }
  hard->ConfigSave();
}

void TNodConfig::DeleteUserSettings() {
  THard* hard = Hard();
  if (hard == nullptr) return;
  // CfgUserLines collects every line before the first delete, so the deletions cannot disturb the
  // enumeration. Saving is left to the caller.
  for (const std::string& line : CfgUserLines(*hard))
    hard->ConfigDeleteKey(kCfgUser, SplitConfigEntry(line).first);
}

// Called twice by WriteUserTable: without rendering to get the count that paging needs, then with
// rendering to draw the rows. Both calls return the same count while the settings stay unchanged
// between them.
uint16_t TNodConfig::WriteUserRows(bool render) {
  THard* hard = Hard();
  if (hard == nullptr) return 0;
  const auto entries = CfgShownUserEntries(*hard);
  // The limit of 65534 leaves room for the blank row: count + 1 is at most 65535 and still fits 16
  // bits.
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(entries.size(), 65534));
  THTMLBuffer* p = CurrentPageBuffer;
  if (render && p != nullptr)
    for (uint16_t i = 0; i < count; ++i)
      if (p->NextRowInPage())
        WriteUserRow(*p, static_cast<uint16_t>(i + 1), entries[i].first, entries[i].second, false);
  return count;
}

// ---- the page

bool TNodConfig::ApplyPostedEdits(THTMLBuffer& p) {
  // Returns true when the settings were touched, which tells WritePage to save. Nothing is saved
  // here.
  THard* hard = Hard();
  if (hard == nullptr) return false;
  bool changed = false;
  std::string kill;
  // A row's delete button comes as a KILL parameter holding the key, and works without the Enable
  // action the table edits need.
  if (p.GetParam("KILL", kill, kCfgLineMax) && hard->ConfigDeleteKey(kCfgUser, kill)) changed = true;

  std::string name, value;
  // A first pass over the posted fields only looks for the Enable action; without it the table
  // fields are ignored. The second BeginPostedActions starts again from the front, since the
  // search has used up fields.
  bool enable = false;
  if (p.BeginPostedActions())
    while (!enable && p.NextPostedField(name, value, kCfgLineMax))
      enable = THTMLBuffer::PostedActionCode(name) == kActionEnable;
  if (!enable || !p.BeginPostedActions()) return changed;
  int action = 0;
  while (p.NextPostedAction(value, action)) {
    if (action != kActionField) continue;
    // Row and column are the pair the cells were emitted with. They are copied because the next
    // NextPostedAction moves the posted position on to another field.
    const int row = p.PostedPageCode;
    const int column = p.PostedIndex;
    if (column == kConfigColEnabled) {
      if (row >= kConfigSystemKeys) continue;
      changed = true;
      const char* key = kCfgSystemKeys[row];
      // A cleared box removes the key. The row's value field then comes up in the next turn of the
      // loop and matches neither branch, so it is dropped.
      if (!StrToBool(value)) {
        hard->ConfigDeleteKey(kCfgSystem, key);
        continue;
      }
      // The value must directly follow its box, in the same row. This call overwrites `value`,
      // which held the box's state until now.
      if (!p.NextPostedAction(value, action) || action != kActionField || p.PostedPageCode != row ||
          p.PostedIndex != kConfigColValue)
        continue;
      if (row == kCfgRowIdentity) value = CfgWithoutQuotes(value);
      if (row == kCfgRowLabel) value = CleanSiteLabel(value);
      // A refused name leaves the stored one unchanged. WritePage picks up the note later in the
      // same request.
      if (row == kCfgRowFile && !IsPlainSettingsFileName(value)) {
        p.SetSessionVar("ConfigNote", GetText(kCfgTextBadFileName));
        continue;
      }
      hard->ConfigWriteStr(kCfgSystem, key, value);
    } else if (column == kConfigColPath && !value.empty() && value.front() == ':') {
      changed = true;
      // Copied because reading the value field overwrites `value`, which still holds the path.
      const std::string path = value;
      if (p.NextPostedAction(value, action) && action == kActionField && p.PostedIndex == kConfigColUserValue)
        hard->ConfigWriteStr(kCfgUser, path, value);
    }
  }
  return changed;
}

void TNodConfig::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  THard* hard = Hard();
  const int32_t code = p->PageCode;
  // Changes come as a POST of a user of the page's level; a lower user sees the page and changes nothing.
  const bool may_write = UserLevelAtLeast(std::max<int>(kCfgEditLevel, GetWriteLevel())) && RequestMayAct();
  std::string note;
  bool changed = false;
  if (may_write && hard != nullptr) {
    switch (p->GetParamInt("ValConf")) {
      case kConfigApply:
        ApplySettings();
        break;
      case kConfigDeleteUser:
        DeleteUserSettings();
        // The delete does not save by itself, so the flag brings about the save at the end.
        // Applying and generating call ConfigSave on their own.
        changed = true;
        break;
      case kConfigGenerate:
        GenerateSettings();
        break;
      default:
        break;
    }
    // ApplyPostedEdits stands on the left of the || so that it runs even when a command has
    // already set `changed`. Only page 0 has the tables whose fields it reads.
    if (code == 0) changed = ApplyPostedEdits(*p) || changed;
  }
  // The page takes no file: one posted to it (the upload form of page 17 posts here) is dropped.
  std::string uploaded_name;
  if (p->ExtractUploadedFile(uploaded_name, kCfgShownMax) != nullptr) {
    note = GetText(kCfgTextUploadRefused);
    ShellLog("settings page: the file " + uploaded_name + " posted to it was refused");
  }
  // A refused upload takes precedence over a note from the edits. The session variable is deleted
  // either way, so a note is shown once.
  if (note.empty()) note = p->GetSessionVarStr("ConfigNote", "");
  p->DeleteSessionVar("ConfigNote");

  p->Clear(true);
  // The requested code is put back after the clear, so that the page being built carries it.
  p->PageCode = code;
  if (code == kConfigPageUpload) {
    p->WriteUploadForm(0, this, 0, kCfgUploadButton, 0, 0, 0, true, 220, "");
    if (changed && hard != nullptr) hard->ConfigSave();
    return;
  }
  TNod* disk = CfgFlashDiskNode();
  // These pages belong to the disk node. The return skips the save at the end of the method, so
  // this branch makes its own, as the upload page does.
  if (disk != nullptr && (code == 1 || code == 2 || code == 3 || code == 5)) {
    p->RedirectToNode(disk, code, "");
    if (changed && hard != nullptr) hard->ConfigSave();
    return;
  }
  p->BeginHeaderForm(GetText(kCfgTextDiskManagement), kCfgPicDisk, this, code,
                     HeaderButtons({kActionRefresh, kActionCancel, kActionEnable}), true);
  EmitBr();
  p->BeginTabBar();
  if (disk != nullptr) {
    p->WriteTabById(kCfgTextParametering, disk, 2, "", 0);
    p->WriteTabById(kCfgTextAdvanced, disk, 3, "", 0);
  }
  p->WriteTabById(kCfgTextConfigIni, this, 0, "", 0);
  if (disk != nullptr) p->WriteTabById(kCfgTextFile, disk, 1, "", 0);
  p->EndTabBar();
  if (!note.empty()) {
    p->Write("<p class=\"WError\">");
    p->WriteEscaped(note);
    p->Write("</p>");
  }
  if (code == 0) {
    WriteSystemTable(*p);
    WriteUserTable(*p);
  }
  WriteFooter(*p, code);
  if (changed && hard != nullptr) hard->ConfigSave();
}

void TNodConfig::WriteSystemTable(THTMLBuffer& p) {
  THard* hard = Hard();
  EmitBr();
  p.WriteTitleBar(GetText(kCfgTextSystem), kCfgPicSystem);
  static constexpr THTMLBuffer::TColumn kColumns[] = {
      {20, 2, kCfgTextNumber}, {20, 2, kCfgTextEnabled}, {150, 1, kCfgTextLabel}, {150, 1, kCfgTextValue}};
  p.BeginColumnsTable(kColumns, std::size(kColumns), 0, 0, 0, false);
  for (int row = 0; row < kConfigSystemKeys; ++row) {
    // Without a hardware object (no settings file) every key shows as absent.
    const std::string stored =
        hard != nullptr ? hard->ConfigReadStr(kCfgSystem, kCfgSystemKeys[row], "HS") : "HS";
    // The same marker idea as in CfgSystemKeyPresent, with its own text: a key with an empty value
    // shows as enabled.
    const bool present = !SameText(stored, "HS");
    p.BeginRow(22, 0);
    p.WriteTextCell(std::to_string(row + 1), false);
    EmitCheckBoxCell(row, kConfigColEnabled, present);
    p.WriteTextCell(kCfgSystemKeys[row], false);
    // This value is a yes or no, so its value cell is a second check box in the value column.
    if (row == kCfgRowDhcp) {
      EmitCheckBoxCell(row, kConfigColValue, present && StrToBool(stored));
    } else {
      EmitInputCell(row, kConfigColValue, present ? stored : std::string(), present ? 40 : 0, kCfgTextInput);
    }
    p.Write("</tr>");
  }
  p.EndTable();
}

void TNodConfig::WriteUserRow(THTMLBuffer& p, uint16_t number, const std::string& key,
                              const std::string& value, bool is_new) {
  p.BeginRow(22, 0);
  p.WriteTextCell(std::to_string(number), false);
  p.Write("<td><table cellspacing=\"0\" cellpadding=\"0\"><tr>");
  // Rows are numbered from 1 on the page but post from 0: the row shown as 1 posts row 0.
  EmitInputCell(number - 1, kConfigColPath, key, 61, kCfgTextInput);
  p.Write("<td>");
  // The address stands inside a script string literal, so it is escaped for that context.
  const std::string explorer = NodePageUrl(ExplorerFolder(), 0);
  p.WriteImageButton("window.open('" + Escape(explorer, kEscapeScriptString) +
                         "','','height=400,width=300,toolbar=no,scrollbars=yes');",
                     0, LibFileUrlOfKind(kCfgPicExplorer, 2), GetText(kCfgTextVariableExplorer), true, false,
                     "");
  p.Write("</td></tr></table></td>");
  EmitInputCell(number - 1, kConfigColUserValue, value, 61, kCfgTextInput);
  // The warning picture marks a stored path that leads to no node at present. The blank row has no
  // path yet and gets an empty cell.
  if (is_new || FindByPath(this, key) != nullptr)
    EmitEmptyTdStyled("");
  else
    EmitCenteredImageCell(kCfgPicWarning, 0, "");
  if (!is_new)
    p.WriteToolConfirmCell(kCfgPicKill,
                           PostUrlScript(p.NodeUrlWithParams(this, 0, AppendUrlParam("KILL", key))),
                           GetText(kCfgTextDelete) + " ?", GetText(kCfgTextDelete));
  p.Write("</tr>");
}

void TNodConfig::WriteUserTable(THTMLBuffer& p) {
  EmitBr();
  p.WriteTitleBar(GetText(kCfgTextUser), kCfgPicUser);
  const uint16_t n = WriteUserRows(false);
  // The blank row for a new entry counts as a row: 7 entries make 8 rows, which at 5 per page puts
  // the blank one on the second page.
  p.BeginPaging(static_cast<uint16_t>(n + 1), kCfgUserRowsPerPage);
  static constexpr THTMLBuffer::TColumn kColumns[] = {{20, 2, kCfgTextNumber},
                                                      {170, 1, kCfgTextAccessPath},
                                                      {130, 1, kCfgTextValue},
                                                      {10, 2, kCfgTextStatus},
                                                      {10, 2, 0}};
  p.BeginColumnsTable(kColumns, std::size(kColumns), 0, 0, 0, false);
  WriteUserRows(true);
  // NextRowInPage is asked first, so the blank row takes its place in the paging even when the
  // entry limit then keeps it from being drawn.
  if (p.NextRowInPage() && n < kConfigMaxUserEntries)
    WriteUserRow(p, static_cast<uint16_t>(n + 1), "", "", true);
  p.EndTable();
  p.Write("<table><tr><td Align=center>");
  p.WritePager();
  p.Write("</td></tr></table>");
  p.EndTitleBar();
}

void TNodConfig::WriteFooter(THTMLBuffer& p, int32_t code) {
  EmitBr();
  p.WriteTitleBar(GetText(kCfgTextPreferences), kCfgPicPreferences);
  const bool may_write = UserLevelAtLeast(std::max<int>(kCfgEditLevel, GetWriteLevel()));
  static constexpr struct {
    int32_t Command;
    int32_t Text;
  } kCommands[] = {{kConfigApply, kCfgTextApply},
                   {kConfigDeleteUser, kCfgTextDelete},
                   {kConfigGenerate, kCfgTextGenerate}};
  bool first = true;
  for (const auto& c : kCommands) {
    // The first label opens its cell; the next rows' cells come with NextTitleBarRow.
    if (first)
      p.Write("<td width=250>");
    else
      p.NextTitleBarRow();
    first = false;
    p.WriteEscaped(GetText(c.Text));
    p.Write("</td><td>");
    // A user below the level sees the labels without buttons. This only shapes the display;
    // WritePage checks the level again when a command arrives.
    if (may_write)
      p.WriteConfirmImageLink(
          kCfgPicCommand,
          PostUrlScript(p.NodeUrlWithParams(this, code, AppendUrlParamInt("ValConf", c.Command))),
          GetText(c.Text) + " ?", GetText(c.Text));
  }
  p.EndTitleBar();
  p.Write("</br>");
}
