// Configuration container: the file format of the application file and of exported node files. The
// payload is a typed value record stream (TZOD); sealing enciphers it with a pass phrase, puts a 36-byte
// header and numbered header texts in front of it and a CRC-32 behind it. Opening checks all of that,
// strips it and deciphers the payload back into a record stream.
//
// Sealed layout: header (36 bytes) | header texts | enciphered payload | CRC-32 (4 bytes, little-endian,
// so that the CRC-32 over the whole container is 0). After the CRC is appended, the check-exchange byte
// (offset 29, inside the version date) and the last byte are exchanged when the container is longer than
// 47 bytes; every reader exchanges them back before checking.
//
// Opening is a parser of outside input: every offset and length read from the header is checked against
// the content before use, nothing is allocated from a length the file states, and a payload that does not
// decipher to a consistent length (a wrong pass phrase) is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel/fields.h"
#include "kernel/version.h"
#include "kernel/zod.h"

// Result codes of a container (Result()).
constexpr uint8_t kZQ7Ok = 0;
constexpr uint8_t kZQ7BadCheck = 1;   // bad check value, the seal failed to assemble, or a payload that
                                      // does not decipher (wrong pass phrase)
constexpr uint8_t kZQ7BadKind = 2;    // software kind not compatible; also an unknown key mode
constexpr uint8_t kZQ7Newer = 3;      // written by a newer program version
constexpr uint8_t kZQ7BadMagic = 4;   // not a container
constexpr uint8_t kZQ7OtherType = 5;  // another container type

// Key modes.
constexpr uint8_t kZQ7KeyNone = 0;
constexpr uint8_t kZQ7KeyAes = 1;
constexpr uint8_t kZQ7KeyAesSubst = 2;

// Header texts the system writes.
constexpr uint8_t kZQ7TextComment = 1;   // up to 255 characters (the root's options)
constexpr uint8_t kZQ7TextProducer = 2;  // producer text, when the identity changed since creation
constexpr uint8_t kZQ7TextSite = 3;      // the site identity
constexpr uint8_t kZQ7TextLabel = 4;     // up to 63 characters (the root's description)

constexpr uint32_t kZQ7HeaderSize = 36;
constexpr uint32_t kZQ7ExchangeOffset = 29;        // the check-exchange byte
constexpr uint32_t kZQ7SharedCapacity = 26214400;  // 25 MB: the shared container's fixed block
constexpr uint32_t kZQ7GrowStep = 1048576;         // 1 MB
constexpr uint32_t kZQ7ReserveSeconds = 45;

// The built-in pass phrase is the default of a setting (SYSTEM.ZQ7Key in the settings file, taken by every
// load and save of the application file); containers made by CreateZQ7 and GetSharedZQ7 take the current
// value.
inline constexpr const char* kZQ7DefaultPassPhrase = "PlainQuillMix";
const std::string& ZQ7PassPhrase();
void SetZQ7PassPhrase(const std::string& phrase);  // an empty phrase restores the default

class TZQ7 : public TZOD {
 public:
  TZQ7(uint8_t container_type, uint32_t capacity, uint32_t grow_step, uint8_t key_mode,
       const std::string& pass_phrase);
  ~TZQ7() override;

  // The shared container never reallocates: a size above its capacity is refused and the exact flag is
  // ignored. Other containers resize as any buffer.
  bool Resize(uint32_t n, bool exact) override;
  void Reset() override;

  bool Seal();
  bool Open();
  bool Verify();
  uint8_t Check();
  uint8_t CheckVersion();

  bool SetHeaderText(uint8_t number, const std::string& text, bool enciphered);
  bool SetHeaderTextData(uint8_t number, const uint8_t* bytes, bool enciphered, uint32_t length);
  // dest may be null (asks only whether the text exists); length receives the text's length.
  bool GetHeaderTextData(uint8_t number, uint8_t* dest, uint32_t& length, uint32_t maximum);
  std::string GetHeaderText(uint8_t number);
  bool DeleteHeaderText(uint8_t number);
  // Empties the header-text buffer (the clear-texts flag of GetSharedZQ7).
  void ClearHeaderTexts();

  uint8_t Result() const { return result_; }
  uint8_t ContainerType() const { return container_type_; }
  uint8_t KeyMode() const { return key_mode_; }
  void SetKeyMode(uint8_t mode) { key_mode_ = mode; }
  void SetPassPhrase(const std::string& phrase) { pass_phrase_ = CutText(phrase, 255); }
  // True after a successful Open, until the content is sealed or replaced.
  bool IsOpen() const { return open_; }
  void SetOpen(bool open) { open_ = open; }
  const TVersion& LoadedVersion() const { return loaded_version_; }
  const TVersion& ProducerVersion() const { return producer_version_; }
  void SetProducerVersion(const TVersion& version) { producer_version_ = version; }
  uint32_t HardIndex() const { return hard_index_; }
  uint32_t SoftKind() const { return soft_kind_; }
  const uint8_t* HeaderImage() const { return header_; }
  bool IsShared() const { return shared_; }
  uint32_t ReservationEnd() const { return reservation_end_; }

 private:
  friend TZQ7* GetSharedZQ7(TBuffer* buffer, bool reserve, bool clear_texts);
  friend void ExtendSharedZQ7();
  friend void UnlockSharedZQ7();
  friend void RenewSharedZQ7();

  void ExchangeCheckByte();
  bool IsPlainForm();
  bool ReadHeader(bool with_texts);
  TBuffer* TextBuffer();
  bool AppendCrc32();
  bool FindText(uint8_t number, uint32_t& entry, uint32_t& data, uint32_t& length, bool& enciphered);

  uint8_t container_type_;
  uint8_t key_mode_;
  std::string pass_phrase_;
  uint8_t result_ = kZQ7Ok;
  std::unique_ptr<TBuffer> texts_;
  uint32_t hard_index_ = 0;
  uint32_t soft_kind_ = 0;
  TVersion loaded_version_{};
  TVersion producer_version_{};
  uint32_t reservation_end_ = 0;
  uint8_t header_[kZQ7HeaderSize] = {};
  bool shared_ = false;
  bool open_ = false;
};

// Container of type 1, key mode 1, the current pass phrase, capacity 0 and a 1 MB grow step; the given
// buffer's content is appended. The caller owns it.
std::unique_ptr<TZQ7> CreateZQ7(TBuffer* buffer);

// The shared container (created on first use with its 25 MB block); nil while it is reserved or when it
// cannot be created. Otherwise it is reset (with clear_texts its header texts too), the given buffer's
// content is appended and, with reserve, it is reserved for 45 seconds.
TZQ7* GetSharedZQ7(TBuffer* buffer, bool reserve, bool clear_texts);
void ExtendSharedZQ7();
void UnlockSharedZQ7();
// Replaces the shared container by a new one (each new tree does this), ending any reservation.
void RenewSharedZQ7();
// Frees the shared container (end of the program; tests).
void FreeSharedZQ7();

// True when the buffer holds a valid sealed container of that type; the buffer's content is unchanged.
bool CheckZQ7Buffer(TBuffer* buffer, uint8_t container_type);
