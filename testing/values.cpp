/*
 * Wraps conversions that fill a variable in place as functions returning the finished value, so a
 * test can build operands inside an expression.
 */
#include "testing/values.h"

TZODValue Str(std::string_view text) {
  TZODValue v;
  ValueFromStr(v, text);
  return v;
}

TZODValue Long(int32_t value) {
  TZODValue v;
  ValueFromLong(v, value);
  return v;
}

TZODValue Dbl(double value) {
  TZODValue v;
  ValueFromDouble(v, value);
  return v;
}

TZODValue Bool(bool value) {
  TZODValue v;
  ValueFromBool(v, value);
  return v;
}

TZODValue Nil() {
  TZODValue v;
  ValueInit(v, kKindNil);
  return v;
}

// The caller owns the buffer.
std::unique_ptr<TBuffer> BufferOf(std::string_view text) {
  auto buffer = std::make_unique<TBuffer>();
  buffer->AppendStr(text);
  return buffer;
}

std::string Content(const TBuffer& buffer) {
  // A copy, so the text stays valid after the buffer changes or is destroyed.
  return std::string(buffer.View());
}

TAttribSet SetOf(std::initializer_list<int> numbers) {
  TAttribSet s;
  for (int n : numbers) AttribSetInclude(s, n, true);
  return s;
}
