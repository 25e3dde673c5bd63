// TBuffer: the one growable byte container of the system (frames, file contents, page text, typed-value
// streams, the configuration container and the kernel's lists). It keeps a used size and a read position;
// appending grows the storage in steps of the grow step; reading walks the position forward.
//
// Storage comes only from the kernel's memory hooks. Every buffer that exists is linked into one global list
// (the most recently created first) so that the whole set can be counted, walked by class and compacted.
//
// Results: operations answer false (or nullptr) and leave the buffer as it was when they cannot do their
// work: a failed allocation, a read past the content. A size or offset that would not fit 32 bits is a
// programming fault (EKernelFault).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/object_queue.h"

struct TZepCommand;

class TBuffer : public TObjQueue {
 public:
  // Minimum capacity and grow step pass through the size-rounding hook; a grow step of 0 lets the capacity
  // follow the requested size. When the first allocation fails the buffer starts with capacity 0.
  explicit TBuffer(uint32_t initial_capacity = 0, uint32_t grow_step = 0);
  ~TBuffer() override;

  // A new buffer of this buffer's family; a plain TBuffer unless a derived class says otherwise. Every
  // operation that makes a new buffer (CutRange, Clone, ReadUntilAsBuffer ...) goes through it.
  virtual std::unique_ptr<TBuffer> CreateLike(uint32_t capacity, uint32_t grow_step) const;
  // Sets the size to n; reallocates when n exceeds the capacity or when `exact` asks to fit the storage
  // (never below the minimum capacity). The read position becomes 0. False when the storage is not there.
  virtual bool Resize(uint32_t n, bool exact);
  // Size and position to 0, storage kept.
  virtual void Reset();

  // A plain buffer holding a copy of the bytes (capacity and grow step n); nullptr when it cannot be made.
  static std::unique_ptr<TBuffer> CreateFromBytes(const void* bytes, uint32_t n);

