/*
 * Keeps the list of module sites, hands them out one by one for polling and publishes the result
 * of each finished pass. NextSiteToPoll stores the link counters of the site just polled, moves on
 * and counts. When the list runs out, EndPass takes over the counts and the loop time, and Process
 * later reports the changed counts and sets the alarm. RunDueSites serves the sites' own cycles
 * apart from the polling order. Both paths use the cached list from Sites(), in which a site
 * waiting to be freed still appears, so each user of the list has to test PendingFree or go
 * through LiveSiteFrom.
 */
#include "fieldbus/halvobus/folder.h"

#include <algorithm>
#include <iterator>

#include "fieldbus/halvobus/gsm_site.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/sprites.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "kernel/zod.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/node_class.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

using halvobus::TDescriptor;
using halvobus::THalvoBusStats;

ORVO_NOD_CLASS_DEFINE(TNodRessHalvoBusFolder, TNodRess,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbFolder, kIconRess, kTextHlbFolderClass));

namespace {

// EndPass divides a literal 10000 by the number of passes, so the two values must change together.
constexpr uint16_t kWindowMs = 10000;
// An elapsed time with this value is kept out of the minimum and maximum.
constexpr uint16_t kInvalidElapsed = 0xFFFF;

// Point families of the I/O summary: class names, inputs or outputs, and the weight of a double output.
struct TFamily {
  const char* Name;
  // Tells which pair of buttons on the I/O page switches the family.
  bool Output;
  // Unused places are nullptr, and FamilyOf skips them.
  const char* Classes[4];
};

// The order gives the rows of the I/O summary, and the index into this table is the family number
// used throughout the file.
constexpr TFamily kFamilies[] = {
    {"DI", false, {"TNodRessHalvoBus_DI", "TNodRessKedaDI", "TNodRessKedaAlarm", nullptr}},
    {"DO", true, {"TNodRessHalvoBus_DO", "TNodRessKedaDO", "TNodRessKedaDOCP", "TNodRessHalvoBus_SV2DO"}},
    {"AI", false, {"TNodRessHalvoBus_AI", "TNodRessKedaAI", nullptr, nullptr}},
    {"AO", true, {"TNodRessHalvoBus_AO", "TNodRessHalvoBus_AV", "TNodRessKedaAO", "TNodRessKedaAVA"}},
    {"SV",
     true,
     {"TNodRessHalvoBus_SVA", "TNodRessHalvoBus_PID_SVA", "TNodRessKedaPID_SVA", "TNodRessKeda_SVA"}},
    {"FP", true, {"TNodRessHalvoBus_FP", "TNodRessKedaFP", "TNodRessKedaFPDirect", nullptr}},
};

// The family of a node's class (its own class or an ancestor listed), -1 for none.
int FamilyOf(const TNod& node) {
  // The first family with a match wins. Classes are compared by name, so this code needs no
  // reference to the class objects of the slot modules.
  for (int f = 0; f < static_cast<int>(std::size(kFamilies)); ++f)
    for (const char* name : kFamilies[f].Classes)
      if (name != nullptr && NodClassInheritsNamed(&node.Class(), name)) return f;
  return -1;
}

// The value of a point node is its in-service switch, the same value that SwitchPoints writes. A
// point whose value cannot be read counts as out of service.
bool PointInService(TNod& node) {
  TZODValue v;
  return node.GetValue(v) && ValueAsBool(v);
}

// Only the exact class name matches here, whereas FamilyOf accepts derived classes too.
bool IsDoubleOutput(const TNod& node) {
  return std::string_view(node.Class().Name) == "TNodRessHalvoBus_SV2DO";
}

// Visits a node before its children. The callback must not free or move the node it gets, because
// its children and next sibling are read afterwards.
template <class F>
void ForEachDescendant(TNod* top, const F& f) {
  for (TNod* c = top->FirstChild(); c != nullptr; c = c->NextSibling()) {
    f(c);
    ForEachDescendant(c, f);
  }
}

}  // namespace

