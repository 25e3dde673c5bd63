/*
 * Wraps a record stream into a sealed container and unwraps it again, working in place on the
 * buffer the class inherits. Seal enciphers the payload, puts header and texts in front, appends
 * the check value and exchanges a byte; Open checks the result and takes these layers off.
 * ReadHeader fills header_, which CheckVersion and Open then rely on, so it runs before them.
 * Header texts wait in a separate buffer, texts_, until Seal moves them into the content. The
 * functions at the end manage one shared container that GetSharedZQ7 lends out under a timed
 * reservation.
 */
#include "kernel/zq7.h"

#include <cstring>

#include "kernel/aes.h"
#include "kernel/binding.h"
#include "kernel/checksums.h"
#include "kernel/clock.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"

namespace {

uint16_t ReadLE16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void WriteLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Software kinds whose containers are interchangeable.
bool CompatibleKind(uint32_t kind) {
  switch (kind) {
    case 3:
    case 7:
    case 10:
    case 13:
    case 19:
    case 20:
    case 21:
    case 22:
    case 25:
      return true;
    default:
      return false;
  }
}

constexpr const char* kSiteName = "orvo-Data-PC";

std::string& PassPhraseSetting() {
  static std::string phrase = kZQ7DefaultPassPhrase;
  return phrase;
}

TZQ7* SharedZq7 = nullptr;

}  // namespace

const std::string& ZQ7PassPhrase() {
  return PassPhraseSetting();
}

// Reaches containers created afterwards, and the shared one at its next GetSharedZQ7 or
// RenewSharedZQ7; other existing containers keep their own copy.
void SetZQ7PassPhrase(const std::string& phrase) {
  PassPhraseSetting() = phrase.empty() ? std::string(kZQ7DefaultPassPhrase) : CutText(phrase, 255);
}

TZQ7::TZQ7(uint8_t container_type, uint32_t capacity, uint32_t grow_step, uint8_t key_mode,
           const std::string& pass_phrase)
    : TZOD(capacity, grow_step),
      container_type_(container_type),
      key_mode_(key_mode),
      pass_phrase_(CutText(pass_phrase, 255)) {
  // The identity is captured here, written into the header by Seal, and compared there with the
  // identity then current to decide on a producer text.
  const TIdentityRecord& id = CurrentIdentity();
  hard_index_ = id.HardIndex;
  soft_kind_ = id.ProductKind;
  producer_version_ = MakeVersion("05/11/2018", "9.8.1", 2);
  ClearVersion(loaded_version_);
}

TZQ7::~TZQ7() = default;

bool TZQ7::Resize(uint32_t n, bool exact) {
  if (shared_) {
    if (n > Capacity()) return false;
    return TZOD::Resize(n, false);
  }
  return TZOD::Resize(n, exact);
}

// Header texts survive a reset; ClearHeaderTexts has to be called as well to drop them.
void TZQ7::Reset() {
  TZOD::Reset();
  open_ = false;
}

TBuffer* TZQ7::TextBuffer() {
  if (!texts_) texts_ = std::make_unique<TBuffer>(0, 256);
  return texts_.get();
}

void TZQ7::ClearHeaderTexts() {
  if (texts_) texts_->Reset();
}

// The swap is its own inverse, so Check and ReadHeader call it in pairs and leave the content as
// it was. With 48 bytes it swaps offsets 29 and 47; with 47 it does nothing.
void TZQ7::ExchangeCheckByte() {
  uint32_t n = Size();
  if (n <= 47) return;
  uint8_t* d = Data();
  std::swap(d[kZQ7ExchangeOffset], d[n - 1]);
}

// The older plain form: magic "Q7" or "Q5", a header shorter than 36 bytes whose payload offset and
// payload size fit the content, and four zero bytes in place of the check value.
bool TZQ7::IsPlainForm() {
  uint32_t n = Size();
  if (n < 22) return false;
  const uint8_t* d = Data();
  if (d[0] != 'Q' || (d[1] != '7' && d[1] != '5')) return false;
  if (GetU32LE(d + n - 4) != 0) return false;
  uint32_t offset = GetU32LE(d + 14);
  return offset >= 18 && offset < kZQ7HeaderSize;
}

