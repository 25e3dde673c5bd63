// Check values over bytes: CRC-16 (reflected polynomial 0xA001, no final inversion), CRC-32 (reflected
// polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion), the 8-bit LRC, XOR and sum, the 6-bit
// check character of text lines, and MD5 (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One table step per byte: r := T[(r xor b) and 0xFF] xor (r >> 8).
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size);
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t size);

uint8_t LrcOf(const uint8_t* data, size_t size);   // two's complement of the 8-bit sum
uint8_t Xor8Of(const uint8_t* data, size_t size);  // XOR of all bytes
uint8_t Sum8Of(const uint8_t* data, size_t size);  // 8-bit sum
// 128 - (sum mod 64), or 64 when that is 128: always 64..127; 0 for no bytes.
uint8_t CheckChar6Of(const uint8_t* data, size_t size);

struct TMd5Context {
  uint32_t State[4];
  uint32_t Count[2];  // number of bits, low word first
  uint8_t Block[64];
};

void Md5Init(TMd5Context& context);
void Md5Update(TMd5Context& context, const uint8_t* data, size_t size);
std::string Md5Final(TMd5Context& context);   // the 16 digest bytes
std::string MD5OfStr(std::string_view text);  // the 16 digest bytes of the text's characters