void TNodRessHalvoBusFolder::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      GetOrCreateIOPin(*this, kHlbFolderConnected, ClassTNodPropIOOutVirtualDigital, 15, true, false,
                       "Connected");
      GetOrCreateIOPin(*this, kHlbFolderCount, ClassTNodPropIOOutVirtualAnalog, 11, true, false, "Count");
      GetOrCreateIOPin(*this, kHlbFolderCountOk, ClassTNodPropIOOutVirtualAnalog, 13, true, false, "CountOk");
      DeclareProperty(kHlbFolderLoopAverage, ClassTNodPropVirtualLong, kNodDeclaredValueNotSaved, 0);
      break;
    case kNodStageStart:
      // After a start the bus counts as unconnected until SetChildValue is told otherwise.
      connected_ = false;
      break;
    case kNodStageStop:
      // The next call of NextSiteToPoll then begins at the first site.
      current_ = nullptr;
      break;
    default:
      break;
  }
}

// These names repeat the ones given to the pins in HandleStage and must stay equal to them.
// LoopAverage is declared there without a name and gets it here.
std::string TNodRessHalvoBusFolder::GetChildName(int32_t id) const {
  switch (id) {
    case kHlbFolderConnected:
      return "Connected";
    case kHlbFolderCount:
      return "Count";
    case kHlbFolderCountOk:
      return "CountOk";
    case kHlbFolderLoopAverage:
      return "LoopAverage";
    default:
      return TNodRess::GetChildName(id);
  }
}

// The counts are those of the last finished pass, not of the pass still running.
bool TNodRessHalvoBusFolder::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHlbFolderConnected:
      ValueFromBool(value, connected_);
      return true;
    case kHlbFolderCount:
      ValueFromDouble(value, count_);
      return true;
    case kHlbFolderCountOk:
      ValueFromDouble(value, count_ok_);
      return true;
    case kHlbFolderLoopAverage:
      ValueFromLong(value, loop_average_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessHalvoBusFolder::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHlbFolderConnected: {
      const bool on = ValueAsBool(value);
      // An unchanged state is not reported, so repeated writes of the same value raise no change.
      if (on == connected_) return false;
      connected_ = on;
      ChildChanged(id);
      return true;
    }
    // These values are results of EndPass and cannot be written from outside.
    case kHlbFolderCount:
    case kHlbFolderCountOk:
    case kHlbFolderLoopAverage:
      return false;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

const std::vector<TNodRessHalvoBusSite*>& TNodRessHalvoBusFolder::Sites() const {
  // The flag is needed besides the stamp: before the first call the stamp is 0, which could equal
  // NodPathChanges while the list is still empty. The returned reference stays the same, but its
  // contents are replaced by the next call after a tree change.
  if (sites_made_ && sites_made_at_ == NodPathChanges) return sites_;
  sites_.clear();
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* site = dynamic_cast<TNodRessHalvoBusSite*>(c)) sites_.push_back(site);
  sites_made_ = true;
  sites_made_at_ = NodPathChanges;
  return sites_;
}

TNodRessHalvoBusSite* TNodRessHalvoBusFolder::LiveSiteFrom(size_t index) const {
  const std::vector<TNodRessHalvoBusSite*>& sites = Sites();
  // An index past the end gives nullptr, which SiteAfter relies on for the last site.
  for (; index < sites.size(); ++index)
    if (!sites[index]->PendingFree) return sites[index];
  return nullptr;
}

TNodRessHalvoBusSite* TNodRessHalvoBusFolder::SiteAfter(const TNodRessHalvoBusSite* site) const {
  const std::vector<TNodRessHalvoBusSite*>& sites = Sites();
  const auto at = std::find(sites.begin(), sites.end(), site);
  // A site that is not in the list has no successor, and NextSiteToPoll treats that like the end
  // of the list.
  if (at == sites.end()) return nullptr;
  return LiveSiteFrom(static_cast<size_t>(at - sites.begin()) + 1);
}