  uint32_t Size() const { return size_; }
  uint32_t Position() const { return position_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t MinCapacity() const { return min_capacity_; }
  uint32_t GrowStep() const { return grow_step_; }
  uint32_t FreeSpace() const { return capacity_ - size_; }
  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(data_), size_); }

  // Size and storage.
  // Inline: a stream's writer sets the size once a record.
  bool SetSize(uint32_t n) {
    if (n > capacity_) return Resize(n, false);
    size_ = n;
    position_ = 0;
    return true;
  }
  bool Reserve(uint32_t n);
  bool Shrink(bool only_when_empty);
  bool Clear();
  void SetMinCapacity(uint32_t n);
  void SetGrowStep(uint32_t n);
  void ZeroFill();
  // Moves the read position to n, at most to the end (inline: a stream's reader moves it for every record).
  void Seek(uint32_t n) { position_ = n < size_ ? n : size_; }
  // New storage for growth comes uncleared: for a buffer that is reused and only appended to, whose bytes
  // past the size are never read (they hold earlier content anyway). A size grown by SetSize or a write
  // past the end then shows undefined bytes until they are written. Off by default.
  void SetUnclearedGrowth(bool on) { uncleared_growth_ = on; }
  bool UnclearedGrowth() const { return uncleared_growth_; }

  // Appending: the read position is 0 afterwards (except for an append of nothing). Append and AppendStr
  // are always inlined: page writers make hundreds of small appends per page, mostly of literals, and an
  // inlined append of a known length is a few moves where a call costs several times more.
  [[gnu::always_inline]] bool Append(const void* bytes, uint32_t n);
  [[gnu::always_inline]] bool AppendStr(std::string_view s);
  bool AppendPStr(std::string_view s);  // length byte and at most 255 characters
  bool AppendDecimal(int64_t n);        // the decimal digits of n, "-" first when negative
  bool AppendByte(uint8_t b);
  bool AppendCRLF();
  bool AppendTabStr(std::string_view s);
  bool AppendTabByte(uint8_t b);
  bool AppendFill(uint8_t b, int64_t n);
  bool AppendBuffer(const TBuffer* other);
  // Moves the other's content to the end of this one; the other is emptied on success or when asked.
  bool TakeBuffer(TBuffer* other, bool empty_other);

  // Inserting (at the read position, which then points at the inserted bytes) and overwriting.
  bool Insert(const void* bytes, uint32_t n);
  bool InsertStr(std::string_view s);
  bool InsertChars(uint8_t b, int64_t n);
  bool Overwrite(const void* bytes, uint32_t n, uint32_t offset);
  bool WriteAt(const void* bytes, uint32_t n, uint32_t offset);
  bool SetByteAt(uint8_t b, uint32_t offset);
  bool SetAsStr(std::string_view s);

  // Deleting and cutting: the read position is 0 afterwards; `shrink` gives surplus storage back.
  bool DeleteRange(uint32_t from, uint32_t to, bool shrink);
  std::unique_ptr<TBuffer> CutRange(uint32_t from, uint32_t to, bool shrink);
  bool CutRangeInto(uint32_t from, uint32_t to, TBuffer* destination, bool shrink);
  std::unique_ptr<TBuffer> CutUntilChar(uint32_t from, char c, bool shrink);
  bool CutUntilCharInto(uint32_t from, char c, TBuffer* destination, bool shrink);
  bool CutStrUntilChar(uint32_t from, char c, std::string& out, bool shrink);
  bool CutStr(uint32_t from, uint32_t n, std::string& out, bool shrink);

  // Reading, from the read position unless an offset is given. A read that would pass the end fails and
  // keeps the position.
  bool Read(void* destination, uint32_t n);
  bool ReadAt(void* destination, uint32_t n, uint32_t offset) const;
  bool ReadByte(uint8_t& b);
  bool GetByteAt(uint8_t& b, uint32_t offset) const;
  bool ReadStrUntil(std::string& out, char terminator);  // terminator 0: to the end
  bool ReadPStr(std::string& out, uint32_t max);
  std::unique_ptr<TBuffer> ReadUntilAsBuffer(char c);
  bool ReadToBuffer(TBuffer* destination, uint32_t n);
  bool GetStrRange(std::string& out, uint32_t from, uint32_t to) const;
  bool GetAsStr(std::string& out);

  // Searching.
  bool FindChar(char c, uint32_t from, uint32_t& offset) const;
  bool FindStr(std::string_view s, uint32_t from, bool case_sensitive, uint32_t& offset) const;

  // Whole buffers.
  void Swap(TBuffer* other);
  bool Equals(const TBuffer* other) const;
  std::unique_ptr<TBuffer> Clone() const;
  bool CopyAllTo(TBuffer* destination);

  // ---- Check values, enciphering, text forms, exchange elements and embedded files: defined in
  // kernel/checksums.cpp, kernel/aes.cpp, kernel/buffer_text.cpp, kernel/exchange_elements.cpp and
  // kernel/resource_store.cpp (their headers say more). ----
  // Check values over the content. Appends do nothing on an empty buffer; checks that strip remove the
  // check bytes on success.
  uint16_t CRC16(bool zero_start) const;
  bool AppendCRC16(bool zero_start);
  bool CheckCRC16(bool zero_start);
  uint32_t CRC32() const;
  bool AppendCRC32();
  bool CheckCRC32();
  uint8_t LRC() const;
  bool AppendLRC();
  bool CheckLRC();
  uint8_t Xor8() const;
  bool AppendXor8();
  bool CheckXor8();
  uint8_t Sum8() const;
  bool CheckSum8();
  bool AppendHexSum8();
  bool CheckHexSum8();
  uint8_t CheckChar6() const;
  bool AppendFrameEnd(bool line_feed, uint8_t end_byte);
  bool CheckLineCheckChar();
  // Enciphering with a pass phrase (and a substitution table for key mode 2, else nullptr).
  bool Encipher(std::string_view phrase, const uint8_t* table);
  bool Decipher(std::string_view phrase, const uint8_t* table);
  // Appends the embedded file p of the resource store; a negative p is a programming fault.
  bool AppendEmbedded(int32_t p);
  // Field lists.
  int FieldCount(char separator) const;
  std::string GetField(int n, char separator, bool remove);
  std::unique_ptr<TBuffer> GetFieldAsBuffer(int n, char separator) const;
  // Field n (from 1) in place, uncut; empty when there is no such field. Valid until the buffer changes.
  std::string_view FieldView(int n, char separator) const;
  std::string GetFieldUnescaped(int n, char separator) const;
  int TabFieldCount() const;
  std::string GetTabField(int n, bool remove);
  int32_t GetTabFieldInt(int n) const;
  std::string TakeAddressField(std::string_view expected_address);
  // Escapes, hexadecimal, Base64, URL.
  bool AppendEscaped(std::string_view text);
  bool HexEncode();
  bool HexDecode(bool shrink);
  bool HexToBytes();
  bool ReadHexByte(uint8_t& b);
  bool Base64Encode();
  bool Base64Decode();
  bool UrlDecode();
  std::unique_ptr<TBuffer> GetFormParam(int n, std::string& name) const;
  // Characters and parity.
  void FilterControlChars(char replacement, bool also_high);
  void SetEvenParity();
  void SetOddParity();
  void Strip8thBit();
  // Appending texts.
  bool AppendPipeStr(std::string_view text);
  bool AppendPipeInt(int32_t n);
  bool AppendPipeBool(bool b);
  bool AppendCR();
  bool AppendHeaderLine(std::string_view name, std::string_view value);
  bool AppendStrTab(std::string_view text);
  bool AppendStrField(std::string_view text);
  bool AppendDigitField(int digit);
  bool AppendIntField(int32_t n);
  bool AppendFloatField(double x, int decimals);
  bool AppendKeyValueTab(std::string_view key, std::string_view value);
  bool AppendRecordEnd();
  // Tab records and header blocks.
  bool ReadRecordField(bool& tab_ended, std::string& text);
  bool GetRecordField(int n, bool& tab_ended, std::string& text) const;
  bool ReadKeyValueField(bool& tab_ended, std::string& key, std::string& value);
  bool GetHeaderValue(std::string_view name, std::string& value) const;
  // Settings text of KEY=value lines ended by CR.
  std::string IniReadStr(std::string_view key, std::string_view default_value);
  bool IniReadBool(std::string_view key, bool default_value);
  int32_t IniReadInt(std::string_view key, int32_t default_value);
  bool IniWriteStr(std::string_view key, std::string_view value);
  bool IniWriteBool(std::string_view key, bool value);
  bool IniWriteInt(std::string_view key, int32_t value);
  bool IniDeleteKey(std::string_view key);
  // Framing.
  bool ExtractLine(std::unique_ptr<TBuffer>& line, bool& error, uint8_t& end_byte, bool shrink);
  bool StuffFrame(uint8_t escape, uint8_t start, uint8_t addend, uint8_t end);
  bool UnstuffFrame(uint8_t escape, uint8_t addend);
  std::unique_ptr<TBuffer> TabTextToHtml(int font_size) const;
  // Exchange elements (kernel/exchange_elements.h). The writers append one element; a ZEP record without ID
  // writes nothing and answers false, as does a ZAS element without ID. The readers parse the next element
  // at or after the read position and leave the position past it; on failure the position is at the end
  // (a ZEP record without data buffer: false, position unchanged).
  bool AppendZepCmd(const TZepCommand& command);
  bool ParseZepCmd(TZepCommand& command);
  bool AppendZasElement(std::string_view id, int32_t reference, std::string_view argument,
                        const TBuffer* data);
  bool ParseZasElement(std::string& id, int32_t& reference, TBuffer* data, std::string& argument);
  // ---- end of the block defined outside kernel/buffer.cpp ----

 private:
  // Allocates a block of `capacity` bytes, copies `keep` bytes of the old block into it and releases the
  // old one. False (nothing changed) when the allocation fails.
  bool Reallocate(uint32_t capacity, uint32_t keep);
  bool Owns(const void* p) const;
  // Grows the size by n for an append; the old size, or false when the storage is not there.
  bool GrowBy(uint32_t n, uint32_t& old_size);
  bool InsertFill(const void* bytes, uint8_t fill, uint32_t n);
  // Append when the fast path does not apply: nothing to append, growth, or a source inside this buffer.
  bool AppendSlow(const void* bytes, uint32_t n);
  // Removes [from, to) (inside the content) and resizes with `shrink` as the exact flag.
  void RemoveRange(uint32_t from, uint32_t to, bool shrink);

  uint32_t size_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t position_ = 0;
  uint32_t min_capacity_ = 0;
  uint32_t grow_step_ = 0;
  uint32_t capacity_ = 0;
  bool uncleared_growth_ = false;
};