// The 18-byte minimum covers the payload offset, stored in bytes 14 to 17.
bool TZQ7::ReadHeader(bool with_texts) {
  uint32_t n = Size();
  if (n < 18) return false;
  ExchangeCheckByte();
  const uint8_t* d = Data();
  uint32_t offset = GetU32LE(d + 14);
  // A shorter header is copied only up to its payload offset and the rest stays zero, so payload
  // bytes are not taken for header fields: with offset 18, the version bytes from 22 on read as 0.
  uint32_t copy = offset < kZQ7HeaderSize ? offset : kZQ7HeaderSize;
  if (copy > n) copy = n;
  std::memset(header_, 0, sizeof header_);
  std::memcpy(header_, d, copy);
  loaded_version_.Date = int32_t(GetU32LE(header_ + 28));
  loaded_version_.Kind = header_[27] > 2 ? 0 : header_[27];
  loaded_version_.Build = header_[24];
  loaded_version_.Minor = header_[23];
  loaded_version_.Major = header_[22];
  bool ok = true;
  if (with_texts) {
    // Header texts lie between 18 + (offset 20) and the payload offset; both must lie inside the
    // content before the check value.
    uint32_t first = 18 + ReadLE16(d + 20);
    // These tests also keep offset - first from wrapping below zero. Seal stores 18 at offset 20,
    // so first is 18 + 18 = 36, the end of the header.
    if (offset < kZQ7HeaderSize || first > offset || n < 4 || offset > n - 4) {
      ok = false;
    } else {
      TBuffer* t = TextBuffer();
      t->Reset();
      ok = t->Append(d + first, offset - first);
    }
  }
  ExchangeCheckByte();
  return ok;
}

// Reads header_ as the last ReadHeader left it, so that call must come first. The plain form
// passes without kind, type or version tests.
uint8_t TZQ7::CheckVersion() {
  if (Size() < 2 || Data()[0] != 'Q' || Data()[1] != '7') return kZQ7BadMagic;
  if (IsPlainForm()) return kZQ7Ok;
  uint32_t kind = GetU32LE(header_ + 6);
  if (!(kind == soft_kind_ || (CompatibleKind(kind) && CompatibleKind(soft_kind_)))) return kZQ7BadKind;
  if (header_[26] != container_type_) return kZQ7OtherType;
  // Packed into one number, versions compare by major, then minor, then build: 9.8.1 is 0x090801,
  // below 9.9.0 at 0x090900.
  uint32_t ours = (uint32_t(producer_version_.Major) << 16) | (uint32_t(producer_version_.Minor) << 8) |
                  producer_version_.Build;
  uint32_t theirs = (uint32_t(header_[22]) << 16) | (uint32_t(header_[23]) << 8) | header_[24];
  if (ours < theirs) return kZQ7Newer;
  return kZQ7Ok;
}

uint8_t TZQ7::Check() {
  if (Size() < 2 || Data()[0] != 'Q' || Data()[1] != '7') return kZQ7BadMagic;
  if (IsPlainForm()) return kZQ7Ok;
  if (Size() <= kZQ7HeaderSize) return kZQ7BadCheck;
  ExchangeCheckByte();
  // Running the CRC on over its own stored value gives 0 for intact content, so no separate
  // comparison is needed. The exchange is undone first because the CRC was taken before the swap.
  uint8_t r = Crc32Update(0xFFFFFFFFu, Data(), Size()) != 0 ? kZQ7BadCheck : CheckVersion();
  ExchangeCheckByte();
  return r;
}

// An incompatible kind or a newer version still returns true; Result() tells them apart. Nothing
// is deciphered, so a wrong pass phrase is not noticed here.
bool TZQ7::Verify() {
  if (!ReadHeader(false)) {
    result_ = kZQ7BadCheck;
    return false;
  }
  result_ = Check();
  return result_ != kZQ7BadCheck && result_ != kZQ7BadMagic && result_ != kZQ7OtherType;
}

bool TZQ7::AppendCrc32() {
  uint8_t crc[4];
  WriteLE32(crc, Crc32Update(0xFFFFFFFFu, Data(), Size()));
  return Append(crc, 4);
}

