// TNodRessPrintJrnl: the line printer. It prints the journal's events one by one on a text printer reached
// through a connection running the text-printer protocol (net/text_printer): each event that matches the
// resource's groups, the diffusion filter and the print kind is formatted with the resource's template (^R
// carriage return, ^L line feed, ^T tab, ^1..^8 the event's fields) and handed to the printer's output at the
// pace the printer takes it (only while fewer than 50 bytes wait there).
//
// After a start, and after PrintAck, printing begins at the newest event of the journal (older ones are not
// printed); PrintAll rewinds to the oldest; PrintHold pauses without losing the place; NewPage sends a form
// feed before anything else. A printer that takes nothing for 30 s, or a connection that is missing, closed
// or runs another protocol, raises Fault; the cursor then waits, so that no event is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource.h"

class TSocketTextPrinter;

class TNodRessPrintJrnl : public TNodRess {
 public:
  // Child ids.
  enum : int32_t {
    kConnexion = 35,
    kHyperText = 36,
    kPrintKind = 37,
    kToDiff = 38,
    kPrintAll = 39,
    kPrintHold = 40,
    kPrintAck = 41,
    kNewPage = 42,
  };
  // Print kinds: every event, appearances (kinds 1 and 2), appearances and disappearances (1 to 3), system
  // events (kind 4).
  enum : int8_t { kPrintEvery = 0, kPrintAppearance = 1, kPrintBoth = 2, kPrintSystem = 3 };
  // Page services (tabs) and the tool-bar button that prints the example.
  enum : int32_t { kServiceParameters = 13, kServiceFormat = 38, kButtonPrintExample = 40 };
  // Pace of the cycle: after a printed event, after an event not printed, while nothing is to do (ms).
  static constexpr uint16_t kPacePrinted = 100;
  static constexpr uint16_t kPaceSkipped = 2000;
  static constexpr uint16_t kPaceIdle = 5000;
  // Seconds without the printer taking data before Fault.
  static constexpr int32_t kPrinterTimeout = 30;
  static constexpr size_t kTemplateMax = 255;

  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void NodeChanged(TNod* node) override;

  // ---- resource operations
  // "ID:" and the last printed event's id as ten digits, or "---" when none was printed.
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void AddPageTabs(THTMLBuffer& page, int32_t service) override;
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;
  bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                      std::string_view value) override;

  // The text-printer session of the chosen connection; nullptr when there is none.
  TSocketTextPrinter* Printer() const;
  // Whether the event kind is printed with the current print kind.
  bool AcceptsKind(uint8_t kind) const;
  // The template with the sample event's fields.
  std::string ExampleText() const;

  const std::string& Template() const { return template_; }
  int8_t PrintKind() const { return print_kind_; }
  int32_t Cursor() const { return cursor_; }
  int32_t LastPrinted() const { return last_printed_; }
  bool Printing() const { return printing_; }
  const std::string& PendingRaw() const { return pending_raw_; }

 private:
  // One step while the printer takes data; the next period.
  uint16_t Feed(TSocketTextPrinter& printer);
  uint16_t PrintNext(TSocketTextPrinter& printer);

  std::string template_;
  int8_t print_kind_ = kPrintEvery;
  bool to_diff_ = false;
  bool example_request_ = false;
  int32_t printer_deadline_ = 0;  // uptime seconds
  int32_t cursor_ = 0;
  int32_t last_printed_ = 0;
  std::string pending_raw_;
  bool printing_ = false;
};

ORVO_NOD_CLASS(TNodRessPrintJrnl);
