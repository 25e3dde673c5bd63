/*
 * Queues text for a printer connection and sends it on the tick. Print only appends to output_,
 * which exists between the start and stop events, and the tick hands the buffer to the messagerie.
 */
#include "net/text_printer/text_printer.h"

#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "net/core/protocols.h"
#include "net/core/registry.h"

namespace {
TProtocolRegistration TextPrinterRegistration{MessagerieClassOf<TMessagerieTextPrinter>()};
}  // namespace

void TMessagerieTextPrinter::GetInfo(TProtocolInfo& out) {
  FillProtocolInfo(GetText(kTextTextPrinter), kProtocolTextPrinter, &SocketClassOf<TSocketTextPrinter>, out);
}

TSocketTextPrinter::TSocketTextPrinter(const TConnectionRecord& record) : TSocketMono(record) {}

TSocketTextPrinter::~TSocketTextPrinter() = default;

void TSocketTextPrinter::Event(uint8_t kind) {
  TSocketMono::Event(kind);
  switch (kind) {
    case kTeleEventStart:
      output_ = std::make_unique<TBuffer>(1024, 1024);
      break;
    case kTeleEventStop:
      output_.reset();
      break;
    case kTeleEventTick:
      // Anything Send leaves in the buffer is offered again on the next tick.
      if (output_ != nullptr && output_->Size() > 0)
        if (TMessagerie* m = GetMessagerie()) m->Send(*output_);
      break;
    default:
      break;
  }
}

// Print does not test this itself, so callers have to ask first to keep the queue short.
bool TSocketTextPrinter::IsReady() const {
  return output_ != nullptr && output_->Size() < kReadyBelow;
}

bool TSocketTextPrinter::Print(std::string_view text) {
  if (output_ == nullptr) return false;
  // At most 255 characters are kept per call; longer text has to be split by the caller.
  return output_->AppendStr(CutText(text, 255));
}

uint32_t TSocketTextPrinter::Waiting() const {
  return output_ != nullptr ? output_->Size() : 0;
}
