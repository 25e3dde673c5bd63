// The history (trace) function blocks of a resource's function folder. A block samples a value into its
// ring (services/histories/trace.h), keeps the ring in its trace file, shows its last sample as its value
// and answers the export, the web service and the registry's trace numbering.
//
// TNodFnctTrace          the base: title, id, capacity (Step), counters, the ring, the file
//   TNodFnctTraceAcq     acquisition: a periodic tick (Top), a command edge (Cmd), a change (Changed)
//     TNodFnctTraceDigital (608), TNodFnctTraceAnalog (609)
//   TNodFnctTraceIE      imported: samples sent by a remote station (Address)
//     TNodFnctTraceIEDigital (627), TNodFnctTraceIEAnalog (628)
//
// The trace file "Traces&<path below the registry, "." as "_">.BIN" is read when the block starts and
// written only by the registry's trace back-up, one block per registry cycle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/fields.h"
#include "nodes/properties.h"
#include "resources/function_block.h"
#include "resources/registry.h"
#include "services/histories/trace.h"
#include "web/service/web_service.h"

class TBuffer;

// Child ids of every trace block.
enum : int32_t {
  kTraceTitle = 2,
  kTraceId = 3,
  kTraceExport = 4,
  kTraceStep = 5,
  kTraceClear = 6,
  kTraceTotal = 7,
  kTraceCount = 8,
  kTraceReset = 9,
};
// Child ids of the acquisition blocks.
enum : int32_t {
  kTraceTop = 11,
  kTraceChanged = 12,
  kTraceHysteresis = 13,
  kTraceDelta = 14,
  kTraceIn = 15,
  kTraceCmd = 16,
  kTraceHold = 17,
};
// Child id of the imported blocks.
constexpr int32_t kTraceAddress = 11;

// Posted action of the export page: the text download.
constexpr int kTraceActionExport = 25;

constexpr size_t kTraceTitleMax = 63;
constexpr size_t kTraceAddressMax = 255;
constexpr size_t kTraceFileNameMax = 127;
constexpr size_t kTraceImportKeyMax = 7;
constexpr int32_t kTraceStepMin = 10;
constexpr int32_t kTraceStepMax = 100000;
constexpr int32_t kTraceStepDefault = 100;
constexpr int32_t kTraceIdMax = 999;
constexpr int8_t kTraceTopMax = 13;
// The export page shows the newest samples, at most this many.
constexpr uint32_t kTraceExportPageLines = 2000;
// The web service answers at most this many samples a request.
constexpr int32_t kTraceServiceMaxCount = 6000;

// Texts (assets/texts/services/histories.txt).
constexpr uint32_t kTextTrace = 9208;           // "Trace" / "Historical"
constexpr uint32_t kTextTraceExport = 160452;   // "Exporter la trace" / "Historical export"
constexpr uint32_t kTextTraceDigital = 971000;  // class captions 971000..971003
constexpr uint32_t kTextTraceAnalog = 971001;
constexpr uint32_t kTextTraceIEDigital = 971002;
constexpr uint32_t kTextTraceIEAnalog = 971003;
constexpr uint32_t kTextTraceTopFirst = 971010;  // the 14 options of Top

// Parameters of a web actor that draws a trace block.
enum : int32_t {
  kTraceActColor = 1,
  kTraceActOffset = 2,
  kTraceActUnit = 3,
  kTraceActMaximum = 4,
  kTraceActMinimum = 5,
  kTraceActHeader = 6,
  kTraceActFooter = 7,
};
// The size an actor drawing a trace block gets when it is made.
constexpr int16_t kTraceActorSize = 300;

class TNodFnctTrace : public TNodFnct, public TTraceNumbering, public TServiceTrace {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;
  // The value text: the last sample time (date format 8), "|", the value text.
  bool GetValue(TZODValue& value) override;
  // The number of samples in the ring (the registry's statistics and the web service's listing).
  uint32_t GetValueSize() override;
  void WriteValueCell(TNod& node, bool editable) override;
  void WriteTableHeader() override;
  void Compute() override;
  // The synoptic actors' calls: the block drawn as a one-track trend graph
  // (services/histories/trace_actor.cpp).
  void AnswerActorCall(TActorCall& call) override;

  // Appends the pending sample to the ring and updates the value text (nothing here).
  virtual void StoreSample();

  // ---- operations other subsystems use
  uint32_t SampleCount() const;
  int32_t LastSampleTime() const;
  int32_t OldestSampleTime() const;
  void SetTraceStep(float seconds);
  int32_t StepsSinceLastSample() const;
  // Frees a ring without storage or of another capacity and makes a new empty one of capacity n (>= 10).
  void SetCapacity(int32_t n);
  TTrace* Trace() const { return ring_.get(); }
  uint8_t TraceKind() const { return kind_; }
  const std::string& Title() const { return title_; }
  int16_t Id() const { return id_; }
  int32_t Count() const { return count_; }