bool TZQ7::Seal() {
  result_ = kZQ7Ok;
  open_ = false;
  // An empty container stays empty: it gets no header or check value, and waiting header texts are
  // dropped.
  if (Size() == 0) {
    ClearHeaderTexts();
    return true;
  }
  bool ok = true;
  switch (key_mode_) {
    case kZQ7KeyNone:
      break;
    case kZQ7KeyAes:
      ok = Encipher(pass_phrase_, nullptr);
      break;
    case kZQ7KeyAesSubst:
      ok = Encipher(pass_phrase_, CipherSubstitutionTable());
      break;
    default:
      result_ = kZQ7BadKind;
      return false;
  }
  if (!ok) {
    result_ = kZQ7BadCheck;
    return false;
  }
  const TIdentityRecord& id = CurrentIdentity();
  if (id.HardIndex != hard_index_ || id.ProductKind != soft_kind_) {
    SetHeaderText(kZQ7TextProducer, std::string(kSiteName) + " v_9.8.1" + " (" + "05/11/2018" + ")", true);
  }
  const std::string& site = SiteSettings().Identity;
  if (!site.empty() && site != kSiteName) SetHeaderText(kZQ7TextSite, site, true);

  // Taken after the last SetHeaderText, because the payload offset counts the texts: one plain
  // text of 10 bytes takes 5 + 10, giving offset 51.
  uint32_t texts = texts_ ? texts_->Size() : 0;
  std::memset(header_, 0, sizeof header_);
  header_[0] = 'Q';
  header_[1] = '7';
  WriteLE32(header_ + 2, hard_index_);
  WriteLE32(header_ + 6, soft_kind_);
  WriteLE32(header_ + 10, Size());
  WriteLE32(header_ + 14, kZQ7HeaderSize + texts);
  WriteLE16(header_ + 18, 0);
  WriteLE16(header_ + 20, 18);
  header_[22] = producer_version_.Major;
  header_[23] = producer_version_.Minor;
  header_[24] = producer_version_.Build;
  header_[25] = key_mode_;
  header_[26] = container_type_;
  header_[27] = producer_version_.Kind;
  WriteLE32(header_ + 28, uint32_t(producer_version_.Date));
  WriteLE32(header_ + 32, uint32_t(NowUtc()));

  // The header and the texts go before the payload in one move of it.
  std::string head(reinterpret_cast<const char*>(header_), kZQ7HeaderSize);
  if (texts != 0) head.append(reinterpret_cast<const char*>(texts_->Data()), texts);
  Seek(0);
  ok = Insert(head.data(), static_cast<uint32_t>(head.size())) && AppendCrc32();
  if (!ok) {
    result_ = kZQ7BadCheck;
    return false;
  }
  // Must follow AppendCrc32, as the CRC covers the unswapped order. A 16-byte payload without
  // texts makes 36 + 16 + 4 = 56 bytes, so offsets 29 and 55 change places.
  ExchangeCheckByte();
  ClearHeaderTexts();
  return true;
}

// Strips and deciphers in place, so a late failure does not bring the sealed bytes back; a caller
// that still needs them has to keep a copy.
bool TZQ7::Open() {
  result_ = kZQ7BadCheck;
  open_ = false;
  uint32_t n = Size();
  if (n <= kZQ7HeaderSize || !ReadHeader(false)) return false;
  if (IsPlainForm()) {
    const uint8_t* d = Data();
    uint32_t offset = GetU32LE(d + 14);
    uint32_t payload = GetU32LE(d + 10);
    if (payload > n - 4 - offset) return false;
    if (!DeleteRange(0, offset, false) || !SetSize(payload)) return false;
    result_ = kZQ7Ok;
    open_ = true;
    return true;
  }
  result_ = Check();
  if (result_ == kZQ7BadCheck || result_ == kZQ7BadMagic || result_ == kZQ7OtherType) return false;
  // Kept so that a successful Open can still report kZQ7BadKind or kZQ7Newer after deciphering.
  uint8_t checked = result_;
  // The texts are read only now that the check value has matched. This also proves that the
  // payload offset lies before the check value, which the deletion below relies on.
  if (!ReadHeader(true)) {
    result_ = kZQ7BadCheck;
    return false;
  }
  uint32_t offset = GetU32LE(header_ + 14);
  ExchangeCheckByte();
  if (!DeleteRange(0, offset, false) || !SetSize(Size() - 4)) {
    result_ = kZQ7BadCheck;
    return false;
  }
  const uint8_t* table = nullptr;
  // The mode comes from the container's header, not from key_mode_.
  switch (header_[25]) {
    case kZQ7KeyNone:
      result_ = checked;
      open_ = true;
      return true;
    case kZQ7KeyAes:
      break;
    case kZQ7KeyAesSubst:
      table = CipherSubstitutionTable();
      break;
    default:
      result_ = kZQ7BadKind;
      return false;
  }
  // A payload enciphered by Seal is a whole number of blocks whose last four bytes, once deciphered,
  // give a plain length that enciphers to exactly this size. Anything else comes from a wrong pass
  // phrase or damage the check value cannot see: refused, never loaded.
  uint32_t m = Size();
  if (m == 0) {
    result_ = checked;
    open_ = true;
    return true;
  }
  if (m % 16 != 0 || pass_phrase_.empty()) {
    result_ = kZQ7BadCheck;
    return false;
  }
  uint32_t plain = AesDecipherBytes(Data(), m, pass_phrase_, table);
  if (CipherSize(plain) != m || !SetSize(plain)) {
    result_ = kZQ7BadCheck;
    return false;
  }
  result_ = checked;
  open_ = true;
  return true;
}

