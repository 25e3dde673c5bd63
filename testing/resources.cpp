#include "testing/resources.h"

#include "nodes/persistence.h"
#include "nodes/values.h"

TResourceRig::TResourceRig(int32_t utc_secs)
    : clock_(utc_secs),
      saved_present_(JournalPresentHook),
      saved_record_(RecordEventHook),
      saved_delete_(DeleteEventsOfNodeHook) {
  clock_.SetMonotonicMs(0);
  clock_.Init();
  JournalPresentHook.Install<&TResourceRig::Present>(this);
  RecordEventHook.Install<&TResourceRig::Record>(this);
  DeleteEventsOfNodeHook.Install<&TResourceRig::Delete>(this);
  Build();
}

TResourceRig::~TResourceRig() {
  if (root_ != nullptr) root_->Destroy();
  JournalPresentHook = saved_present_;
  RecordEventHook = saved_record_;
  DeleteEventsOfNodeHook = saved_delete_;
}

void TResourceRig::Build() {
  root_ = CreateNodRoot();
  process_ = CreateProcessRoot(*root_);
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

void TResourceRig::RunMs(int64_t ms) {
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

bool TResourceRig::Reload(TZOD& stream, const std::function<void(TResourceRig&)>& prepare) {
  traces_.clear();
  root_->Destroy();
  root_ = CreateNodRoot();
  process_ = CreateProcessRoot(*root_);
  if (prepare) prepare(*this);
  stream.Seek(0);
  root_->Loading = true;
  bool loaded = LoadTree(root_, &stream);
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
    if (samples.empty() || samples.back().Value != value) samples.push_back({uptime_ms_, value});
  }
}

TJrnlEvent* TResourceRig::Record(TNod& source, const TRessEventFields& fields) {
  if (RejectEvents) return nullptr;
  Events.push_back(fields);
  EventSources.push_back(&source);
  // The rig keeps no journal records of its own: the answer only says that the event was kept.
  return reinterpret_cast<TJrnlEvent*>(&Events.back());
}

void TResourceRig::Delete(TNod& source) {
  DeletedEventSources.push_back(&source);
}
