// Feeds arbitrary bytes to the HTTP client's response framing: as a response header (status, length,
// chunked) and as a chunked body fed in two pieces. Nothing may crash and the body never passes its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "net/http_client/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpResponseStatus(text);
  int32_t length = 0;
  if (HttpContentLength(text, length) == THttpLength::kValid && length < 0) std::abort();
  HttpIsChunked(text);
  constexpr uint32_t kCap = 4096;
  THttpChunkDecoder decoder;
  TBuffer body(64, 64);
  size_t half = size / 2;
  if (decoder.Feed(data, half, body, kCap) == THttpChunkDecoder::TResult::kMore)
    decoder.Feed(data + half, size - half, body, kCap);
  if (body.Size() > kCap) std::abort();
  return 0;
}
