/*
 * Builds command packets in the single packet buffer of a display, sends uploads in chunks and
 * keeps received events until they are taken. PanelBeginPacket comes first and sets the data
 * length to 0; the command functions then append through TCommand, which writes behind the current
 * length and stores the new one, and PanelSend hands the packet to the callback. Uploads build
 * their packets in the same buffer, so pumping one overwrites a packet still under construction.
 * In the other direction Flush walks the received data and TakeEvent fills one slot per event
 * kind, where a newer event replaces an unread one.
 */
#include "kit/panel/display.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/buffer.h"
#include "kernel/fault.h"
#include "kernel/net_text.h"

namespace {

// The largest int16_t, so the narrowing in the TZUICanvas constructor keeps the value.
constexpr int32_t kCanvasMax = 32767;

// Low byte first: the bytes 0x10 0x05 give 0x0510 = 1296.
uint16_t PanelU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Appends one command of a fixed maximum size. The writer gets the room of the command and answers its
// size; nothing changes when the command would not keep the data length below the maximum.
class TCommand {
 public:
  // The data length is read once, here, so the packet must have been begun before, and one command
  // must be done before the next is constructed. With length 10, a 5-byte command fills packet
  // bytes 15 to 19 and Done stores 15.
  explicit TCommand(TZUIDisplayAbstract& d) : d_(d), length_(d.DataLength()) {}
  // The comparison is strict, so a command that would bring the length to exactly 1296 is refused.
  bool Fits(size_t size) const { return length_ + size < kPanelDataMax; }
  TCommand& U8(uint8_t v) {
    Room()[n_++] = v;
    return *this;
  }
  TCommand& U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    return U8(static_cast<uint8_t>(v >> 8));
  }
  TCommand& I16(int16_t v) { return U16(static_cast<uint16_t>(v)); }
  TCommand& U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    return U16(static_cast<uint16_t>(v >> 16));
  }
  // The length travels in one byte, so the text is cut at 255 bytes; ShortSize must apply the same
  // cut for the Fits check to be right.
  TCommand& Short(std::string_view text) {
    size_t n = std::min<size_t>(text.size(), 255);
    U8(static_cast<uint8_t>(n));
    std::memcpy(Room() + n_, text.data(), n);
    n_ += n;
    return *this;
  }
  TCommand& Bytes(std::span<const uint8_t> bytes) {
    std::memcpy(Room() + n_, bytes.data(), bytes.size());
    n_ += bytes.size();
    return *this;
  }
  // Commits what was written; the caller checked Fits before writing.
  void Done() {
    // Until this point the stored length is unchanged, so the bytes written do not yet belong to
    // the packet. Call it once per command: n_ is not reset, and a second call would count the
    // same bytes again.
    length_ += n_;
    d_.Packet()[kPanelLengthAt] = static_cast<uint8_t>(length_);
    d_.Packet()[kPanelLengthAt + 1] = static_cast<uint8_t>(length_ >> 8);
  }

 private:
  uint8_t* Room() { return d_.Packet().data() + kPanelHeaderSize + length_; }
  TZUIDisplayAbstract& d_;
  size_t length_;
  size_t n_ = 0;
};

size_t ShortSize(std::string_view text) {
  return 1 + std::min<size_t>(text.size(), 255);
}

void Simple(uint8_t code, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(1)) c.U8(code).Done();
}

void WithByte(uint8_t code, uint8_t v, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(2)) c.U8(code).U8(v).Done();
}

void Colour(uint8_t code, TPanelRgb colour, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(4)) c.U8(code).U8(colour.R).U8(colour.G).U8(colour.B).Done();
}

// The size 9 is the code byte plus four values of two bytes.
void FourShorts(uint8_t code, int16_t a, int16_t b, int16_t e, int16_t f, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(9)) c.U8(code).I16(a).I16(b).I16(e).I16(f).Done();
}

void TextCommand(uint8_t code, std::string_view text, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(1 + ShortSize(text))) c.U8(code).Short(text).Done();
}

// Moves the slot to empty by clearing its flag only; the old value stays behind but cannot be
// taken twice. When nothing is present, out is left untouched.
template <class T>
bool Take(T& slot_value, bool& present, T& out) {
  if (!present) return false;
  out = slot_value;
  present = false;
  return true;
}

}  // namespace

