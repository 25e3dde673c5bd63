/*
 * Presents the site settings, run figures, storage figures, application file and clock as children
 * of the system node. Most values are not kept in the nodes: GetChildValue fetches them on demand
 * from the settings, the THard object, the tree root or the time functions, and SetChildValue
 * writes them back, often calling ChildChanged when something really changed. Command children
 * work through their parent's NodeChanged, which restarts, saves or refreshes the clock.
 * HandleStage declares children at Create, prepares them at Start and polls memory and clock at
 * Run. An uploaded file goes from ImportAppFile through the Structure node to THard.
 */
#include "tree/system/system_node.h"

#include <algorithm>
#include <array>
#include <memory>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/identity.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zq7.h"
#include "kit/menu_entries.h"
#include "nodes/class_factory.h"
#include "nodes/hard_node.h"
#include "nodes/persistence.h"
#include "nodes/properties.h"
#include "nodes/root.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodSystem, TNodProperty, NodInfo(kKindString, 80, kNodDefaultIcon, kTextSystem));
ORVO_NOD_CLASS_DEFINE(TNodSystemExec, TNodProperty, NodInfoDefault(kKindNil, 0));
ORVO_NOD_CLASS_DEFINE(TNodSystemMemory, TNodProperty, NodInfoDefault(kKindLong, 0));
ORVO_NOD_CLASS_DEFINE(TNodSystemStructure, TNodProperty, NodInfoDefault(kKindNil, 0));
ORVO_NOD_CLASS_DEFINE(TNodSystemClock, TNodProperty, NodInfoDefault(kKindString, 0));

// Classes of fixed children that other subsystems build and that have no stored class id: referenced weakly,
// so that the real class is taken as soon as it is linked in; until then the child is a plain folder that
// keeps whatever the application file brings for it.
extern const TNodClass ClassTNodSystemPreferences __attribute__((weak));
extern const TNodClass ClassTNodConfig __attribute__((weak));
extern const TNodClass ClassTNodAttribFolderSet __attribute__((weak));
extern const TNodClass ClassTNodFolderRessModel __attribute__((weak));

namespace {

// Captions of the system node's menu entries, and the page they open besides its own.
constexpr int32_t kTextMenuSystem = 962010;
constexpr int32_t kTextMenuMaintenance = 962017;
constexpr int32_t kSystemPageMaintenance = 4;

// Both pointers are set in the Create stage and cleared in the Stop stage, so SystemNode() and
// SystemRModel() give null outside that span.
TNodSystem* TheSystem = nullptr;
TNod* TheRModel = nullptr;

// Takes a pointer because a weak symbol that nothing defines has a null address. With a reference
// parameter the null test would be meaningless, since a reference may be assumed to refer to an
// object.
const TNodClass& WeakOrFolder(const TNodClass* cls) {
  return cls != nullptr ? *cls : ClassTNodFolder;
}

// A fixed child: properties are declared (their names come from the owner), named classes get their name.
TNod* DeclareFixedChild(TNod& owner, int32_t id, const TNodClass& cls, uint8_t flags, const char* name) {
  if (NodClassInherits(&cls, ClassTNodProperty)) return owner.DeclareProperty(id, cls, flags, 0);
  return owner.DeclareNamedChild(id, cls, flags, name);
}

// Stores a cleaned text in a site setting and notifies the child when the stored text changed.
void StoreSiteText(TNod& owner, int32_t id, std::string_view text, std::string& field) {
  // Callers clean or cut the text first, so the comparison is between stored forms: a longer text
  // that is cut to what is already stored raises no change. The field is assigned before the
  // notification so that listeners read the new text.
  if (text == field) return;
  field.assign(text);
  owner.ChildChanged(id);
}

void StoreSiteBool(TNod& owner, int32_t id, bool on, bool& field) {
  // The same rule as for texts: store first, then notify, and stay silent when the value is the
  // same.
  if (on == field) return;
  field = on;
  owner.ChildChanged(id);
}

// Gives null when the top of the tree is not a TNodRoot; callers test for that and fall back to
// zero, an empty text or no action.
TNodRoot* RootOf(const TNod& node) {
  return dynamic_cast<TNodRoot*>(node.Root());
}

std::string PercentText(uint8_t percent) {
  // Caps the figure at 100, so 130 is written as "100%".
  return std::to_string(percent > 100 ? 100 : percent) + "%";
}

// Version text of the application file last loaded; empty when none was.
std::string LoadedFileVersionText(const TNodRoot* root) {
  // A loaded version of 0 is the mark for no file loaded, so it gives an empty text instead of a
  // formatted zero version.
  if (root == nullptr || root->LoadedFileVersion == 0) return std::string();
  std::array<uint8_t, 8> bytes{};
  const uint32_t date = root->LoadedFileDate;
  const uint32_t packed = root->LoadedFileVersion;
  // Packs the date into bytes 0 to 3 and the version into bytes 4 to 7, lowest byte first. A date
  // of 0x01020304 gives 04 03 02 01. Shifting instead of copying memory makes the order
  // independent of the processor.
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(date >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
  }
  return VersionText(VersionFromBytes(std::span<const uint8_t, 8>(bytes)));
}

}  // namespace

