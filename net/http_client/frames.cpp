/*
 * Reads the head of an HTTP response and takes the chunked framing off its body. The header
 * functions keep no state, and the length and chunked tests both find their field through
 * HttpHeaderValue. The decoder keeps its state, partial line and remaining chunk bytes between
 * Feed calls, so a body may arrive split at any byte. Done and error are final states: later calls
 * append nothing.
 */
#include "net/http_client/frames.h"

#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

// Returns the trimmed value of the first matching field. The search ends at the empty line, so
// body bytes are not taken for fields. A field present without a value gives true and an empty
// string.
bool HttpHeaderValue(std::string_view header, std::string_view name, std::string& value) {
  value.clear();
  size_t start = header.find("\r\n");  // past the status line
  while (start != std::string_view::npos && start + 2 < header.size()) {
    start += 2;
    size_t end = header.find("\r\n", start);
    std::string_view line =
        header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.empty()) return false;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && SameText(Trim(line.substr(0, colon)), name)) {
      value = Trim(line.substr(colon + 1));
      return true;
    }
    // The next round steps over this CR LF; npos, after an unterminated last line, ends the loop.
    start = end;
  }
  return false;
}

int32_t HttpResponseStatus(std::string_view header) {
  size_t line_end = header.find('\r');
  std::string_view line = header.substr(0, line_end);
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return 0;
  std::string_view field = line.substr(blank + 1);
  field = field.substr(0, field.find(' '));
  int32_t status = 0;
  for (char c : field) {
    // Testing before the multiplication stops at a seventh significant digit, so status cannot
    // overflow.
    if (c < '0' || c > '9' || status > 99999) return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

THttpLength HttpContentLength(std::string_view header, int32_t& length) {
  length = 0;
  std::string value;
  if (!HttpHeaderValue(header, "Content-Length", value)) return THttpLength::kAbsent;
  // Ten digits are enough for INT32_MAX and cannot overflow n; 2147483648 passes here but fails
  // the range test below.
  if (value.empty() || value.size() > 10) return THttpLength::kInvalid;
  int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return THttpLength::kInvalid;  // a sign too
    n = n * 10 + (c - '0');
  }
  if (n > INT32_MAX) return THttpLength::kInvalid;
  length = static_cast<int32_t>(n);
  return THttpLength::kValid;
}

bool HttpIsChunked(std::string_view header) {
  std::string value;
  if (!HttpHeaderValue(header, "Transfer-Encoding", value)) return false;
  // Only the end of the value counts: "gzip, chunked" matches, "chunked, gzip" does not.
  return value.size() >= 7 && SameText(std::string_view(value).substr(value.size() - 7), "chunked");
}

THttpChunkDecoder::TResult THttpChunkDecoder::Feed(const uint8_t* bytes, size_t n, TBuffer& body,
                                                   uint32_t cap) {
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case TState::kSize:
      case TState::kTrailer: {
        uint8_t b = bytes[i++];
        if (b != '\n') {
          if (line_.size() >= kMaxSizeLine) {
            state_ = TState::kError;
            return TResult::kError;
          }
          line_ += static_cast<char>(b);
          continue;
        }
        std::string line = line_;
        line_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (state_ == TState::kTrailer) {
          if (line.empty()) {
            state_ = TState::kDone;
            return TResult::kDone;
          }
          continue;  // a trailer field: dropped
        }
        // The size in hexadecimal, then perhaps ";" and extensions.
        std::string_view digits = std::string_view(line).substr(0, line.find(';'));
        digits = digits.substr(0, digits.find_last_not_of(" \t") + 1);
        // Eight hexadecimal digits just fill the 32-bit size, so the shifts below lose nothing;
        // "1A" gives 1, then 1 * 16 + 10 = 26.
        if (digits.empty() || digits.size() > 8) {
          state_ = TState::kError;
          return TResult::kError;
        }
        uint32_t size = 0;
        for (char c : digits) {
          int v = DecodeHexDigit(c, kHexAnyCase);
          if (v < 0) {
            state_ = TState::kError;
            return TResult::kError;
          }
          size = size << 4 | static_cast<uint32_t>(v);
        }
        if (size == 0) {
          // Comparing size with cap first keeps cap - size from wrapping. With cap 100 and 90
          // bytes in body, a chunk of 26 is refused because 90 > 74, before its data is read.
          state_ = TState::kTrailer;
        } else if (size > cap || body.Size() > cap - size) {
          state_ = TState::kError;
          return TResult::kTooBig;
        } else {
          left_ = size;
          state_ = TState::kData;
        }
        continue;
      }
      case TState::kData: {
        // Takes the rest of the input or of the chunk, whichever is shorter; left_ carries the
        // remainder into the next call.
        size_t take = n - i < left_ ? n - i : left_;
        if (!body.Append(bytes + i, static_cast<uint32_t>(take))) {
          state_ = TState::kError;
          return TResult::kTooBig;
        }
        i += take;
        left_ -= static_cast<uint32_t>(take);
        if (left_ == 0) state_ = TState::kDataEnd;
        continue;
      }
      case TState::kDataEnd: {
        // The CR LF after the chunk data.
        uint8_t b = bytes[i++];
        if (b == '\r') continue;
        if (b != '\n') {
          state_ = TState::kError;
          return TResult::kError;
        }
        state_ = TState::kSize;
        continue;
      }
      case TState::kDone:
        return TResult::kDone;
      case TState::kError:
        return TResult::kError;
    }
  }
  if (state_ == TState::kDone) return TResult::kDone;
  return state_ == TState::kError ? TResult::kError : TResult::kMore;
}