TZUICanvas::TZUICanvas(int32_t width, int32_t height) {
  // Checked on the 32-bit values, because after the casts an oversized number could look valid.
  if (width < 0 || width > kCanvasMax || height < 0 || height > kCanvasMax)
    throw EKernelFault("canvas size out of range");
  width_ = static_cast<int16_t>(width);
  height_ = static_cast<int16_t>(height);
}

TZUIDisplaySender::TZUIDisplaySender(int32_t width, int32_t height) : TZUIDisplayAbstract(width, height) {}

// Defined here rather than in the header, where TBuffer is only declared: destroying the
// unique_ptr to it needs the complete type.
TZUIDisplaySender::~TZUIDisplaySender() = default;

uint16_t TZUIDisplayAbstract::DataLength() const {
  return PanelU16(packet_.data() + kPanelLengthAt);
}

// ---------------------------------------------------------------------------------------------------------
// Building packets

void PanelBeginPacket(uint8_t kind, TZUIDisplayAbstract& d) {
  TPanelPacket& p = d.Packet();
  p[kPanelKindAt] = kind;
  p[kPanelSequenceAt] = 0;
  p[kPanelAckAt] = 0;
  p[kPanelLengthAt] = 0;
  p[kPanelLengthAt + 1] = 0;
  // Clears the first data byte as well, so an empty packet does not start with an old command
  // code. The other data bytes keep their former content, and only the length tells which of them
  // count.
  p[kPanelHeaderSize] = 0;
}

// Leaves the packet as it is, so PanelBeginPacket is needed before building the next one. Without
// a callback nothing happens.
void PanelSend(TZUIDisplayAbstract& d) {
  if (d.SendCallback()) d.SendCallback()(d.Packet());
}

TPanelRgb PanelColour(uint32_t rgb) {
  // 0x346EC2 gives R 0x34, G 0x6E and B 0xC2; the top byte is ignored.
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

void PanelConfigEnd(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdConfigEnd, d);
}
void PanelSetLevel(uint8_t level, TZUIDisplayAbstract& d) {
  WithByte(kPanelCmdSetLevel, level, d);
}
void PanelStatusRequest(TZUIDisplayAbstract& d) {
  WithByte(kPanelCmdStatusRequest, 0, d);
}
void PanelSetLanguage(uint8_t language, TZUIDisplayAbstract& d) {
  WithByte(kPanelCmdSetLanguage, language, d);
}
void PanelAnswer(uint32_t request, std::string_view text, TZUIDisplayAbstract& d) {
  TCommand c(d);
  // The 5 is the code byte plus the four bytes of the request number, which comes before the text.
  if (c.Fits(5 + ShortSize(text))) c.U8(kPanelCmdAnswer).U32(request).Short(text).Done();
}
void PanelSetDelays(int16_t backlight_s, int16_t screen_off_s, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(5)) c.U8(kPanelCmdSetDelays).I16(backlight_s).I16(screen_off_s).Done();
}
void PanelConfigBegin(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdConfigBegin, d);
}
void PanelSetColour(TPanelRgb colour, TZUIDisplayAbstract& d) {
  Colour(kPanelCmdSetColour, colour, d);
}
void PanelSetBackColour(TPanelRgb colour, TZUIDisplayAbstract& d) {
  Colour(kPanelCmdSetBackColour, colour, d);
}
void PanelMoveTo(int16_t x, int16_t y, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(5)) c.U8(kPanelCmdMoveTo).I16(x).I16(y).Done();
}
void PanelMark(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdMark, d);
}
void PanelSelectFont(uint8_t font, TZUIDisplayAbstract& d) {
  WithByte(kPanelCmdSelectFont, font, d);
}
void PanelMenuMark(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdMenuMark, d);
}
void PanelLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TZUIDisplayAbstract& d) {
  FourShorts(kPanelCmdLine, x1, y1, x2, y2, d);
}
void PanelFrameRect(int16_t x, int16_t y, int16_t width, int16_t height, TZUIDisplayAbstract& d) {
  FourShorts(kPanelCmdFrameRect, x, y, width, height, d);
}
void PanelFillRect(int16_t x, int16_t y, int16_t width, int16_t height, TZUIDisplayAbstract& d) {
  FourShorts(kPanelCmdFillRect, x, y, width, height, d);
}
void PanelText(std::string_view text, TZUIDisplayAbstract& d) {
  TextCommand(kPanelCmdText, text, d);
}
void PanelTextCut(int16_t right_limit, std::string_view text, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(3 + ShortSize(text))) c.U8(kPanelCmdTextCut).I16(right_limit).Short(text).Done();
}
void PanelPicture(int16_t picture, int16_t x, int16_t y, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(7)) c.U8(kPanelCmdPicture).I16(picture).I16(x).I16(y).Done();
}
void PanelEntryRequest(uint8_t mode, uint8_t max_length, std::string_view text, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (c.Fits(3 + ShortSize(text))) c.U8(kPanelCmdEntryRequest).U8(mode).U8(max_length).Short(text).Done();
}
void PanelTextCentred(std::string_view text, TZUIDisplayAbstract& d) {
  TextCommand(kPanelCmdTextCentred, text, d);
}
void PanelOpenSetup(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdOpenSetup, d);
}
void PanelClearPage(TZUIDisplayAbstract& d) {
  Simple(kPanelCmdClearPage, d);
}