// An entry is a head byte (number in the low 7 bits, 0x80 when enciphered), a 4-byte little-endian
// length and the data. Results are offsets into texts_: an entry at 0 with 16 data bytes gives
// data 5, and the next entry starts at 21.
bool TZQ7::FindText(uint8_t number, uint32_t& entry, uint32_t& data, uint32_t& length, bool& enciphered) {
  if (!texts_) return false;
  const uint8_t* d = texts_->Data();
  uint32_t n = texts_->Size();
  uint32_t pos = 0;
  while (n - pos >= 5) {
    uint32_t len = GetU32LE(d + pos + 1);
    if (len > n - pos - 5) return false;  // an entry cut short ends the list
    if ((d[pos] & 0x7F) == (number & 0x7F)) {
      entry = pos;
      data = pos + 5;
      length = len;
      enciphered = (d[pos] & 0x80) != 0;
      return true;
    }
    pos += 5 + len;
  }
  return false;
}

bool TZQ7::SetHeaderText(uint8_t number, const std::string& text, bool enciphered) {
  return SetHeaderTextData(number, reinterpret_cast<const uint8_t*>(text.data()), enciphered,
                           uint32_t(text.size() > 255 ? 255 : text.size()));
}

// Deletes an entry of the same number first, since FindText stops at the first match. An empty or
// null text is refused before that, so the old entry stays.
bool TZQ7::SetHeaderTextData(uint8_t number, const uint8_t* bytes, bool enciphered, uint32_t length) {
  if (length == 0 || bytes == nullptr) return false;
  DeleteHeaderText(number);
  TBuffer cipher(length + 32, 0);
  if (!cipher.Append(bytes, length)) return false;
  uint8_t head = number & 0x7F;
  // Key mode 0 has no cipher: the text is then stored plain so that it can be read back.
  if (enciphered && (key_mode_ == kZQ7KeyAes || key_mode_ == kZQ7KeyAesSubst)) {
    if (!cipher.Encipher(pass_phrase_, key_mode_ == kZQ7KeyAesSubst ? CipherSubstitutionTable() : nullptr)) {
      return false;
    }
    head |= 0x80;
  }
  uint8_t entry[5];
  entry[0] = head;
  WriteLE32(entry + 1, cipher.Size());
  TBuffer* t = TextBuffer();
  return t->Append(entry, 5) && t->Append(cipher.Data(), cipher.Size());
}

bool TZQ7::GetHeaderTextData(uint8_t number, uint8_t* dest, uint32_t& length, uint32_t maximum) {
  length = 0;
  // Without loaded texts they are fetched from the sealed content, which also overwrites result_
  // and header_.
  if ((!texts_ || texts_->Size() == 0) && Verify()) ReadHeader(true);
  uint32_t entry = 0, data = 0, len = 0;
  bool enciphered = false;
  if (!FindText(number, entry, data, len, enciphered)) return false;
  if (!enciphered) {
    if (len > maximum) return false;
    length = len;
    if (dest != nullptr && len > 0) std::memcpy(dest, texts_->Data() + data, len);
    return true;
  }
  if (key_mode_ != kZQ7KeyAes && key_mode_ != kZQ7KeyAesSubst) return false;
  if (len % 16 != 0 || len == 0) return false;
  // Deciphering changes the bytes it is given, so it runs on a copy and the stored entry stays
  // enciphered for the next read.
  TBuffer copy(len, 0);
  if (!copy.Append(texts_->Data() + data, len)) return false;
  uint32_t plain = AesDecipherBytes(copy.Data(), len, pass_phrase_,
                                    key_mode_ == kZQ7KeyAesSubst ? CipherSubstitutionTable() : nullptr);
  if (CipherSize(plain) != len || plain > maximum) return false;
  length = plain;
  if (dest != nullptr && plain > 0) std::memcpy(dest, copy.Data(), plain);
  return true;
}

