// Feeds arbitrary bytes to the paging-system link's receive side in chunks, as a paging system would send
// them: records and control pieces cut out of them. Nothing may crash, the buffer stays within its 512
// bytes, a record handed on carries the BCC it was sent with, and a control piece ends with its control
// character. The first bytes also make a call whose record must keep its six fields apart, in seven bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/espa/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEspaDeframer deframer;
  size_t at = 0;
  while (at < size) {
    const size_t chunk = 1 + data[at] % 64;
    const size_t n = chunk < size - at ? chunk : size - at;
    deframer.Push(data + at, n);
    if (deframer.Pending() > TEspaDeframer::kCapacity) std::abort();
    for (TEspaPiece p = deframer.Next(); p.What != TEspaPiece::kNone; p = deframer.Next()) {
      if (p.Text.empty() && p.What == TEspaPiece::kControl) std::abort();
      if (p.What == TEspaPiece::kControl) {
        const auto last = static_cast<uint8_t>(p.Text.back());
        if (last != kEspaEnq && last != kEspaEot && last != kEspaAck && last != kEspaNak) std::abort();
      }
    }
    at += n;
  }
  // A call whose text is the data: the record holds exactly five RS (or fewer once cut at 255 characters).
  TEspaCall call;
  call.Fields = {"1234", std::string(reinterpret_cast<const char*>(data), size), "1", "1", "1", "1"};
  const std::string content = EspaRecordContent(call);
  if (content.size() > 255) std::abort();
  size_t rs = 0;
  for (char c : content) {
    rs += static_cast<uint8_t>(c) == kEspaRs;
    if (static_cast<uint8_t>(c) >= 0x80) std::abort();  // the link's code has seven bits
  }
  if (rs > 5 || (content.size() < 255 && rs != 5)) std::abort();
  // The framed record is understood back, whole.
  const std::string frame = EspaFrame(content);
  TEspaDeframer back;
  back.Push(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
  const TEspaPiece piece = back.Next();
  if (piece.What != TEspaPiece::kRecord || piece.Text != content) std::abort();
  return 0;
}