// The record has a fixed size whatever the label: style 1, eight values of two bytes 16, label
// length 1 and label field 15 make 33, and the code and id bring the command to 35.
void PanelButtonRecord(uint8_t id, const TPanelButton& b, TZUIDisplayAbstract& d) {
  TCommand c(d);
  if (!c.Fits(2 + kPanelButtonRecordSize)) return;
  c.U8(kPanelCmdButtonRecord).U8(id).U8(b.Style).I16(b.X).I16(b.Y).I16(b.Width).I16(b.Height);
  c.I16(b.Picture1).I16(b.Picture2).I16(b.LabelX).I16(b.LabelY);
  std::string_view label(b.Label);
  label = label.substr(0, kPanelButtonLabelMax);
  c.Short(label);
  // Zeros fill the rest of the label field: "Menu" has length byte 4, four characters and 11
  // zeros.
  std::array<uint8_t, kPanelButtonLabelMax> pad{};
  c.Bytes(std::span<const uint8_t>(pad.data(), kPanelButtonLabelMax - label.size()));
  c.Done();
}

void PanelButtonMark(uint8_t id, TZUIDisplayAbstract& d) {
  WithByte(kPanelCmdButtonMark, id, d);
}

// ---------------------------------------------------------------------------------------------------------
// Uploads

void PanelStartUpload(uint8_t code, std::unique_ptr<TBuffer> bytes, uint32_t header, TZUIDisplaySender& d) {
  // A null buffer also drops an upload still being sent.
  if (bytes == nullptr) {
    d.upload_.reset();
    d.SetUploadStatus(kPanelUploadFailed);
    return;
  }
  d.upload_ = std::move(bytes);
  d.upload_code_ = code;
  // The buffer must hold at least this many bytes, because the pump subtracts the header from the
  // buffer size in unsigned arithmetic.
  d.upload_header_ = header;
  d.upload_next_ = 0;
  // With no header the pump goes straight to the chunks.
  d.upload_header_sent_ = header == 0;
  d.SetUploadStatus(kPanelUploadNone);
  PanelUploadPump(d);
}

void PanelSendChunks(uint8_t code, std::span<const uint8_t> bytes, TZUIDisplaySender& d) {
  PanelStartUpload(code, TBuffer::CreateFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), 0, d);
}

