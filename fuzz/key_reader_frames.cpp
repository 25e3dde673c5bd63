// Feeds arbitrary module bytes to the key reader's exchange: the code of a status reply under every keypad
// decoding and reader format, and a stream of key events, acknowledgements and job steps.
//
// Whatever the bytes, a decoded Value holds at most 31 characters and the raw code at most 7 bytes, the
// job's current slot stays a slot number while it reads or writes, and every slot code holds at most 7 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "services/access/reader_frames.h"

namespace {

[[noreturn]] void ReaderFail(const char* what) {
  std::fprintf(stderr, "key reader frames: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  keyreader::TDecodedCode code;
  if (keyreader::DecodeKeyCode(bytes, data[0] % 3, (data[0] >> 2) % 6, code)) {
    if (code.Value.size() > keyreader::kValueMax || code.Raw.size() > keyreader::kRawCodeMax)
      ReaderFail("decoded code too long");
  }
  keyreader::TFallbackJob job;
  int32_t uptime = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint8_t op = bytes[i] & 3, arg = bytes[i + 1];
    keyreader::TSiteRequests requests;
    if (op == 0) job.TakeEvent(bytes.subspan(i + 1, std::min<size_t>(8, bytes.size() - i - 1)));
    if (op == 1) job.TakeAck(arg);
    if (op == 2) job.Step((arg & 1) != 0, uptime += arg >> 4, requests);
    if (op == 3)
      job.Capture(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, arg % 9)));
    if (job.State != keyreader::kJobIdle && job.State != keyreader::kJobFindChange &&
        job.Current >= keyreader::kFallbackSlots)
      ReaderFail("current slot out of range");
    std::string request;
    job.AppendWriteRequest(request);
    if (request.size() != 1 + keyreader::kSlotCodeBytes) ReaderFail("write request size");
    for (const keyreader::TFallbackSlot& s : job.Slots)
      if (s.Code.size() > keyreader::kRawCodeMax) ReaderFail("slot code too long");
  }
  return 0;
}
