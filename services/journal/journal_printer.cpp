/*
 * Sends journal events to a text printer in small steps, one per turn of the resource's cycle.
 * Process finds the printer session, decides the fault and lets Feed choose what goes out: raw
 * bytes first, then a requested example, then the next event through PrintNext. The input pins
 * print nothing themselves; they change cursor_, printing_ or pending_raw_, or are read by the
 * next turn. Each step returns the period after which the following turn comes.
 */
#include "services/journal/journal_printer.h"

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "net/core/connection.h"
#include "net/text_printer/text_printer.h"
#include "nodes/aliases.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/journal/journal_printer_texts.h"

ORVO_NOD_CLASS_DEFINE(TNodRessPrintJrnl, TNodRess,
                      NodInfo(kKindBoolean, 311, kPicLinePrinter, kTextLinePrinter));

namespace {

constexpr int16_t kPinPrintAll = 4;
constexpr int16_t kPinPrintHold = 7;
constexpr int16_t kPinPrintAck = 10;
constexpr int16_t kPinNewPage = 15;
constexpr int16_t kPinFault = 7;
constexpr char kFormFeed = '\f';

// The default template: the origin date and the server's name, then the source label and its status, each
// line ended by CR LF, the event followed by an empty line. The word "Status" is in the current language.
std::string DefaultTemplate() {
  return "^2  \"^8\"^R^L ^TRess: \"^4\" " + GetText(kTextEventStatus) + ": ^5^R^L^L";
}

}  // namespace