TNodSystem* SystemNode() {
  return TheSystem;
}

TNod* SystemRModel() {
  return TheRModel;
}

// Drops double quotes before cutting, so the length limit counts the characters that are kept.
std::string CleanSiteIdentity(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out.push_back(c);
  return CutText(out, kSiteIdentityMax);
}

// Control characters vanish, spaces become underscores, and the cut comes last: "My site" followed
// by a line feed gives "My_site".
std::string CleanSiteLabel(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 would be -61 and fall under the control character
    // test. As unsigned it is 195 and is kept.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32) continue;
    out.push_back(c == ' ' ? '_' : c);
  }
  return CutText(out, kSiteLabelMax);
}

// ---------------------------------------------------------------------------------------------------------
// TNodSystem

namespace {

// The 16 built-in properties, declared in this order.
constexpr TNod::TDeclRow kSystemProperties[] = {
    {kSysId, 190, 0, 0x97},
    {kSysKind, 190, 0, 0x97},
    {kSysVersion, 190, 0, 0x97},
    {kSysIdentity, 190, 0, 0xB7},
    {kSysLabel, 190, 0, 0xB7},
    {kSysURL, 190, 0, 0xB7},
    {kSysMail, 190, 0, 0xB7},
    {kSysMailPSWD, 190, 0, 0xB7},
    {kSysLanguage, 185, 0, 0xB7},
    {kSysAutoLanguage, 184, 0, 0xB7},
    {kSysWink, 184, 0, 0xB7},
    {kSysHelpLink, 190, 0, 0xB7},
    {kSysSoftwareVersion, 190, 0, 0x97},
    {kSysRootPath, 190, 0, 0xB7},
    {kSysOnPremisesEnabled, 184, 0, 0xB7},
    {kSysHostingRootDirName, 190, 0, 0xB7},
};

// Children whose read level is 1, in the order they are set.
constexpr int32_t kReadLevelOne[] = {kSysId,
                                     kSysKind,
                                     kSysVersion,
                                     kSysLabel,
                                     kSysIdentity,
                                     kSysURL,
                                     kSysLanguage,
                                     kSysAutoLanguage,
                                     kSysRootPath,
                                     kSysOnPremisesEnabled,
                                     kSysHostingRootDirName,
                                     kSysSoftwareVersion,
                                     kSysId,
                                     kSysClock,
                                     kSysAttribute};

}  // namespace

// Falls back to "System" so that the node has a name even when none is stored.
std::string TNodSystem::GetName() const {
  std::string name = TNodProperty::GetName();
  return name.empty() ? std::string("System") : name;
}

// Supplies the names of the children that are declared as properties, which carry none of their
// own. A new child id needs a case here, or the base class decides its name.
std::string TNodSystem::GetChildName(int32_t id) const {
  switch (id) {
    case kSysId:
      return "Id";
    case kSysKind:
      return "Kind";
    case kSysVersion:
      return "Version";
    case kSysIdentity:
      return "Identity";
    case kSysLabel:
      return "Label";
    case kSysURL:
      return "URL";
    case kSysMail:
      return "Mail";
    case kSysMailPSWD:
      return "MailPSWD";
    case kSysLanguage:
      return "Language";
    case kSysAutoLanguage:
      return "AutoLanguage";
    case kSysWink:
      return "Wink";
    case kSysHelpLink:
      return "HelpLink";
    case kSysHard:
      return "Hard";
    case kSysExec:
      return "Exec";
    case kSysMemory:
      return "Memory";
    case kSysStructure:
      return "Structure";
    case kSysClock:
      return "Clock";
    case kSysUser:
      return "User";
    case kSysPref:
      return "Pref";
    case kSysSession:
      return "Session";
    case kSysConfig:
      return "Config";
    case kSysAttribute:
      return "Attribute";
    case kSysRModel:
      return "RModel";
    case kSysRootPath:
      return "RootPath";
    case kSysOnPremisesEnabled:
      return "OnPremisesEnabled";
    case kSysHostingRootDirName:
      return "HostingRootDirName";
    case kSysSoftwareVersion:
      return "SoftwareVersion";
    default:
      return TNodProperty::GetChildName(id);
  }
}

TNodRoot* TNodSystem::TreeRoot() const {
  return RootOf(*this);
}