TNodRessHalvoBusSite* TNodRessHalvoBusFolder::FindSite(uint32_t zid) const {
  // A site waiting to be freed is passed over, so a module that is identified again meanwhile gets
  // a new site.
  for (TNodRessHalvoBusSite* s : Sites())
    if (!s->PendingFree && s->Zid() == zid) return s;
  return nullptr;
}

std::string TNodRessHalvoBusFolder::FreeSiteName() const {
  // The lowest free number is taken: with EXT001 and EXT003 present, the result is EXT002.
  for (int n = 1; n <= 999; ++n) {
    std::string name = "EXT" + IntToZeroFilled(n, 3);
    if (FindChildByName(name) == nullptr) return name;
  }
  return {};
}

namespace {

// The site class of the class id when this build has it, else the plain module site.
const TNodClass& BuiltSiteClass(uint32_t class_id) {
  const TNodClass& cls = NodClassById(class_id);
  // The lookup returns a reference and so cannot signal a missing class by nullptr; comparing the
  // id does that. The inheritance test makes sure that the cast in AddOrUpdateSite succeeds.
  if (cls.Info.ClassId == class_id && NodClassInherits(&cls, ClassTNodRessHalvoBusSite)) return cls;
  return ClassTNodRessHalvoBusSite;
}

// The site class of a module kind: the radio bridge, the GSM modules, the sensor module and the bus
// gateways have their own.
const TNodClass& SiteClassOfKind(int kind) {
  // The bare numbers 32, 33 and 41 are row numbers of the module catalogue (2COM GSM, 1COM GSM and
  // GSM Torq) and must follow any change of its order.
  switch (kind) {
    case halvobus::kKindRadioBridge:
      return ClassTNodRessHalvoBusBEO;
    case 32:
    case 33:
      return ClassTNodRessHalvoBusGSM;
    case 41:
      return ClassTNodRessHalvoBusGSMTorq;
    case halvobus::kKindDisplayTerminal:
      // The text terminal's class lives in a layer above the bus: it is found by its class id when built.
      return BuiltSiteClass(kClassIdHlbDisplayTerminal);
    case halvobus::kKindSensorModule:
      // The sensor module's and the gateways' classes live in layers of their own: they are found by their
      // class ids when built.
      return BuiltSiteClass(kClassIdHlbSensorModule);
    default:
      return IsHlbGatewayKind(kind) ? BuiltSiteClass(kClassIdHlbGateway) : ClassTNodRessHalvoBusSite;
  }
}

}  // namespace

// A known ZID keeps its node, name and class, even if the descriptor now means another kind; only
// the descriptor and the title are renewed. The result is nullptr when a new site cannot be made.
TNodRessHalvoBusSite* TNodRessHalvoBusFolder::AddOrUpdateSite(const TDescriptor& descriptor) {
  TNodRessHalvoBusSite* site = FindSite(halvobus::DescriptorZid(descriptor));
  const int kind = halvobus::IdentifyKind(descriptor);
  if (site == nullptr) {
    // An unknown kind only prevents a new site. An existing one still takes the descriptor.
    if (kind == halvobus::kKindUnknown) return nullptr;
    const std::string name = FreeSiteName();
    TNodFolderRessource* registry = ResourceRegistry();
    if (name.empty() || registry == nullptr) return nullptr;
    // The display terminal gets a plain module site until its class comes.
    const TNodClass& cls = SiteClassOfKind(kind);
    site = dynamic_cast<TNodRessHalvoBusSite*>(registry->CreateChild(cls, this, name));
    if (site == nullptr) return nullptr;
  }
  // The descriptor goes in before the title, because the title is built from the kind the site
  // then reports.
  site->SetDescriptor(descriptor);
  SetChildText(*site, kRessTitle, CutText(halvobus::KindDisplayName(site->Kind()), 63));
  return site;
}

void TNodRessHalvoBusFolder::TraceNote(std::string_view text) const {
  if (network_ != nullptr) network_->NetLog(kTraceError, text);
}