// Head of the global buffer list (most recent first); walk it with Next().
TBuffer* FirstBuffer();
// Shrinks every buffer to its content, calling the idle hook after each; stops at the first failure.
bool CompactAllBuffers();

struct TBufferStatistics {
  int32_t Count = 0;
  uint64_t Size = 0;
  uint64_t Capacity = 0;
};
TBufferStatistics BufferStatistics();

extern TKernelLock BufferListLock;

// The fast path of Append, inlined into every caller: room in the storage and a source outside it. A
// constant length (a literal) then becomes a few moves; anything else takes the out-of-line AppendSlow.
[[gnu::always_inline]] inline bool TBuffer::Append(const void* bytes, uint32_t n) {
  if (n <= capacity_ - size_ && n != 0 && bytes != nullptr && !Owns(bytes)) [[likely]] {
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    position_ = 0;
    return true;
  }
  return AppendSlow(bytes, n);
}

[[gnu::always_inline]] inline bool TBuffer::AppendStr(std::string_view s) {
  if (s.size() > UINT32_MAX) return false;
  return Append(s.data(), static_cast<uint32_t>(s.size()));
}

inline bool TBuffer::AppendByte(uint8_t b) {
  if (size_ < capacity_) {
    data_[size_++] = b;
    position_ = 0;
    return true;
  }
  return Append(&b, 1);
}

inline bool TBuffer::Owns(const void* p) const {
  const uintptr_t q = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = reinterpret_cast<uintptr_t>(data_);
  return data_ != nullptr && q >= start && q - start < capacity_;
}