// The base class handles the stage first. Create builds the children, Start adds the menu entries
// and Stop takes back what the other two made public.
void TNodSystem::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      TheSystem = this;
      upload_status_ = kUploadAccepted;
      DeclarePropertiesFromTable(kSystemProperties, std::size(kSystemProperties));
      // The global hard node, when there is one, chooses the class of the Hard child; otherwise
      // the general class is used.
      TNodHard* hard = GlobalHardNode();
      DeclareFixedChild(*this, kSysHard, hard != nullptr ? hard->GetSystemNodeClass() : ClassTNodHardSystem,
                        0x97, "Hard");
      DeclareFixedChild(*this, kSysExec, ClassTNodSystemExec, 0x97, "Exec");
      DeclareFixedChild(*this, kSysMemory, ClassTNodSystemMemory, 0x97, "Memory");
      DeclareFixedChild(*this, kSysStructure, ClassTNodSystemStructure, 0xB7, "Structure");
      DeclareFixedChild(*this, kSysClock, ClassTNodSystemClock, 0xB7, "Clock");
      DeclareFixedChild(*this, kSysUser, NodClassById(9), 0xB7, "User");
      DeclareFixedChild(*this, kSysPref, WeakOrFolder(&ClassTNodSystemPreferences), 0xB7, "Pref");
      DeclareFixedChild(*this, kSysSession, NodClassById(557), 0x97, "Session");
      DeclareFixedChild(*this, kSysConfig, WeakOrFolder(&ClassTNodConfig), 0x87, "Config");
      DeclareFixedChild(*this, kSysAttribute, WeakOrFolder(&ClassTNodAttribFolderSet), 0xB7, "Attribute");
      rmodel_ = DeclareFixedChild(*this, kSysRModel, WeakOrFolder(&ClassTNodFolderRessModel), 0xB7, "RModel");
      TheRModel = rmodel_;
      // Must follow the declarations, since ChildById finds nothing before them. Ids without a
      // child are skipped, and an id listed twice just gets the same level again.
      for (int32_t id : kReadLevelOne)
        if (TNod* child = ChildById(id)) child->SetReadLevel(1);
      break;
    }
    case kNodStageStart:
      // Its own value (the product version) is never saved.
      SetFlags(Flags() & static_cast<uint8_t>(~kNodValuePersistent));
      SetLanguage(CurrentLanguage());
      // Runs the model stage for RModel here unless it is already in that state, so the stage is
      // not repeated.
      if (rmodel_ != nullptr && rmodel_->State() != kNodStateModel) rmodel_->RunStage(kNodStageModel);
      // Two entries lead to this node, one to its own page and one to page code 4. The single
      // RemoveMenuEntriesOf call at Stop goes by node, not by page.
      AddNodeToGUIMenu(MenuEntryOf(this, kMenuGroupConfiguration, 3, 0, 0, kTextMenuSystem));
      AddNodeToGUIMenu(
          MenuEntryOf(this, kMenuGroupConfiguration, 3, 0, kSystemPageMaintenance, kTextMenuMaintenance));
      break;
    case kNodStageStop:
      RemoveMenuEntriesOf(this);
      // If another system node has been created since, the pointers are that node's and are left
      // alone.
      if (TheSystem == this) {
        TheSystem = nullptr;
        TheRModel = nullptr;
      }
      break;
    default:
      break;
  }
}

bool TNodSystem::GetValue(TZODValue& value) {
  ValueFromStr(value, GetProductVersion());
  return true;
}