  // The trace file: name, save (false for an empty ring or a failed write) and load.
  std::string GetFileName() const;
  bool SaveTrace();
  bool LoadTrace();

  // Export lines ("time TAB value CR LF") of the window [start, end] (end 0: the last sample time), the
  // newest most_lines of them (0: all); the number of lines written.
  uint32_t ExportText(TBuffer& buffer, uint32_t most_lines, int date_format, int32_t start, int32_t end);

  // TTraceNumbering
  void SetTraceId(int16_t id) override;
  // TServiceTrace
  void WriteServiceAnswer(THTMLBuffer& page, const TTraceServiceRequest& request) override;
  uint32_t ServiceSampleCount() override { return SampleCount(); }

 protected:
  // Takes a sample at the time: the ring, Total, Count.
  void TakeSample(int32_t time);
  void SetValueText(std::string_view value_text);
  void SetKind(uint8_t kind) { kind_ = kind; }
  void SetTitleField(std::string_view title) { title_ = CutText(title, kTraceTitleMax); }

  int32_t sample_time_ = 0;
  uint8_t digital_value_ = 0;
  double analog_value_ = 0;

 private:
  void ApplyTitleId();
  void WriteServiceData(THTMLBuffer& page, const TTraceServiceRequest& request, int32_t& seek_date,
                        int32_t& date_end, int32_t& sent);

  std::unique_ptr<TTrace> ring_;
  std::string value_text_;
  std::string title_;
  int16_t id_ = 0;
  int32_t capacity_ = kTraceStepDefault;
  int32_t count_ = 0;
  uint8_t kind_ = 0;
};

class TNodFnctTraceAcq : public TNodFnctTrace {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteValueCell(TNod& node, bool editable) override;
  void Compute() override;
  // Whether to take a sample now; the trigger is a tick or a command edge.
  virtual bool AcquireSample(bool trigger);

  int8_t Top() const { return top_; }

 protected:
  bool changed_ = false;
  double hysteresis_ = 0;
  bool delta_ = false;
  uint8_t last_tick_ = 0;
  uint8_t last_cmd_ = 0;
  double last_input_ = 0;
  bool primed_ = false;

 private:
  int8_t top_ = 0;
};

class TNodFnctTraceDigital : public TNodFnctTraceAcq {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
  void StoreSample() override;
  bool AcquireSample(bool trigger) override;
};

class TNodFnctTraceAnalog : public TNodFnctTraceAcq {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
  void StoreSample() override;
  bool AcquireSample(bool trigger) override;
};

class TNodFnctTraceIE : public TNodFnctTrace {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WriteValueCell(TNod& node, bool editable) override;
  // A sample sent by the remote station: the value text, its title and its local time.
  virtual void ReceiveSample(std::string_view value_text, std::string_view title, int32_t time);
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
};

class TNodFnctTraceIEDigital : public TNodFnctTraceIE {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
  void StoreSample() override;
  void ReceiveSample(std::string_view value_text, std::string_view title, int32_t time) override;
};

class TNodFnctTraceIEAnalog : public TNodFnctTraceIE {
 public:
  const TNodClass& Class() const override;
  void GetKindRecord(TKindRecord& record) override;
  void StoreSample() override;
  void ReceiveSample(std::string_view value_text, std::string_view title, int32_t time) override;
};

// The export property: its value is the whole ring as export text; its page shows the newest samples and
// offers the text download.
class TNodPropTraceExport : public TNodPropVirtualBLOB {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
};

ORVO_NOD_CLASS(TNodFnctTrace);
ORVO_NOD_CLASS(TNodFnctTraceAcq);
ORVO_NOD_CLASS(TNodFnctTraceDigital);
ORVO_NOD_CLASS(TNodFnctTraceAnalog);
ORVO_NOD_CLASS(TNodFnctTraceIE);
ORVO_NOD_CLASS(TNodFnctTraceIEDigital);
ORVO_NOD_CLASS(TNodFnctTraceIEAnalog);
ORVO_NOD_CLASS(TNodPropTraceExport);

// The imported trace block of the resource whose Address equals the key (cut to 7, case ignored).
TNodFnctTraceIE* FindImportedTrace(TNod* resource, std::string_view key);
// The file name made from a block path below the registry: "." as "_", every character that could leave
// the file's folder or that is a control replaced by "_", cut to 127.
std::string TraceFileNameOf(std::string_view path_below_registry);
