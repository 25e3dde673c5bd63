// AES (FIPS-197) with 128-, 192- and 256-bit keys through OpenSSL's libcrypto, and the enciphering of a
// content in place: the plain bytes, filler, and the plain length as 4 bytes little-endian in the last four
// bytes, enciphered block by block (electronic code book), optionally followed by a byte substitution.
// TBuffer.Encipher and TBuffer.Decipher ("kernel/buffer.h") apply this to a buffer.
#pragma once

#include <cstdint>
#include <string_view>

// A cipher key: its bytes and size; the rounds follow from the size. The round keys are the library's
// affair (OpenSSL's libcrypto, which uses the processor's AES instructions where there are some).
struct TAesKey {
  uint8_t Key[32];
  int KeyBytes;  // 16, 24 or 32
  int Rounds;    // 10, 12 or 14
};

// Key from a pass phrase: its first 32 characters over 32 zero bytes; up to 16 characters AES-128,
// 17 to 24 AES-192, more AES-256.
void AesKeyFromPhrase(std::string_view phrase, uint8_t key[32], int& key_bytes);
// The key of key_bytes bytes (16, 24, anything else 32).
void AesExpandKey(const uint8_t* key, int key_bytes, TAesKey& schedule);
// The key for deciphering, made from the key for enciphering (the same key).
void AesInvertKey(const TAesKey& encrypt, TAesKey& decrypt);
void AesEncryptBlock(const TAesKey& schedule, const uint8_t in[16], uint8_t out[16]);
void AesDecryptBlock(const TAesKey& inverse, const uint8_t in[16], uint8_t out[16]);

// 16 * ((n + 4) / 16 + 1): room for the plain bytes, the 4-byte length and at least one more byte.
uint32_t CipherSize(uint32_t n);

// Enciphers n plain bytes in an area of padded_size bytes. Does nothing for a nil area, n = 0, an
// empty pass phrase, or a padded size that is not a multiple of 16 or leaves no room for the length
// after the plain bytes. With a table every enciphered byte b becomes its position in the table. False
// (and the area zeroed) when the cipher library refused (no memory).
bool AesEncipherBytes(uint8_t* area, uint32_t n, uint32_t padded_size, const uint8_t* table,
                      std::string_view phrase);
// Deciphers an area in place and answers the plain length stored in its last four bytes; 0 (and the
// area untouched) for a nil area, size 0, a size that is not a multiple of 16 or an empty pass phrase.
// With a table every byte b first becomes table[b]. The caller checks the length against the size; when
// the cipher library refused (no memory) the answer is the size itself, which no content states.
uint32_t AesDecipherBytes(uint8_t* area, uint32_t size, std::string_view phrase, const uint8_t* table);

// Byte substitution through a 256-byte permutation and its inverse.
void SubstituteBytes(uint8_t* area, uint32_t n, const uint8_t* table);
void SubstituteInverse(uint8_t* area, uint32_t n, const uint8_t* table);
// The system's substitution table for key mode 2: a fixed permutation of the 256 byte values.
const uint8_t* CipherSubstitutionTable();