// Identity figures come from CurrentIdentity(), the texts and switches from the site settings. Ids
// without a case here, such as User or Pref, are left to the base class.
bool TNodSystem::GetChildValue(int32_t id, TZODValue& value) {
  const TSiteSettings& site = SiteSettings();
  THard* hard = Hard();
  switch (id) {
    case kSysId:
      ValueFromStr(value, IdToText(CurrentIdentity().Id));
      return true;
    case kSysKind:
      ValueFromStr(value, ModelNameText(CurrentIdentity().HardKind));
      return true;
    case kSysVersion:
      ValueFromStr(value, HardVersionText(CurrentIdentity().HardIndex));
      return true;
    case kSysIdentity:
      ValueFromStr(value, site.Identity);
      return true;
    case kSysLabel:
      ValueFromStr(value, site.Label);
      return true;
    case kSysURL:
      ValueFromStr(value, site.Url);
      return true;
    case kSysMail:
      ValueFromStr(value, site.Mail);
      return true;
    case kSysMailPSWD: {
      // Only the save of the configuration reads the password back; every other reader gets nothing.
      TNodTreeState* tree = TreeState();
      // With no tree state there is no save in progress, so the password is withheld then as well.
      ValueFromStr(value, tree != nullptr && tree->Saving ? std::string_view(site.MailPassword) : "");
      return true;
    }
    case kSysLanguage:
      ValueFromSmall(value, static_cast<int8_t>(CurrentLanguage()));
      return true;
    case kSysAutoLanguage:
      ValueFromBool(value, site.AutoLanguage);
      return true;
    case kSysWink:
      // Locate state 6 is the one that reads as on. Other states, and a missing THard object, read
      // as false.
      ValueFromBool(value, hard != nullptr && hard->LocateState() == 6);
      return true;
    case kSysHelpLink:
      ValueFromStr(value, site.HelpLink);
      return true;
    case kSysSoftwareVersion:
      ValueFromStr(value, GetProductVersion());
      return true;
    case kSysRootPath:
      ValueFromStr(value, site.RootPath);
      return true;
    case kSysOnPremisesEnabled:
      ValueFromBool(value, site.OnPremises);
      return true;
    case kSysHostingRootDirName:
      ValueFromStr(value, site.HostingRootDir);
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

// Ids handled here return true even when the value was unchanged or shortened; the result means
// the id was taken, not that something was altered. A caller that needs to know about a change
// must rely on the notification.
bool TNodSystem::SetChildValue(int32_t id, const TZODValue& value) {
  TSiteSettings& site = SiteSettings();
  switch (id) {
    case kSysIdentity:
      StoreSiteText(*this, id, CleanSiteIdentity(ValueAsStr(value)), site.Identity);
      return true;
    case kSysLabel:
      StoreSiteText(*this, id, CleanSiteLabel(ValueAsStr(value)), site.Label);
      return true;
    case kSysURL:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteTextMax), site.Url);
      return true;
    case kSysMail:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteTextMax), site.Mail);
      return true;
    case kSysMailPSWD:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteTextMax), site.MailPassword);
      return true;
    case kSysHelpLink:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteTextMax), site.HelpLink);
      return true;
    case kSysRootPath:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteLongTextMax), site.RootPath);
      return true;
    case kSysHostingRootDirName:
      StoreSiteText(*this, id, CutText(ValueAsStr(value), kSiteLongTextMax), site.HostingRootDir);
      return true;
    case kSysLanguage:
      // SetLanguage reports whether the language was really switched, and that result decides on
      // the notification.
      if (SetLanguage(ValueAsSmall(value))) ChildChanged(id);
      return true;
    case kSysAutoLanguage:
      StoreSiteBool(*this, id, ValueAsBool(value), site.AutoLanguage);
      return true;
    case kSysOnPremisesEnabled:
      StoreSiteBool(*this, id, ValueAsBool(value), site.OnPremises);
      return true;
    case kSysWink: {
      THard* hard = Hard();
      if (hard == nullptr) return true;
      // Read before SetLocateState, which overwrites the state. The state is written as 6 or 5
      // each time, but the change is announced only when on and off really swap.
      const bool was = hard->LocateState() == 6;
      const bool on = ValueAsBool(value);
      hard->SetLocateState(on ? 6 : 5);
      if (on != was) ChildChanged(id);
      return true;
    }
    default:
      return TNodProperty::SetChildValue(id, value);
  }
}

// Checks an uploaded application file and passes it on for writing. The status is kept in
// upload_status_ as well as returned. An upload that is null, empty or not one whole container
// leaves kUploadAccepted and nothing is written.
uint8_t TNodSystem::ImportAppFile(TBuffer* upload) {
  upload_status_ = kUploadAccepted;
  if (upload == nullptr || upload->Size() == 0) return upload_status_;
  std::unique_ptr<TZQ7> container = CreateZQ7(upload);
  // The container must span the whole upload. If bytes are left over before or after it, the sizes
  // differ and the upload is not taken as an application file.
  if (!container || container->Size() != upload->Size()) return upload_status_;
  // Set in advance, so a container that fails Verify or has the wrong kind leaves with this status
  // without a branch of its own.
  upload_status_ = kUploadIncompatible;
  if (container->Verify() && container->Result() != kZQ7BadKind) {
    // Kept from the check, because a successful write returns the container's own result code
    // instead of a plain success.
    const uint8_t result = container->Result();
    // The file takes the tree's place in the storage: what it holds beyond the tree's own size is the
    // tree's growth, admitted as every other writer's.
    TNodRoot* root = RootOf(*this);
    // The larger of the file's recorded size and the estimate for the present tree counts as space
    // already granted. Without a root this is 0, so the whole upload must be admitted.
    const uint64_t tree =
        root != nullptr ? std::max<uint64_t>(root->AppFileSize, EstimateSavedSize(root)) : 0;
    // With a tree of 40000 bytes, an upload of 50000 asks for 10000 more and one of 30000 asks for
    // nothing. The size test comes first because the unsigned subtraction would otherwise wrap to
    // a huge number.
    if (upload->Size() > tree && !StoreAdmits(THard::TStoreUse::kTree, upload->Size() - tree)) {
      upload_status_ = kUploadNoRoom;
      return upload_status_;
    }
    TNod* structure = ChildById(kSysStructure);
    TZODValue v;
    ValueFromBlob(v, container.get());
    // Goes through the File child's setter, which holds the check on state and value kind. The
    // container stays owned by this method, which keeps it alive until the call has returned.
    const bool written = structure != nullptr && structure->SetChildValue(kStructFile, v);
    upload_status_ = written ? result : static_cast<uint8_t>(kUploadWriteFailed);
  }
  return upload_status_;
}

// ---------------------------------------------------------------------------------------------------------
// TNodSystemExec