std::string TZQ7::GetHeaderText(uint8_t number) {
  uint8_t text[255];
  uint32_t length = 0;
  if (!GetHeaderTextData(number, text, length, sizeof text)) return {};
  return std::string(reinterpret_cast<const char*>(text), length);
}

bool TZQ7::DeleteHeaderText(uint8_t number) {
  uint32_t entry = 0, data = 0, len = 0;
  bool enciphered = false;
  if (!FindText(number, entry, data, len, enciphered)) return false;
  // data + len is the offset just past the entry, so head byte, length and data go together.
  return texts_->DeleteRange(entry, data + len, false);
}

std::unique_ptr<TZQ7> CreateZQ7(TBuffer* buffer) {
  auto zq7 = std::make_unique<TZQ7>(1, 0, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
  if (buffer != nullptr && buffer->Size() > 0) zq7->Append(buffer->Data(), buffer->Size());
  return zq7;
}

TZQ7* GetSharedZQ7(TBuffer* buffer, bool reserve, bool clear_texts) {
  if (SharedZq7 == nullptr) {
    SharedZq7 = new TZQ7(1, kZQ7SharedCapacity, kZQ7GrowStep, kZQ7KeyAes, ZQ7PassPhrase());
    SharedZq7->shared_ = true;
  }
  uint32_t now = uint32_t(NowUtc());
  // The end second still counts as reserved: reserved at 1000, the container is refused up to 1045
  // and lent again from 1046.
  if (SharedZq7->reservation_end_ != 0 && SharedZq7->reservation_end_ >= now) return nullptr;
  SharedZq7->reservation_end_ = 0;
  SharedZq7->Reset();
  SharedZq7->open_ = false;
  SharedZq7->result_ = kZQ7Ok;
  SharedZq7->SetPassPhrase(ZQ7PassPhrase());
  // Texts kept here go into the next Seal along with the new content.
  if (clear_texts) SharedZq7->ClearHeaderTexts();
  if (buffer != nullptr && buffer->Size() > 0 && !SharedZq7->Append(buffer->Data(), buffer->Size())) {
    return nullptr;
  }
  if (reserve) SharedZq7->reservation_end_ = now + kZQ7ReserveSeconds;
  return SharedZq7;
}

// Counts from now, not from the previous end, and reserves the container even if it was free.
void ExtendSharedZQ7() {
  if (SharedZq7 != nullptr) SharedZq7->reservation_end_ = uint32_t(NowUtc()) + kZQ7ReserveSeconds;
}

void UnlockSharedZQ7() {
  if (SharedZq7 != nullptr) SharedZq7->reservation_end_ = 0;
}

void RenewSharedZQ7() {
  // The new container is the old block made fresh: empty, no header texts, not reserved, not open, the
  // current pass phrase. Its 25 MB block is kept rather than given back and taken again for every tree.
  if (SharedZq7 == nullptr) return;  // created on first use
  SharedZq7->reservation_end_ = 0;
  SharedZq7->Reset();
  SharedZq7->ClearHeaderTexts();
  SharedZq7->result_ = kZQ7Ok;
  SharedZq7->SetPassPhrase(ZQ7PassPhrase());
}

// Pointers obtained from GetSharedZQ7 are dangling after this; the next call there builds a new
// container.
void FreeSharedZQ7() {
  delete SharedZq7;
  SharedZq7 = nullptr;
}

// The content is swapped into the temporary instead of copied, and must be swapped back before
// temp is destroyed. Key mode 0 is enough because Verify deciphers nothing.
bool CheckZQ7Buffer(TBuffer* buffer, uint8_t container_type) {
  if (buffer == nullptr) return false;
  TZQ7 temp(container_type, 0, 0, kZQ7KeyNone, std::string());
  temp.Swap(buffer);
  bool ok = temp.Verify();
  temp.Swap(buffer);
  return ok;
}
