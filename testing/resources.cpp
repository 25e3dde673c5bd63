/*
 * Runs a resource tree on simulated time and records what it does. Each pass moves the manual
 * clock, runs one root cycle and then samples the watched nodes, while events go to the recording
 * journal installed as the running one. Reloading saves or takes a stream, replaces the whole tree
 * and starts the new root, so node pointers held from before are no longer valid.
 */
#include "testing/resources.h"

#include "kernel/zq7.h"
#include "kit/actor_call.h"
#include "kit/page_buffer.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/system/system_node.h"

int32_t TRecordingJournal::RecordEvent(TNod* node, TJrnlEvent& event) {
  if (node == nullptr || RejectEvents) return 0;
  event.SourceNode = node;
  Events.push_back(event);
  // The event is already in the list, so the count is its id: the third event gets id 3 and sits
  // at index 2. The kept copy was pushed without the id and receives it next.
  event.ID = LastId();
  Events.back().ID = event.ID;
  // A source holds the id of its latest apparition; an event of any other kind resets it to 0.
  if (auto* source = dynamic_cast<TJrnlSource*>(node))
    source->SetCurrentEventId(event.Kind == kJrnlApparition ? event.ID : 0);
  return event.ID;
}

bool TRecordingJournal::ReadEvent(TJrnlEvent& event, int32_t id) {
  if (!HasEvent(id)) return false;
  event = Events[static_cast<size_t>(id - 1)];
  return true;
}

// Scans in recording order with both bounds included; on a miss the current event stays as it was.
bool TRecordingJournal::FindFirstEventOfNode(TNod* node, int32_t from, int32_t to) {
  for (const TJrnlEvent& event : Events) {
    if (event.SourceNode != node || event.DateOrg < from || event.DateOrg > to) continue;
    current_ = event;
    return true;
  }
  return false;
}

bool TRecordingJournal::DeleteEvent(int32_t id) {
  if (!HasEvent(id)) return false;
  // The event is only noted as deleted, because removing it would shift the positions that ids are
  // mapped to.
  DeletedIds.push_back(id);
  return true;
}

bool TRecordingJournal::DeleteEventsOfNode(TNod* node) {
  if (node == nullptr) return false;
  DeletedSources.push_back(node);
  return true;
}

// The previous running journal is remembered before Build replaces it, so that the destructor can
// put it back.
TResourceRig::TResourceRig(int32_t utc_secs) : clock_(utc_secs), saved_journal_(RunningJournal()) {
  clock_.SetMonotonicMs(0);
  clock_.Init();
  Build();
}

TResourceRig::~TResourceRig() {
  if (root_ != nullptr) root_->Destroy();
  SetRunningJournal(saved_journal_);
}

void TResourceRig::SetJournalPresent(bool present) {
  journal_present_ = present;
  SetRunningJournal(present ? &journal_ : nullptr);
}

void TResourceRig::Build() {
  root_ = CreateNodRoot();
  process_ = CreateProcessRoot(*root_);
  // The process root's own journal is replaced by the recording one.
  SetRunningJournal(journal_present_ ? &journal_ : nullptr);
  root_->RunStage(kNodStageStart);
}

TNod* TResourceRig::Add(const TNodClass& cls, std::string_view name, TNod* parent) {
  if (parent == nullptr) parent = &Registry();
  return parent->FindOrCreateChild(&cls, name, true);
}

TNodRess* TResourceRig::AddResource(std::string_view name, TNod* parent, const TNodClass& cls) {
  TNod* node = Add(cls, name, parent);
  return node != nullptr && node->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(node) : nullptr;
}

void TResourceRig::AddAttributeFolders() {
  TNod* system = root_->ChildById(kRootSystem);
  if (system == nullptr)
    system = root_->DeclareNamedChild(kRootSystem, ClassTNodFolder, kNodDeclared, "System");
  TNod* folders = system->ChildById(kSysAttribute);
  // A child of another class under this id is treated like a missing one.
  if (folders == nullptr || !folders->IsOfClass(ClassTNodAttribFolderSet))
    folders = system->DeclareNamedChild(kSysAttribute, ClassTNodAttribFolderSet, kNodDeclared, "Attribute");
  folders->RunStage(kNodStageStart);
}

void TResourceRig::RunMs(int64_t ms) {
  // Time moves in whole steps of 10 ms, so 25 ms runs three passes and advances 30 ms.
  for (int64_t done = 0; done < ms; done += 10) {
    clock_.Tick(10);
    uptime_ms_ += 10;
    root_->RunCycle();
    Sample();
  }
}

bool TResourceRig::Save(TZOD& stream) const {
  return SaveToStream(root_, &stream, true);
}

void TResourceRig::FreshTree(const std::function<void(TResourceRig&)>& prepare) {
  // Traces are keyed by node pointers, so they go before the nodes do; a later Sample would
  // otherwise read freed nodes.
  traces_.clear();
  root_->Destroy();
  root_ = CreateNodRoot();
  process_ = CreateProcessRoot(*root_);
  SetRunningJournal(journal_present_ ? &journal_ : nullptr);
  if (prepare) prepare(*this);
}

bool TResourceRig::Reload(TZOD& stream, const std::function<void(TResourceRig&)>& prepare) {
  FreshTree(prepare);
  stream.Seek(0);
  root_->Loading = true;
  bool loaded = LoadTree(root_, &stream);
  root_->Loading = false;
  // The root is started even after a failed load, unless it is already running.
  if (root_->State() != kNodStateRunning) root_->RunStage(kNodStageStart);
  return loaded;
}

bool TResourceRig::ReloadFromAppFile(const std::function<void(TResourceRig&)>& prepare) {
  auto saved = CreateZQ7(nullptr);
  // Saving comes before the old tree is freed, so a failed save returns with that tree still in
  // place.
  if (!SaveToContainer(root_, saved.get(), true)) return false;
  TBuffer bytes;
  bytes.AppendStr(saved->View());
  FreshTree(prepare);
  auto file = CreateZQ7(&bytes);
  root_->Loading = true;
  // A container that fails verification is never loaded; the fresh tree is then started without it
  // and the answer is false.
  const bool loaded = file->Verify() && LoadFromContainer(root_, file.get());
  root_->Loading = false;
  if (root_->State() != kNodStateRunning) root_->RunStage(kNodStageStart);
  return loaded;
}

void TResourceRig::Watch(TNod& node) {
  traces_[&node].push_back({uptime_ms_, GetAsText(node)});
}

void TResourceRig::Sample() {
  for (auto& [node, samples] : traces_) {
    std::string value = GetAsText(*node);
    // Only changes are kept: values A, A, B over three passes after watching at A add one sample,
    // for B.
    if (samples.empty() || samples.back().Value != value) samples.push_back({uptime_ms_, value});
  }
}

std::string TResourceRig::AnswerActorCall(TActorCall& call, uint8_t kind, TNod* user,
                                          const std::string& query) {
  THTMLBuffer page;
  TCurrentPageScope scope(&page);
  page.CurrentNode = &Root();
  page.User = user;
  page.UserLevel = 2;
  page.WritePermission = true;
  page.Query = query;
  call.Kind = kind;
  Registry().AnswerActorCall(call);
  return std::string(page.View());
}