namespace {

// Declared as a block at Create. Apart from Reset, whose change is acted on in NodeChanged, the
// rows get their values from GetChildValue, so a new row normally needs a case there and in
// GetChildName.
constexpr TNod::TDeclRow kExecProperties[] = {
    {kExecReset, 25, 0, 0xA7},    {kExecStart, 190, 0, 0x9F},   {kExecObject, 187, 0, 0x9F},
    {kExecTask, 187, 0, 0x97},    {kExecLoopMin, 187, 0, 0xBF}, {kExecLoopAverage, 187, 0, 0xBF},
    {kExecLoopMax, 187, 0, 0xBF}, {kExecDebug, 190, 0, 0xB7},
};

uint16_t LoopFigure(const TZODValue& value) {
  // Negative figures become 0: a bare cast to 16 bits would turn -5 into 65531.
  const int32_t x = ValueAsLong(value);
  return static_cast<uint16_t>(x < 0 ? 0 : x);
}

}  // namespace

std::string TNodSystemExec::GetChildName(int32_t id) const {
  switch (id) {
    case kExecReset:
      return "Reset";
    case kExecStart:
      return "Start";
    case kExecObject:
      return "Object";
    case kExecTask:
      return "Task";
    case kExecLoopMin:
      return "LoopMin";
    case kExecLoopAverage:
      return "LoopAverage";
    case kExecLoopMax:
      return "LoopMax";
    case kExecDebug:
      return "Debug";
    default:
      return TNodProperty::GetChildName(id);
  }
}

void TNodSystemExec::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclarePropertiesFromTable(kExecProperties, std::size(kExecProperties));
  } else if (stage == kNodStageStart) {
    // Clears the debug text at Start, so that the node begins its run without text set earlier.
    if (THard* hard = Hard()) hard->SetDebugText(std::string());
    if (TNod* reset = ChildById(kExecReset)) reset->SetFlags(reset->Flags() | kNodMarked);
  }
}

// Reads the figures at the moment of the call. Without a root, tree state or THard object the
// number is 0 and the text empty, so the page can still be shown.
bool TNodSystemExec::GetChildValue(int32_t id, TZODValue& value) {
  TNodRoot* root = RootOf(*this);
  switch (id) {
    case kExecStart:
      ValueFromStr(value, FormatSecs(GetKernelStartTime(), 2));
      return true;
    case kExecObject: {
      TNodTreeState* tree = TreeState();
      ValueFromLong(value, tree != nullptr ? static_cast<int32_t>(tree->LiveNodeCount) : 0);
      return true;
    }
    case kExecTask:
      ValueFromLong(value, root != nullptr ? static_cast<int32_t>(root->CyclicCount()) : 0);
      return true;
    case kExecLoopMin:
      ValueFromLong(value, root != nullptr ? root->ShortestPassMs() : 0);
      return true;
    case kExecLoopAverage:
      ValueFromLong(value, root != nullptr ? root->MeanSpacingMs() : 0);
      return true;
    case kExecLoopMax:
      ValueFromLong(value, root != nullptr ? root->LongestPassMs() : 0);
      return true;
    case kExecDebug: {
      THard* hard = Hard();
      ValueFromStr(value, hard != nullptr ? hard->GetDebugText() : std::string());
      return true;
    }
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

// The three loop figures can be written as well as read, for instance with 0 to begin a new
// measurement. Without a root the write is accepted and has no effect.
bool TNodSystemExec::SetChildValue(int32_t id, const TZODValue& value) {
  TNodRoot* root = RootOf(*this);
  switch (id) {
    case kExecLoopMin:
      if (root != nullptr) root->SetShortestPassMs(LoopFigure(value));
      return true;
    case kExecLoopAverage:
      if (root != nullptr) root->SetMeanSpacingMs(LoopFigure(value));
      return true;
    case kExecLoopMax:
      if (root != nullptr) root->SetLongestPassMs(LoopFigure(value));
      return true;
    case kExecDebug:
      if (THard* hard = Hard()) hard->SetDebugText(CutText(ValueAsStr(value), kSiteLongTextMax));
      return true;
    default:
      return TNodProperty::SetChildValue(id, value);
  }
}

// A change reported for Reset restarts the hardware object without looking at the child's value.
// The test on the parent keeps out a deeper node that happens to have the same id.
void TNodSystemExec::NodeChanged(TNod* node) {
  if (node != nullptr && node != this && node->Parent() == this && node->Id() == kExecReset) {
    if (THard* hard = Hard()) hard->Restart();
    return;
  }
  TNodProperty::NodeChanged(node);
}

// ---------------------------------------------------------------------------------------------------------
// TNodSystemMemory

namespace {

// Each row is computed in GetChildValue, which has one branch with a THard object and one without;
// a new figure must be added to both.
constexpr TNod::TDeclRow kMemoryProperties[] = {
    {kMemFreeSize, 187, 0, 0x9F},        {kMemSizeDisk, 189, 0, 0x9F},      {kMemFreeDisk, 189, 0, 0x9F},
    {kMemFileCount, 187, 0, 0x9F},       {kMemFreeFileCount, 187, 0, 0x9F}, {kMemFree, 190, 0, 0x9F},
    {kMemPercentFreeDisk, 190, 0, 0x9F},
};

}  // namespace

std::string TNodSystemMemory::GetChildName(int32_t id) const {
  switch (id) {
    case kMemFreeSize:
      return "FreeSize";
    case kMemSizeDisk:
      return "SizeDisk";
    case kMemFreeDisk:
      return "FreeDisk";
    case kMemFileCount:
      return "FileCount";
    case kMemFreeFileCount:
      return "FreeFileCount";
    case kMemFree:
      return "Free";
    case kMemPercentFreeDisk:
      return "PercentFreeDisk";
    default:
      return TNodProperty::GetChildName(id);
  }
}

void TNodSystemMemory::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclarePropertiesFromTable(kMemoryProperties, std::size(kMemoryProperties));
  } else if (stage == kNodStageStart) {
    // Asks for repeated Run stages with period 0, which lets the percentage be polled below.
    SetCyclic(true);
    SetCyclePeriod(*this, 0);
  } else if (stage == kNodStageRun) {
    THard* hard = Hard();
    const int32_t percent = hard != nullptr ? hard->StatPercent() : 0;
    // Run comes round often, so a change is raised only when the percentage differs from the last
    // one announced. Going from 40 to 40 is silent, from 40 to 41 notifies Free once.
    if (percent != last_percent_) {
      last_percent_ = percent;
      ChildChanged(kMemFree);
    }
  }
}

