// Feeds arbitrary bytes to the SMS-centre link's receive side in chunks: frames cut at their ETX and read as
// results. Nothing may crash, what waits for an ETX stays bounded, and a frame handed on passes its checksum.
// The bytes also make a submission whose message is whole GSM codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "net/ucp/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pending;
  std::string text;
  size_t at = 0;
  while (at < size) {
    const size_t chunk = 1 + data[at] % 64;
    const size_t n = chunk < size - at ? chunk : size - at;
    pending.append(reinterpret_cast<const char*>(data + at), n);
    for (;;) {
      const TUcpCut cut = UcpCutFrame(pending, text);
      if (cut == TUcpCut::kNone) break;
      if (cut == TUcpCut::kFrame) {
        if (text.size() < 2) std::abort();
        const uint8_t sum = UcpChecksum(std::string_view(text).substr(0, text.size() - 2));
        if (HexDigitValue(text[text.size() - 2]) * 16 + HexDigitValue(text.back()) != sum) std::abort();
        (void)UcpResultAck(text);
      }
      if (UcpTraceText(text).size() > 63) std::abort();
    }
    if (pending.size() > kUcpPendingMax) std::abort();
    at += n;
  }
  // Whatever the bytes, a submission of them as message and recipient stays within its limits.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string fields = UcpSubmitFields(bytes.substr(0, 40), size % 2 == 0, bytes.substr(0, 20), bytes);
  if (fields.size() > kUcpFieldsMax) std::abort();
  if (UcpFrame(fields).size() != fields.size() + 19) std::abort();
  // The message beside a short recipient: whole digit pairs, each a GSM code, no escape without its code.
  const std::string digits = UcpSubmitFields("0612", false, "", bytes).substr(13);
  if (digits.size() % 2 != 0 || digits.size() > 254) std::abort();
  const std::string codes = HexToStr(digits);
  for (char c : codes)
    if (static_cast<uint8_t>(c) >= 0x80) std::abort();
  if (!codes.empty() && codes.back() == 0x1B) std::abort();
  return 0;
}
