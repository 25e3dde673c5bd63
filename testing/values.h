// Values built in one call for tests: typed values (Str("x"), Long(5), Dbl(1.5), Bool(true), Nil()), buffers
// holding a text and the text a buffer holds, and attribute sets of the listed numbers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "tree/attributes/attributes.h"

// The quiet NaN an analog input holds when it is unset or its source failed.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TZODValue Str(std::string_view text);
TZODValue Long(int32_t value);
TZODValue Dbl(double value);
TZODValue Bool(bool value);
TZODValue Nil();

// A fresh buffer holding the text.
std::unique_ptr<TBuffer> BufferOf(std::string_view text);
// The bytes of the buffer as a text.
std::string Content(const TBuffer& buffer);

// The attribute set holding the numbers.
TAttribSet SetOf(std::initializer_list<int> numbers);