// The node's own value is the statistics base of the THard object, or 0 when there is none.
bool TNodSystemMemory::GetValue(TZODValue& value) {
  THard* hard = Hard();
  ValueFromLong(value, hard != nullptr ? static_cast<int32_t>(hard->GetStatBase()) : 0);
  return true;
}

bool TNodSystemMemory::GetChildValue(int32_t id, TZODValue& value) {
  THard* hard = Hard();
  // Without a THard object the children still answer, with zeros of the same value kind as in the
  // live case: "0%" for the two percentages, doubles for the two disk sizes, long integers for the
  // rest.
  if (hard == nullptr) {
    if (id == kMemFree || id == kMemPercentFreeDisk) {
      ValueFromStr(value, PercentText(0));
      return true;
    }
    // The range test relies on the ids from kMemFreeSize to kMemFreeFileCount being numeric
    // figures. An id with a text value must not be placed between them.
    if (id >= kMemFreeSize && id <= kMemFreeFileCount) {
      if (id == kMemSizeDisk || id == kMemFreeDisk)
        ValueFromDouble(value, 0);
      else
        ValueFromLong(value, 0);
      return true;
    }
    return TNodProperty::GetChildValue(id, value);
  }
  switch (id) {
    case kMemFreeSize:
      ValueFromLong(value, static_cast<int32_t>(hard->MemFree()));
      return true;
    case kMemSizeDisk:
      // Disk figures travel as doubles because a size in a 32-bit integer would end at 2147483647.
      ValueFromDouble(value, static_cast<double>(hard->DiskSize()));
      return true;
    case kMemFreeDisk:
      ValueFromDouble(value, static_cast<double>(hard->DiskFreeFigure()));
      return true;
    case kMemFileCount:
      ValueFromLong(value, static_cast<int32_t>(hard->FilesTotal()));
      return true;
    case kMemFreeFileCount:
      ValueFromLong(value, static_cast<int32_t>(hard->FilesFree()));
      return true;
    case kMemFree:
      ValueFromStr(value, PercentText(hard->StatPercent()));
      return true;
    case kMemPercentFreeDisk:
      ValueFromStr(value, PercentText(hard->DiskFreePercent()));
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

// ---------------------------------------------------------------------------------------------------------
// TNodSystemStructure

namespace {

constexpr TNod::TDeclRow kStructureProperties[] = {
    {kStructSave, 25, 0, 0xA7},
    {kStructError, 190, 0, 0x9F},
    {kStructSize, 187, 0, 0x9F},
    {kStructFile, 191, 0, 0xBF},
};

// Refuses a save while the file status is busy or waiting, or when there is no THard object. Other
// states, an earlier error among them, allow a new attempt.
bool SaveAllowed(THard* hard) {
  if (hard == nullptr) return false;
  const uint8_t status = hard->GetFileStatus();
  return status != kResultBusy && status != kResultWait;
}

}  // namespace

std::string TNodSystemStructure::GetChildName(int32_t id) const {
  switch (id) {
    case kStructSave:
      return "Save";
    case kStructError:
      return "Error";
    case kStructSize:
      return "Size";
    case kStructFile:
      return "File";
    case kStructVersion:
      return "Version";
    default:
      return TNodProperty::GetChildName(id);
  }
}

void TNodSystemStructure::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclarePropertiesFromTable(kStructureProperties, std::size(kStructureProperties));
    // Declared apart from the table because it names its class directly. The text is worked out
    // from the loaded file's date and version on each read.
    DeclareProperty(kStructVersion, ClassTNodPropVirtualString, 0x9F, 0);
  }
}