// Asks for room before each packet and keeps its position in the display, so a later call goes on
// where this one stopped. 3000 bytes without a header go out as 1280, 1280 and 440 bytes at
// offsets 0, 1280 and 2560.
void PanelUploadPump(TZUIDisplaySender& d) {
  while (d.upload_ != nullptr && (!d.room_ || d.room_() > 0)) {
    const uint8_t* bytes = d.upload_->Data();
    const uint32_t header = d.upload_header_;
    const uint32_t size = d.upload_->Size() - header;
    PanelBeginPacket(0, d);
    // Constructed after PanelBeginPacket because it reads the length there. Fits is not asked: a
    // full chunk takes 1 + 4 + 2 + 1280 = 1287 bytes, below the limit of 1296.
    TCommand cmd(d);
    cmd.U8(d.upload_code_);
    if (!d.upload_header_sent_) {
      // The special offset marks the header packet, so payload offsets can still start at 0.
      cmd.U32(kPanelFileHeaderOffset).U16(static_cast<uint16_t>(header)).Bytes({bytes, header}).Done();
      d.upload_header_sent_ = true;
    } else {
      uint32_t c = d.upload_next_ + kPanelChunkSize < size ? kPanelChunkSize : size - d.upload_next_;
      cmd.U32(d.upload_next_)
          .U16(static_cast<uint16_t>(c))
          .Bytes({bytes + header + d.upload_next_, c})
          .Done();
      d.upload_next_ += c;
    }
    PanelSend(d);
    // Tested after the header packet too, so a file with an empty payload ends without a chunk.
    // Releasing the buffer is what ends the loop.
    if (d.upload_header_sent_ && d.upload_next_ >= size) {
      d.upload_.reset();
      d.SetUploadStatus(kPanelUploadQueued);
    }
  }
}

void PanelUploadFile(const TBuffer* file, TZUIDisplaySender& d) {
  if (file == nullptr || file->Size() < kPanelFileHeaderSize) {
    d.SetUploadStatus(kPanelUploadFailed);
    return;
  }
  constexpr size_t kLengthAt = 27;
  // Read only after the size check above, which guarantees that all 39 header bytes are there.
  uint32_t payload = GetU32LE(file->Data() + kLengthAt);
  // A header that names more payload than the file holds sends nothing: the panel would wait for bytes that
  // never come.
  if (payload > file->Size() - kPanelFileHeaderSize) {
    d.SetUploadStatus(kPanelUploadFailed);
    return;
  }
  // Only the header and the payload it names are passed on; further bytes at the end of the file
  // are left out.
  PanelStartUpload(kPanelCmdUploadFile,
                   TBuffer::CreateFromBytes(file->Data(), kPanelFileHeaderSize + payload),
                   kPanelFileHeaderSize, d);
}

uint8_t PanelUploadStatus(const TZUIDisplaySender& d) {
  return d.UploadStatus();
}

// ---------------------------------------------------------------------------------------------------------
// Events

void TZUIDisplaySender::Flush(std::span<const uint8_t> received) {
  if (received.size() < kPanelHeaderSize) return;
  size_t n = PanelU16(received.data() + kPanelLengthAt);
  // The subtraction cannot wrap, since the first check ensured a complete header.
  if (n == 0 || n > kPanelDataMax || n > received.size() - kPanelHeaderSize) return;
  // Narrowed to the stated length, so bytes of the datagram behind it are not read as events.
  std::span<const uint8_t> data = received.subspan(kPanelHeaderSize, n);
  for (size_t at = 0; at < n;) {
    size_t size = TakeEvent(data, at);
    // Events already taken from this packet stay in their slots.
    if (size == 0) return;
    at += size;
  }
}