// The parameter works both ways: on entry it holds the link counters of the site just polled, on
// return those of the site to poll next. With three sites, the fourth call finds no successor,
// closes the pass and hands out the first site again.
TNodRessHalvoBusSite* TNodRessHalvoBusFolder::NextSiteToPoll(THalvoBusStats& s) {
  // A polled site that is no longer a child is forgotten: the pass starts again at the first site.
  const std::vector<TNodRessHalvoBusSite*>& sites = Sites();
  // This search compares pointers only and must come before any use of current_, which may point
  // to a freed node.
  if (current_ != nullptr && std::find(sites.begin(), sites.end(), current_) == sites.end())
    current_ = nullptr;
  // Counters not marked valid are not stored, so the site keeps its earlier ones.
  if (current_ != nullptr && s.Valid != 0) {
    THalvoBusStats& own = current_->Stats();
    own.Framing = s.Framing;
    own.Parity = s.Parity;
    own.Overrun = s.Overrun;
    own.Crc = s.Crc;
    own.Length = s.Length;
    own.MaxDelayMs = s.MaxDelayMs;
  }
  // A site that asks for a hold is handed out again instead of its successor.
  if (current_ == nullptr || !current_->Hold()) {
    TNodRessHalvoBusSite* next = current_ != nullptr ? SiteAfter(current_) : nullptr;
    if (next == nullptr) {
      // A pass also ends when the polled site has vanished but others were already counted. The
      // very first call has neither and ends nothing.
      if (current_ != nullptr || pass_count_ > 0) EndPass();
      next = FirstSite();
    }
    current_ = next;
  }
  if (current_ != nullptr) {
    s = current_->Stats();
    // Every handing out counts, a held site included. Connected() is read before the coming poll,
    // so the count of answering sites reflects what earlier polls found.
    ++pass_count_;
    if (current_->Connected()) ++pass_count_ok_;
  } else {
    // Without a site the caller gets fresh counters, not those of the site polled last.
    s = THalvoBusStats::Fresh(false);
  }
  return current_;
}

// The new counts are only flagged here; Process reports them to the pins.
void TNodRessHalvoBusFolder::EndPass() {
  if (count_ != pass_count_) {
    count_ = pass_count_;
    count_changed_ = true;
  }
  if (count_ok_ != pass_count_ok_) {
    count_ok_ = pass_count_ok_;
    count_ok_changed_ = true;
  }
  pass_count_ = 0;
  pass_count_ok_ = 0;
  // The timer is read on the first pass after a reset too, although its result is not used then.
  const uint16_t elapsed = MsTimerElapsed(loop_stamp_);
  if (loop_valid_) {
    // A zero would hold the minimum at 0 for good. A pass left out here still counts towards the
    // average.
    if (elapsed != 0 && elapsed != kInvalidElapsed) {
      loop_min_ = std::min(loop_min_, elapsed);
      loop_max_ = std::max(loop_max_, elapsed);
    }
    ++passes_;
    if (MsTimerRemaining(window_timer_) == 0) {
      // The average is the window divided by the passes in it, rounded down: 40 passes give 250
      // ms. It therefore changes only about every ten seconds.
      loop_average_ = passes_ > 0 ? 10000 / passes_ : 0;
      ChildChanged(kHlbFolderLoopAverage);
      passes_ = 0;
      MsTimerArm(window_timer_, kWindowMs);
    }
  } else {
    // The first pass after a reset only prepares the measurement. With these start values the
    // first measured time becomes both minimum and maximum, and the average stands at 100 until
    // the first window ends.
    loop_min_ = 0xFFFF;
    loop_max_ = 0;
    loop_valid_ = true;
    passes_ = 0;
    loop_average_ = 100;
    ChildChanged(kHlbFolderLoopAverage);
    MsTimerArm(window_timer_, kWindowMs);
  }
}

// Drops the position and the half-finished counts, while the published counts stay until the next
// pass ends. Clearing loop_valid_ makes that pass start the loop times afresh.
void TNodRessHalvoBusFolder::ResetRound() {
  current_ = nullptr;
  pass_count_ = 0;
  pass_count_ok_ = 0;
  loop_valid_ = false;
}