void TNodSystemStructure::NodeChanged(TNod* node) {
  if (node != nullptr && node != this && node->Parent() == this && node->Id() == kStructSave) {
    // Save acts on true only, so setting the child back to false starts nothing. A refused save is
    // dropped, not queued, and the base class does not see the event in either case.
    if (GetAsBoolean(*node) && SaveAllowed(Hard())) {
      if (TNodRoot* root = RootOf(*this)) SaveConfiguration(root);
    }
    return;
  }
  TNodProperty::NodeChanged(node);
}

bool TNodSystemStructure::GetChildValue(int32_t id, TZODValue& value) {
  THard* hard = Hard();
  TNodRoot* root = RootOf(*this);
  switch (id) {
    case kStructError:
      ValueFromStr(value, ResultCodeText(hard != nullptr ? hard->GetFileStatus() : 0));
      return true;
    case kStructSize:
      ValueFromLong(value, root != nullptr ? static_cast<int32_t>(root->AppFileSize) : 0);
      return true;
    case kStructFile:
      // File works in one direction: reading gives a blob without content, while writing replaces
      // the application file. The stored file cannot be fetched through this child.
      ValueFromBlob(value, nullptr);
      return true;
    case kStructVersion:
      ValueFromStr(value, LoadedFileVersionText(root));
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

bool TNodSystemStructure::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kStructFile) return TNodProperty::SetChildValue(id, value);
  // Outside the running state the value is accepted and dropped, so that the application file is
  // not replaced at that time.
  if (State() != kNodStateRunning) return true;
  // The kind is tested before the blob pointer is read, since the pointer has a meaning only for a
  // blob value. A wrong kind or a null blob returns false.
  if (value.Kind != kKindBlob || value.Value.Blob == nullptr) return false;
  THard* hard = Hard();
  return hard != nullptr && hard->WriteAppFile(*value.Value.Blob);
}

// ---------------------------------------------------------------------------------------------------------
// TNodSystemClock

namespace {

// The date and time parts come from the snapshot in date_, the others from the time functions. A
// new row needs a case in GetChildValue and in GetChildName.
constexpr TNod::TDeclRow kClockProperties[] = {
    {kClockYear, 185, 0, 0x97}, {kClockMonth, 185, 0, 0x97},     {kClockDay, 185, 0, 0x97},
    {kClockHour, 185, 0, 0x97}, {kClockMinute, 185, 0, 0x97},    {kClockSecond, 185, 0, 0x97},
    {kClockTick, 186, 0, 0x97}, {kClockDayOfYear, 186, 0, 0x97}, {kClockDayOfWeek, 185, 0, 0x97},
    {kClockGMT, 185, 0, 0xB7},  {kClockWinSum, 184, 0, 0xB7},    {kClockUTC, 187, 0, 0xB7},
};

// Limits for the GMT child in whole hours; SetChildValue moves values beyond them to the nearer
// end.
constexpr int kZoneMin = -13;
constexpr int kZoneMax = 14;
constexpr uint16_t kClockTolerance = 30;

// True while the application file is being read into the tree. The setters use it to ignore times
// that come from the file.
bool Loading(const TNod& node) {
  TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->Loading;
}

}  // namespace

std::string TNodSystemClock::GetChildName(int32_t id) const {
  switch (id) {
    case kClockYear:
      return "Year";
    case kClockMonth:
      return "Month";
    case kClockDay:
      return "Day";
    case kClockHour:
      return "Hour";
    case kClockMinute:
      return "Minute";
    case kClockSecond:
      return "Second";
    case kClockTick:
      return "Tick";
    case kClockDayOfYear:
      return "DayOfYear";
    case kClockDayOfWeek:
      return "DayOfWeek";
    case kClockGMT:
      return "GMT";
    case kClockWinSum:
      return "WinSum";
    case kClockUTC:
      return "UTC";
    default:
      return TNodProperty::GetChildName(id);
  }
}

void TNodSystemClock::HandleStage(uint8_t stage) {
  TNodProperty::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclarePropertiesFromTable(kClockProperties, std::size(kClockProperties));
      // Starting values for a new clock: summer time on and a zone of one hour. A later write to
      // WinSum or GMT replaces them.
      SetSummerTime(true);
      SetChildSmall(*this, kClockGMT, 1);
      break;
    case kNodStageStart:
      // The clock is refreshed before the time is read, so that the first snapshot rests on the
      // current time. Filling local_secs_ and date_ here gives Tick a real date to compare with,
      // instead of reporting changes against an unset one.
      RefreshClock();
      local_secs_ = NowLocal();
      date_ = SecsToDateRecord(local_secs_);
      SetCyclic(true);
      SetCyclePeriod(*this, 0);
      break;
    case kNodStageRun:
      Tick();
      break;
    default:
      break;
  }
}