void TNodRessPrintJrnl::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate) AddKindOptions(kNoWitness | kNoJournal | kNoDelays | kNoDebounce);
  TNodRess::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kConnexion, ClassTNodAlias, kNodDeclared, 0);
  DeclareProperty(kHyperText, ClassTNodPropVirtualString, kNodDeclared, 0);
  DeclareProperty(kPrintKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
  DeclareProperty(kToDiff, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  GetOrCreateIOPin(*this, kPrintAll, ClassTNodPropIOInBoolean, kPinPrintAll, true, false, "PrintAll");
  GetOrCreateIOPin(*this, kPrintHold, ClassTNodPropIOInBoolean, kPinPrintHold, true, false, "PrintHold");
  GetOrCreateIOPin(*this, kPrintAck, ClassTNodPropIOInBoolean, kPinPrintAck, true, false, "PrintAck");
  GetOrCreateIOPin(*this, kNewPage, ClassTNodPropIOInBoolean, kPinNewPage, true, false, "NewPage");
  ConfigureIOPin(*this, kRessFault, false, true, kPinFault);
  // The word for the status is fetched once, when the resource is created, and then belongs to the
  // stored template: a later change of language leaves it as it is.
  template_ = DefaultTemplate();
}

std::string TNodRessPrintJrnl::GetChildName(int32_t id) const {
  switch (id) {
    case kConnexion:
      return "Connexion";
    case kHyperText:
      return "HyperText";
    case kPrintKind:
      return "PrintKind";
    case kToDiff:
      return "ToDiff";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessPrintJrnl::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kHyperText:
      ValueFromStr(value, template_);
      return true;
    case kPrintKind:
      ValueFromSmall(value, print_kind_);
      return true;
    case kToDiff:
      ValueFromBool(value, to_diff_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

bool TNodRessPrintJrnl::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kHyperText:
      return StoreChildString(*this, id, value, template_, kTemplateMax);
    case kPrintKind:
      // The value is kept within 0 to 3, so the default case of AcceptsKind stands for
      // kPrintEvery.
      return StoreChildSmallClamped(*this, id, value, print_kind_, kPrintEvery, kPrintSystem);
    case kToDiff:
      return StoreChildBoolean(*this, id, value, to_diff_);
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

// Only a pin that becomes true has an effect; its return to false ends here too. PrintHold has no
// case because Feed reads that pin itself before it prints an event.
void TNodRessPrintJrnl::NodeChanged(TNod* node) {
  if (node != nullptr && node->Parent() == this) {
    switch (node->Id()) {
      case kPrintAll:
        if (GetAsBoolean(*node)) cursor_ = last_printed_ = 0;
        return;
      case kPrintAck:
        if (GetAsBoolean(*node)) printing_ = false;
        return;
      case kNewPage:
        // Requests add up: three pulses before the next turn give three form feeds. The cut bounds
        // the text while no printer takes it.
        if (GetAsBoolean(*node)) pending_raw_ = CutText(pending_raw_ + kFormFeed, kTemplateMax);
        return;
      default:
        break;
    }
  }
  TNodRess::NodeChanged(node);
}

// Id 42 shows as "ID: 0000000042". Event ids begin at 1, which leaves 0 free to mean that nothing
// is printed yet.
std::string TNodRessPrintJrnl::GetStateText() {
  if (last_printed_ == 0) return GetText(kTextStateNone);
  return "ID: " + PadLeft(IntToStr(last_printed_), 10, '0');
}

// No connection, no open socket and a socket of another protocol all end in nullptr, since a
// dynamic_cast of nullptr gives nullptr again. Process asks anew at each turn; do not keep the
// result, as the connection's socket can change in between.
TSocketTextPrinter* TNodRessPrintJrnl::Printer() const {
  auto* cnx = dynamic_cast<TNodConnexion*>(ResolveAlias(ChildById(kConnexion)));
  return cnx != nullptr ? dynamic_cast<TSocketTextPrinter*>(cnx->AttachedSocket()) : nullptr;
}

bool TNodRessPrintJrnl::AcceptsKind(uint8_t kind) const {
  switch (print_kind_) {
    case kPrintAppearance:
      return kind == kJrnlPulse || kind == kJrnlApparition;
    case kPrintBoth:
      return kind >= kJrnlPulse && kind <= kJrnlDisappearance;
    case kPrintSystem:
      return kind == kJrnlSystem;
    default:
      return true;
  }
}

std::string TNodRessPrintJrnl::ExampleText() const {
  return FormatSampleEventText(template_);
}

// Each turn that finds the printer ready moves the deadline 30 s ahead: last ready at uptime 100,
// the fault comes from 130 on. The timeout must stay longer than kPaceIdle, or the deadline would
// pass between two turns. The deadline starts at 0, so a printer not ready since the start is a
// fault at once.
void TNodRessPrintJrnl::Process() {
  uint16_t period = kPaceIdle;
  bool fault = true;
  TSocketTextPrinter* printer = ::Jrnl() != nullptr ? Printer() : nullptr;
  if (printer != nullptr) {
    if (printer->IsReady()) {
      fault = false;
      printer_deadline_ = GetUptime() + kPrinterTimeout;
      period = Feed(*printer);
    } else {
      // The printer holds what it has: the cursor waits until it takes data again.
      fault = GetUptime() >= printer_deadline_;
    }
  }
  SetFault(fault);
  SetCyclePeriod(*this, period);
}

// Sends at most one thing per turn. Raw bytes and the example come before the tests of the journal
// and of PrintHold, so they go out even with an empty journal or during a hold.
uint16_t TNodRessPrintJrnl::Feed(TSocketTextPrinter& printer) {
  if (!pending_raw_.empty()) {
    if (printer.Print(pending_raw_)) pending_raw_.clear();
    return kPaceIdle;
  }
  if (example_request_) {
    // Cleared before printing and whatever Print returns: one request gives one attempt.
    example_request_ = false;
    printer.Print(ExampleText());
    return kPaceIdle;
  }
  TNodJrnl& journal = *::Jrnl();
  if (!printing_) {
    if (journal.EventCount() > 0) {
      printing_ = true;
      cursor_ = journal.LastId();
      last_printed_ = 0;
    }
    return kPaceIdle;
  }
  if (journal.EventCount() == 0) {
    cursor_ = last_printed_ = 0;
    return kPaceIdle;
  }
  if (GetChildBoolean(*this, kPrintHold)) return kPaceIdle;
  return PrintNext(printer);
}

uint16_t TNodRessPrintJrnl::PrintNext(TSocketTextPrinter& printer) {
  TNodJrnl& journal = *::Jrnl();
  TJrnlEvent event;
  int32_t cursor = cursor_;
  if (!journal.NextEventForGroups(GetGroupSet(), cursor, event, to_diff_, 0)) {
    cursor_ = cursor;
    return kPaceIdle;
  }
  if (!AcceptsKind(event.Kind)) {
    // Passing over an event moves cursor_ but not last_printed_, so the state text keeps naming an
    // event that was printed. One event is passed per turn: five refused in a row take about 10 s.
    cursor_ = event.ID;
    return kPaceSkipped;
  }
  // An event the output does not take stays ahead of the cursor, to be printed at the next turn.
  if (!printer.Print(journal.FormatEventText(event, template_))) {
    cursor_ = cursor;
    return kPaceSkipped;
  }
  cursor_ = last_printed_ = event.ID;
  return kPacePrinted;
}

void TNodRessPrintJrnl::GetKindRecord(TKindRecord& record) {
  FillKindRecordBase(record);
  record.Icon = kPicLinePrinter;
  record.Picture = kPicLinePrinter;
  record.CategoryText = kTextPeripheralCategory;
}