void TNodRessHalvoBusFolder::MarkAllForDeletion() {
  for (TNodRessHalvoBusSite* s : Sites())
    if (!s->PendingFree) s->FreeLater(true);
  // The marked sites are still in the list, so the search in NextSiteToPoll would not drop this
  // pointer by itself.
  current_ = nullptr;
}

void TNodRessHalvoBusFolder::RunDueSites() {
  // By index: a site's cycle may make or free nodes, and the list is made again then.
  for (size_t i = 0; i < Sites().size(); ++i) {
    // The pointer is fetched anew in each round and not used after the cycle, which may have
    // changed the list.
    TNodRessHalvoBusSite* s = Sites()[i];
    if (!s->PendingFree && s->InService() && s->State() == kNodStateRunning) s->CycleIfDue();
  }
}

// Zero serves as the start value as well as the answer for no site. Times of 1200 and 900 give
// 900. Unlike RunDueSites, this does not ask whether a site is running.
int64_t TNodRessHalvoBusFolder::NextCycleMs() const {
  int64_t next = 0;
  for (TNodRessHalvoBusSite* s : Sites())
    if (!s->PendingFree && s->InService() && (next == 0 || s->NextCycleMs() < next)) next = s->NextCycleMs();
  return next;
}

bool TNodRessHalvoBusFolder::HasSiteToServe() const {
  for (TNodRessHalvoBusSite* s : Sites())
    if (!s->PendingFree && s->InService()) return true;
  return false;
}

void TNodRessHalvoBusFolder::Process() {
  if (count_changed_) {
    // The flag is cleared before the report, so a change that arises during the report is kept for
    // the next call.
    count_changed_ = false;
    ChildChanged(kHlbFolderCount);
  }
  if (count_ok_changed_) {
    count_ok_changed_ = false;
    ChildChanged(kHlbFolderCountOk);
  }
  // The alarm compares the counts of the last finished pass, and a folder out of service raises
  // none.
  SetRawState(count_ != count_ok_ && InService());
}

// Inhibition goes before the connection state. With 5 of 6 answering, the text ends in (5/6).
std::string TNodRessHalvoBusFolder::GetStateText() {
  if (!InService()) return GetText(kTextHlbInhibited);
  if (!connected_) return GetText(kTextHlbUnconnected);
  return GetText(kTextHlbConnected) + " (" + IntToStr(count_ok_) + "/" + IntToStr(count_) + ")";
}

void TNodRessHalvoBusFolder::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextHlbTabIo, this, kHlbFolderTabIo, "", 0);
  page.WriteTabById(kTextHlbTabStatistics, this, kHlbFolderTabStatistics, "", 0);
}

void TNodRessHalvoBusFolder::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  // The page's current node is put back at the end, so a case that returned early would leave the
  // wrong node set for whatever is written next.
  page.CurrentNode = this;
  switch (service) {
    case kHlbFolderTabIo:
      // The user level is tested again because AddPageTabs only decides which tabs are shown.
      // Below level 3 the body stays empty.
      if (page.UserLevel >= 3) WriteIoTab(page);
      break;
    case kHlbFolderTabStatistics:
      if (page.UserLevel >= 3) WriteStatisticsTab(page);
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

void TNodRessHalvoBusFolder::WriteStatisticsTab(THTMLBuffer& page) {
  // Both 0 and 0xFFFF mean no measurement yet: the callers pass 0 while loop_valid_ is false, and
  // loop_min_ starts at 0xFFFF. A time of 42 is shown as 00042ms.
  auto loop = [](int32_t ms) {
    return ms == 0 || ms == 0xFFFF ? std::string("-----") : IntToZeroFilled(ms, 5) + "ms";
  };
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHlbLoopSection);
  page.WriteLabelNoteRowById(kTextHlbMinimum, loop(loop_valid_ ? loop_min_ : 0));
  page.WriteLabelNoteRowById(kTextHlbAverage, loop(loop_valid_ ? loop_average_ : 0));
  page.WriteLabelNoteRowById(kTextHlbMaximum, loop(loop_valid_ ? loop_max_ : 0));
  page.EndTable();
  if (page.WritePermission) page.WriteSubmitButton(kHlbFolderInitialize, GetText(kTextHlbInitialize));
}