// Sizes here include the code byte, and each case checks its size before reading operands. An
// unknown code answers 0 because its length, and so the start of the next event, cannot be told.
size_t TZUIDisplaySender::TakeEvent(std::span<const uint8_t> data, size_t at) {
  const uint8_t* p = data.data() + at;
  size_t left = data.size() - at;
  auto fixed = [&](size_t size) { return size <= left; };
  switch (p[0]) {
    case kPanelEvtFlag1:
    case kPanelEvtFlag2:
    case kPanelEvtSetupDone:
      (p[0] == kPanelEvtFlag1 ? flag1_ : p[0] == kPanelEvtFlag2 ? flag2_ : setup_done_).Present = true;
      return 1;
    case kPanelEvtIdent: {
      if (!fixed(kPanelIdentSize)) return 0;
      TPanelIdent& id = ident_.Value;
      id.Valid = p[1] != 0;
      id.Version = GetU32LE(p + 2);
      id.PackageFormat = GetU32LE(p + 6);
      // The text field lies at bytes 11 to 41, and the limit of 31 keeps a larger length byte from
      // running into the panel number at 42.
      id.Text.assign(reinterpret_cast<const char*>(p + 11), std::min<size_t>(p[10], 31));
      id.PanelId = GetU32LE(p + 42);
      id.Hardware = GetU32LE(p + 46);
      ident_.Present = true;
      return kPanelIdentSize;
    }
    case kPanelEvtMeasure: {
      if (!fixed(5)) return 0;
      uint32_t bits = GetU32LE(p + 1);
      // The four bytes are the bit pattern of a float, so they are copied and not converted as a
      // number.
      std::memcpy(&measure_.Value, &bits, sizeof bits);
      measure_.Present = true;
      return 5;
    }
    case kPanelEvtStatus:
    case kPanelEvtKey:
      if (!fixed(2)) return 0;
      (p[0] == kPanelEvtStatus ? status_ : key_).Value = p[1];
      (p[0] == kPanelEvtStatus ? status_ : key_).Present = true;
      return 2;
    case kPanelEvtRequest: {
      // The first check makes the length byte p[5] readable, the second covers the text it
      // announces: length 10 needs 16 bytes.
      if (!fixed(6) || !fixed(6 + static_cast<size_t>(p[5]))) return 0;
      request_.Value.Number = GetU32LE(p + 1);
      request_.Value.Text.assign(reinterpret_cast<const char*>(p + 6), p[5]);
      request_.Present = true;
      return 6 + static_cast<size_t>(p[5]);
    }
    case kPanelEvtEntry: {
      if (!fixed(2) || !fixed(2 + static_cast<size_t>(p[1]))) return 0;
      // A longer text is cut when kept but skipped in full: 40 bytes store 31, and the event still
      // counts 42.
      entry_.Value.assign(reinterpret_cast<const char*>(p + 2), std::min<size_t>(p[1], kPanelEntryKeep));
      entry_.Present = true;
      return 2 + static_cast<size_t>(p[1]);
    }
    case kPanelEvtRadio:
      if (!fixed(1 + kPanelRadioFrameSize)) return 0;
      std::memcpy(radio_.Value.data(), p + 1, kPanelRadioFrameSize);
      radio_.Present = true;
      return 1 + kPanelRadioFrameSize;
    case kPanelEvtPressDown:
    case kPanelEvtPressUp:
      if (!fixed(7)) return 0;
      (p[0] == kPanelEvtPressDown ? down_ : up_).Present = true;
      return 7;
    default:
      return 0;
  }
}

bool PanelTakeIdent(TPanelIdent& out, TZUIDisplaySender& d) {
  return Take(d.ident_.Value, d.ident_.Present, out);
}
bool PanelTakeMeasure(float& out, TZUIDisplaySender& d) {
  return Take(d.measure_.Value, d.measure_.Present, out);
}
bool PanelTakeStatus(uint8_t& out, TZUIDisplaySender& d) {
  return Take(d.status_.Value, d.status_.Present, out);
}
bool PanelTakeRequest(TPanelRequest& out, TZUIDisplaySender& d) {
  return Take(d.request_.Value, d.request_.Present, out);
}
bool PanelTakeEntry(std::string& out, TZUIDisplaySender& d) {
  return Take(d.entry_.Value, d.entry_.Present, out);
}
bool PanelTakeTelegram(std::array<uint8_t, kPanelRadioFrameSize>& out, TZUIDisplaySender& d) {
  return Take(d.radio_.Value, d.radio_.Present, out);
}
// Looks without taking, so the telegram stays for PanelTakeTelegram.
bool PanelHasTelegram(const TZUIDisplaySender& d) {
  return d.radio_.Present;
}
bool PanelTakeSetupDone(TZUIDisplaySender& d) {
  bool out = false;
  // The event carries no value, so the answer is just whether it came; the copied bool is
  // discarded.
  return Take(d.setup_done_.Value, d.setup_done_.Present, out);
}
// There is one slot for keys, so of several keys received between two takes only the last is seen.
bool PanelTakeKey(uint8_t& out, TZUIDisplaySender& d) {
  return Take(d.key_.Value, d.key_.Present, out);
}
