// Modem lines and SMS PDUs from the line: the answer classification, the error number, the signal field,
// the SMS-DELIVER decoding, and the SMS-SUBMIT encoding of whatever text and number came.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/fields.h"
#include "net/modem/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string upper = UpperCase(input.substr(0, 1024));
  (void)ClassifyModemLine(upper);
  int32_t n = 0;
  (void)ModemErrorNumber(upper, n);
  (void)SignalFromRssi(CsqRssi(upper));
  (void)QuotedField(input, 2);
  std::string sender, text;
  if (DecodeSmsDeliver(input, sender, text) && (sender.size() > 47 || text.size() > 160)) __builtin_trap();
  int octets = 0;
  const size_t cut = size / 2;
  const std::string pdu = EncodeSmsSubmit(input.substr(0, cut), input.substr(cut), octets);
  if (octets > 12 + 140 + 12) __builtin_trap();
  (void)pdu;
  return 0;
}