void TNodRessHalvoBusFolder::WriteIoTab(THTMLBuffer& page) {
  int on[std::size(kFamilies)] = {};
  int total[std::size(kFamilies)] = {};
  // The walk covers the whole tree below the folder, so points nested deeper than a module site
  // are counted as well.
  ForEachDescendant(this, [&](TNod* n) {
    const int f = FamilyOf(*n);
    if (f < 0) return;
    const bool in_service = PointInService(*n);
    total[f] += IsDoubleOutput(*n) ? 2 : 1;
    on[f] += in_service ? 1 : 0;
  });
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextHlbIoSummary);
  for (size_t f = 0; f < std::size(kFamilies); ++f)
    page.WriteLabelNoteRow(kFamilies[f].Name, IntToStr(on[f]) + " / " + IntToStr(total[f]));
  page.WriteSubtitleRowById(kTextHlbIoValidation);
  page.EndTable();
  if (page.WritePermission) {
    page.WriteSpanText(GetText(kTextHlbInputs) + " (DI & AI)", true, false);
    page.WriteSubmitButton(kHlbFolderInputsOff, GetText(kTextHlbDisable));
    page.WriteSubmitButton(kHlbFolderInputsOn, GetText(kTextHlbEnable));
    page.WriteSpanText(GetText(kTextHlbOutputs) + " (DO,AO,SV,FP)", true, false);
    page.WriteSubmitButton(kHlbFolderOutputsOff, GetText(kTextHlbDisable));
    page.WriteSubmitButton(kHlbFolderOutputsOn, GetText(kTextHlbEnable));
  }
}

// Writes the value that PointInService reads, to every point of the chosen direction below the
// folder. The result of SetValue is not looked at, so one refusal does not stop the others.
void TNodRessHalvoBusFolder::SwitchPoints(bool outputs, bool on) {
  ForEachDescendant(this, [&](TNod* n) {
    const int f = FamilyOf(*n);
    if (f < 0 || kFamilies[f].Output != outputs) return;
    TZODValue v;
    ValueFromBool(v, on);
    n->SetValue(v);
  });
}

bool TNodRessHalvoBusFolder::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                            std::string_view value) {
  if (page.UserLevel >= 3 && page.WritePermission) {
    if (service == kHlbFolderTabStatistics && name == page.ButtonName(kHlbFolderInitialize)) {
      // Nothing is measured here: the statistics page shows dashes until the next EndPass sets new
      // start values.
      loop_valid_ = false;
      return true;
    }
    if (service == kHlbFolderTabIo) {
      for (int field : {kHlbFolderInputsOn, kHlbFolderInputsOff, kHlbFolderOutputsOn, kHlbFolderOutputsOff}) {
        if (name != page.ButtonName(field)) continue;
        // This relies on the order of the field codes, with both output buttons from
        // kHlbFolderOutputsOn up. Code 28 gives outputs and off, code 25 inputs and on.
        SwitchPoints(field >= kHlbFolderOutputsOn,
                     field == kHlbFolderInputsOn || field == kHlbFolderOutputsOn);
        return true;
      }
    }
  }
  // Fields not handled above, and posts without the level or the write permission, go to the base
  // class.
  return TNodRess::ApplyFormField(page, service, name, value);
}

// ---- the sprite

void TNodRessHalvoBusFolder::WriteSprite(THTMLBuffer& page) {
  // Without a sprite, or with one of another class, the cast gives nullptr and nothing is drawn.
  if (auto* sprite = dynamic_cast<TNodSpriteHalvoBus*>(Sprite()))
    RenderBusSprite(page, *sprite, connected_, count_ok_, count_);
}

// The class named here has to fit the cast in WriteSprite, or the sprite would stay blank.
const TNodClass* TNodRessHalvoBusFolder::GetSpriteClass() const {
  return &ClassTNodSpriteHalvoBus;
}
