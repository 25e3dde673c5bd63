// The response side of the HTTP client: the status of a response header, its Content-Length (refused when
// negative or not a number), whether the body is chunked, and an incremental decoder of the chunked
// transfer coding. The decoder keeps its state between deliveries, never holds more than a chunk-size line
// of its own and stops with an error on a malformed size line or a body past its cap. No nodes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

// The whole value of the header field (name compared without case), blanks around it removed; false when
// the header has no such field. Only the lines before the blank line count.
bool HttpHeaderValue(std::string_view header, std::string_view name, std::string& value);
// Status: the integer of the second blank-separated field of the header text (0 when there is none).
int32_t HttpResponseStatus(std::string_view header);

enum class THttpLength : uint8_t { kAbsent, kValid, kInvalid };
// The value of the Content-Length header (names compared without case). kInvalid for a negative value, a
// value that is not a decimal number or one that does not fit 31 bits.
THttpLength HttpContentLength(std::string_view header, int32_t& length);
// True when the header's Transfer-Encoding ends with "chunked".
bool HttpIsChunked(std::string_view header);

class THttpChunkDecoder {
 public:
  enum class TResult : uint8_t { kMore, kDone, kError, kTooBig };
  static constexpr size_t kMaxSizeLine = 1024;

  // Decodes the bytes into the body: the chunk data is appended to `body`, framing dropped. kDone after
  // the last chunk and its trailer (bytes after it are ignored), kTooBig when the body would pass `cap`.
  TResult Feed(const uint8_t* bytes, size_t n, TBuffer& body, uint32_t cap);
  void Reset() { *this = THttpChunkDecoder(); }

 private:
  enum class TState : uint8_t { kSize, kData, kDataEnd, kTrailer, kDone, kError };
  TState state_ = TState::kSize;
  uint32_t left_ = 0;  // bytes of the current chunk still to come
  std::string line_;   // the size or trailer line read so far
};