// Announces the passing of time to whoever watches the clock's children. It compares the new date
// with the previous snapshot and notifies from the second upwards.
void TNodSystemClock::Tick() {
  const int32_t now = NowLocal();
  // Tests for a difference, not for a later time, so a clock that was set back is noticed too.
  if (now == local_secs_) return;
  // The period 0 set at Start lasts until the first new second is seen, which finds the edge of
  // the second quickly. From then on 990 applies.
  SetCyclePeriod(*this, 990);
  // The old record must be copied before date_ is overwritten. Both members hold the new time
  // before the first notification, so a listener that reads Minute during the Second event gets
  // the new minute.
  const TDateRecord old = date_;
  local_secs_ = now;
  date_ = SecsToDateRecord(now);
  // From the smallest unit up, stopping at the first field that did not change.
  ChildChanged(kClockSecond);
  // Going from 10:59:59 to 11:00:00 notifies Second, Minute and Hour and stops at the unchanged
  // day. Midnight from 31 January to 1 February goes on to Month and stops at Year.
  if (date_.Minute == old.Minute) return;
  ChildChanged(kClockMinute);
  if (date_.Hour == old.Hour) return;
  ChildChanged(kClockHour);
  if (date_.Day == old.Day) return;
  ChildChanged(kClockDay);
  // Day of year and day of week have no comparison of their own, because they move together with
  // the day.
  ChildChanged(kClockDayOfYear);
  ChildChanged(kClockDayOfWeek);
  if (date_.Month == old.Month) return;
  ChildChanged(kClockMonth);
  if (date_.Year == old.Year) return;
  ChildChanged(kClockYear);
}

// Formats the time at the moment of the call, not the snapshot taken by Tick.
bool TNodSystemClock::GetValue(TZODValue& value) {
  ValueFromStr(value, SecsText(NowLocal(), 2));
  return true;
}

bool TNodSystemClock::SetValue(const TZODValue& value) {
  // A time found in the application file dates from when the file was saved, so it must not set
  // the clock. It is accepted without effect, which lets loading go on.
  if (Loading(*this)) return true;
  const std::string text = ValueAsStr(value);
  // An empty text would give no date to parse, so it leaves the clock as it is.
  if (text.empty()) return true;
  AdjustClockFromDateTime(*this, ParseDateRecord(text, 2), 0);
  return true;
}

bool TNodSystemClock::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kClockYear:
      ValueFromSmall(value, static_cast<int8_t>(date_.Year));
      return true;
    case kClockMonth:
      ValueFromSmall(value, static_cast<int8_t>(date_.Month));
      return true;
    case kClockDay:
      ValueFromSmall(value, static_cast<int8_t>(date_.Day));
      return true;
    case kClockHour:
      ValueFromSmall(value, static_cast<int8_t>(date_.Hour));
      return true;
    case kClockMinute:
      ValueFromSmall(value, static_cast<int8_t>(date_.Minute));
      return true;
    case kClockSecond:
      ValueFromSmall(value, static_cast<int8_t>(date_.Second));
      return true;
    case kClockTick:
      ValueFromShort(value, static_cast<int16_t>(GetClockMs()));
      return true;
    case kClockDayOfYear:
      ValueFromShort(value, static_cast<int16_t>(DayOfYear(date_)));
      return true;
    case kClockDayOfWeek:
      ValueFromSmall(value, static_cast<int8_t>(DayOfWeek(NowLocal())));
      return true;
    case kClockGMT:
      ValueFromSmall(value, static_cast<int8_t>(GetTimeZoneHours()));
      return true;
    case kClockWinSum:
      ValueFromBool(value, GetSummerTime());
      return true;
    case kClockUTC:
      ValueFromLong(value, NowUtc());
      return true;
    default:
      return TNodProperty::GetChildValue(id, value);
  }
}

bool TNodSystemClock::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kClockGMT: {
      int32_t hours = ValueAsLong(value);
      // Clamps before comparing: 20 becomes 14 and -15 becomes -13. Writing 20 while the zone is
      // already 14 therefore raises no change.
      hours = hours < kZoneMin ? kZoneMin : hours > kZoneMax ? kZoneMax : hours;
      if (hours == GetTimeZoneHours()) return true;
      SetTimeZoneHours(hours);
      // The new zone is set first; the notification then brings NodeChanged to refresh the clock
      // with it.
      ChildChanged(id);
      return true;
    }
    case kClockWinSum: {
      const bool on = ValueAsBool(value);
      // Setting the same summer time again is ignored, so the clock is not refreshed for nothing.
      if (on == GetSummerTime()) return true;
      SetSummerTime(on);
      ChildChanged(id);
      return true;
    }
    case kClockUTC:
      // As with the node's own value, a UTC time read from the file is already past and is
      // skipped.
      if (Loading(*this)) return true;
      // The tolerance goes to AdjustClock, and its result decides whether the UTC child is
      // reported as changed.
      if (AdjustClock(*this, ValueAsLong(value), kClockTolerance)) ChildChanged(id);
      return true;
    default:
      return TNodProperty::SetChildValue(id, value);
  }
}

// Zone and summer time decide how local time is derived, so a change of either refreshes the clock
// at once. Other children, and the node itself, go to the base class.
void TNodSystemClock::NodeChanged(TNod* node) {
  if (node != nullptr && node != this && node->Parent() == this &&
      (node->Id() == kClockGMT || node->Id() == kClockWinSum)) {
    RefreshClock();
    return;
  }
  TNodProperty::NodeChanged(node);
}
