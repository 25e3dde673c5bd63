// The graphic panel's display packets: the system describes every screen of the remote panel as drawing
// commands packed into display packets, and the panel answers with events packed the same way.
//
// Contract: a packet is a 5-byte header (kind, sequence number, acknowledged number, data length u16 LE)
// plus at most 1296 data bytes. Each append operation adds its command only while the data length after it
// stays below 1296; a command that does not fit is dropped whole and the packet stays as it was. The
// sender's `Flush` takes a received packet apart into one kept slot per event kind; each `PanelTake...`
// answers false when no such event came since the last take. Nothing here allocates per command or event.
//
//   TZUIDisplaySender display(320, 240);
//   display.SetSendCallback(TPanelSendCallback::Bind<&TLink::Enqueue>(&link));
//   PanelBeginPacket(0, display);
//   PanelSetColour(PanelColour(0x346EC2), display);
//   PanelMoveTo(159, 25, display);
//   PanelTextCentred("Menu", display);
//   PanelSend(display);                 // the link copies the packet into its ring
//   uint8_t key;
//   if (PanelTakeKey(key, display)) ...  // after the link handed a received packet to display.Flush
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kernel/method.h"

class TBuffer;
class TZUIDisplaySender;

inline constexpr uint16_t kPanelDataMax = 1296;
inline constexpr size_t kPanelHeaderSize = 5;
inline constexpr size_t kPanelPacketSize = kPanelHeaderSize + kPanelDataMax;
inline constexpr int16_t kPanelWidth = 320;
inline constexpr int16_t kPanelHeight = 240;
// Header fields.
inline constexpr size_t kPanelKindAt = 0;
inline constexpr size_t kPanelSequenceAt = 1;
inline constexpr size_t kPanelAckAt = 2;
inline constexpr size_t kPanelLengthAt = 3;

// Commands (system to panel).
enum : uint8_t {
  kPanelCmdConfigEnd = 3,
  kPanelCmdSetLevel = 5,
  kPanelCmdStatusRequest = 9,
  kPanelCmdSetLanguage = 10,
  kPanelCmdAnswer = 12,
  kPanelCmdSetDelays = 13,
  kPanelCmdConfigBegin = 21,
  kPanelCmdSetColour = 22,
  kPanelCmdSetBackColour = 23,
  kPanelCmdMoveTo = 26,
  kPanelCmdMark = 27,
  kPanelCmdSelectFont = 31,
  kPanelCmdUploadPackage = 32,
  kPanelCmdUploadFile = 33,
  kPanelCmdMenuMark = 50,
  kPanelCmdLine = 52,
  kPanelCmdFrameRect = 53,
  kPanelCmdFillRect = 54,
  kPanelCmdText = 58,
  kPanelCmdTextCut = 59,
  kPanelCmdPicture = 61,
  kPanelCmdEntryRequest = 62,
  kPanelCmdTextCentred = 63,
  kPanelCmdOpenSetup = 100,
  kPanelCmdClearPage = 250,
  kPanelCmdButtonRecord = 251,
  kPanelCmdButtonMark = 252,
};

// Events (panel to system).
enum : uint8_t {
  kPanelEvtFlag1 = 1,
  kPanelEvtFlag2 = 2,
  kPanelEvtIdent = 4,
  kPanelEvtMeasure = 8,
  kPanelEvtStatus = 9,
  kPanelEvtRequest = 12,
  kPanelEvtEntry = 38,
  kPanelEvtRadio = 81,
  kPanelEvtSetupDone = 101,
  kPanelEvtKey = 253,
  kPanelEvtPressDown = 254,
  kPanelEvtPressUp = 255,
};

// Upload status.
enum : uint8_t {
  kPanelUploadNone = 0,
  kPanelUploadQueued = 1,
  kPanelUploadDone = 2,
  kPanelUploadFailed = 3,
};

inline constexpr uint32_t kPanelChunkSize = 1280;
inline constexpr uint32_t kPanelFileHeaderSize = 39;
inline constexpr uint32_t kPanelFileHeaderOffset = 0xFFFFFFFF;
inline constexpr size_t kPanelIdentSize = 68;
inline constexpr size_t kPanelRadioFrameSize = 14;
inline constexpr size_t kPanelEntryKeep = 31;
inline constexpr size_t kPanelButtonLabelMax = 15;
inline constexpr uint32_t kPanelPackageFormat = 290;
inline constexpr uint32_t kPanelSecondHardware = 18704;

using TPanelPacket = std::array<uint8_t, kPanelPacketSize>;
// The send callback: receives the packet that PanelSend hands on.
using TPanelSendCallback = TMethodOf<void(const TPanelPacket&)>;
// The room callback: how many more packets the sink of the send callback takes now.
using TPanelRoomCallback = TMethodOf<uint32_t()>;

// A colour as the three bytes the colour commands carry.
struct TPanelRgb {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
};

// The 33-byte operand of command 251.
struct TPanelButton {
  uint8_t Style = 0;
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Width = 0;
  int16_t Height = 0;
  int16_t Picture1 = -1;
  int16_t Picture2 = -1;
  int16_t LabelX = 0;
  int16_t LabelY = 0;
  std::string Label;  // at most 15 characters are carried
};
inline constexpr size_t kPanelButtonRecordSize = 33;

// Button styles.
enum : uint8_t {
  kPanelStyleDisabled = 0,
  kPanelStyleListLine = 3,
  kPanelStyleChoice = 4,
  kPanelStyleCurrentChoice = 12,
  kPanelStylePicture = 32,
};

// The identification the panel gives (event 4).
struct TPanelIdent {
  bool Valid = false;
  uint32_t Version = 0;
  uint32_t PackageFormat = 0;
  std::string Text;  // fields separated by TAB; the second is the version text
  uint32_t PanelId = 0;
  uint32_t Hardware = 0;
};

// A panel request (event 12) or the answer to one (command 12).
struct TPanelRequest {
  uint32_t Number = 0;
  std::string Text;
};

// A surface of width x height pixels with a drawing state. The system never draws into pixels: everything
// it shows goes to the panel as commands, so no pixel memory is kept.
class TZUICanvas {
 public:
  // Width and height in 0..32767; anything else throws EKernelFault (a range error).
  TZUICanvas(int32_t width, int32_t height);
  virtual ~TZUICanvas() = default;
  int16_t Width() const { return width_; }
  int16_t Height() const { return height_; }

 private:
  int16_t width_;
  int16_t height_;
};

class TZUIDisplayAbstract : public TZUICanvas {
 public:
  using TZUICanvas::TZUICanvas;
  // Takes a received packet apart; the base does nothing.
  virtual void Flush(std::span<const uint8_t> received) { (void)received; }

  TPanelPacket& Packet() { return packet_; }
  const TPanelPacket& Packet() const { return packet_; }
  uint16_t DataLength() const;
  void SetSendCallback(TPanelSendCallback callback) { send_ = callback; }
  const TPanelSendCallback& SendCallback() const { return send_; }

 private:
  TPanelPacket packet_{};
  TPanelSendCallback send_;
};

class TZUIDisplaySender : public TZUIDisplayAbstract {
 public:
  TZUIDisplaySender(int32_t width, int32_t height);
  ~TZUIDisplaySender() override;
  // Reads the events of a received datagram. The length field must lie in 1..1296 and within the
  // datagram; an event that runs past the data length ends the parsing as an unknown code does.
  void Flush(std::span<const uint8_t> received) override;

  uint8_t UploadStatus() const { return upload_status_; }
  void SetUploadStatus(uint8_t status) { upload_status_ = status; }
  // Without a room callback every chunk of an upload is sent at once; with one, an upload sends what the
  // sink has room for and the rest as PanelUploadPump finds room.
  void SetRoomCallback(TPanelRoomCallback callback) { room_ = callback; }
  bool UploadPending() const { return upload_ != nullptr; }

 private:
  friend void PanelUploadPump(TZUIDisplaySender&);
  friend void PanelStartUpload(uint8_t, std::unique_ptr<TBuffer>, uint32_t, TZUIDisplaySender&);
  friend bool PanelTakeIdent(TPanelIdent&, TZUIDisplaySender&);
  friend bool PanelTakeMeasure(float&, TZUIDisplaySender&);
  friend bool PanelTakeStatus(uint8_t&, TZUIDisplaySender&);
  friend bool PanelTakeRequest(TPanelRequest&, TZUIDisplaySender&);
  friend bool PanelTakeEntry(std::string&, TZUIDisplaySender&);
  friend bool PanelTakeTelegram(std::array<uint8_t, kPanelRadioFrameSize>&, TZUIDisplaySender&);
  friend bool PanelHasTelegram(const TZUIDisplaySender&);
  friend bool PanelTakeSetupDone(TZUIDisplaySender&);
  friend bool PanelTakeKey(uint8_t&, TZUIDisplaySender&);
  // Handles the event at `at`; answers its size, or 0 to end the parsing.
  size_t TakeEvent(std::span<const uint8_t> data, size_t at);

  template <class T>
  struct TSlot {
    bool Present = false;
    T Value{};
  };
  TSlot<bool> flag1_, flag2_, setup_done_, down_, up_;
  TSlot<TPanelIdent> ident_;
  TSlot<float> measure_;
  TSlot<uint8_t> status_;
  TSlot<TPanelRequest> request_;
  TSlot<std::string> entry_;
  TSlot<std::array<uint8_t, kPanelRadioFrameSize>> radio_;
  TSlot<uint8_t> key_;
  uint8_t upload_status_ = kPanelUploadNone;
  TPanelRoomCallback room_;
  // The upload being sent: its sub-command, its bytes, how many bytes of header precede the chunked part
  // (sent first as a packet of its own), and the next chunk's offset in the chunked part.
  std::unique_ptr<TBuffer> upload_;
  uint8_t upload_code_ = 0;
  uint32_t upload_header_ = 0;
  uint32_t upload_next_ = 0;
  bool upload_header_sent_ = false;
};

// ---- building packets
void PanelBeginPacket(uint8_t kind, TZUIDisplayAbstract& d);
void PanelSend(TZUIDisplayAbstract& d);
TPanelRgb PanelColour(uint32_t rgb);

void PanelConfigEnd(TZUIDisplayAbstract& d);
void PanelSetLevel(uint8_t level, TZUIDisplayAbstract& d);
void PanelStatusRequest(TZUIDisplayAbstract& d);
void PanelSetLanguage(uint8_t language, TZUIDisplayAbstract& d);
void PanelAnswer(uint32_t request, std::string_view text, TZUIDisplayAbstract& d);
void PanelSetDelays(int16_t backlight_s, int16_t screen_off_s, TZUIDisplayAbstract& d);
void PanelConfigBegin(TZUIDisplayAbstract& d);
void PanelSetColour(TPanelRgb colour, TZUIDisplayAbstract& d);
void PanelSetBackColour(TPanelRgb colour, TZUIDisplayAbstract& d);
void PanelMoveTo(int16_t x, int16_t y, TZUIDisplayAbstract& d);
void PanelMark(TZUIDisplayAbstract& d);
void PanelSelectFont(uint8_t font, TZUIDisplayAbstract& d);
void PanelMenuMark(TZUIDisplayAbstract& d);
void PanelLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, TZUIDisplayAbstract& d);
void PanelFrameRect(int16_t x, int16_t y, int16_t width, int16_t height, TZUIDisplayAbstract& d);
void PanelFillRect(int16_t x, int16_t y, int16_t width, int16_t height, TZUIDisplayAbstract& d);
void PanelText(std::string_view text, TZUIDisplayAbstract& d);
void PanelTextCut(int16_t right_limit, std::string_view text, TZUIDisplayAbstract& d);
void PanelPicture(int16_t picture, int16_t x, int16_t y, TZUIDisplayAbstract& d);
void PanelEntryRequest(uint8_t mode, uint8_t max_length, std::string_view text, TZUIDisplayAbstract& d);
void PanelTextCentred(std::string_view text, TZUIDisplayAbstract& d);
void PanelOpenSetup(TZUIDisplayAbstract& d);
void PanelClearPage(TZUIDisplayAbstract& d);
void PanelButtonRecord(uint8_t id, const TPanelButton& button, TZUIDisplayAbstract& d);
void PanelButtonMark(uint8_t id, TZUIDisplayAbstract& d);

// ---- uploads
// Status 0 while an upload is being sent, 1 once its last packet went to the send callback.
// Sends the panel application file held in `file` (39-byte header, then the payload): a header packet,
// then the payload in chunks. Status 3 when no file is given or it is shorter than its header says.
void PanelUploadFile(const TBuffer* file, TZUIDisplaySender& d);
// Sends `bytes` (after `header` bytes sent alone with offset 0xFFFFFFFF) as chunks of 1280 bytes of
// sub-command `code`, offsets counted from the first byte after the header. A new upload replaces one
// still being sent.
void PanelStartUpload(uint8_t code, std::unique_ptr<TBuffer> bytes, uint32_t header, TZUIDisplaySender& d);
void PanelSendChunks(uint8_t code, std::span<const uint8_t> bytes, TZUIDisplaySender& d);
// Sends the next packets of the upload while the sink has room.
void PanelUploadPump(TZUIDisplaySender& d);
uint8_t PanelUploadStatus(const TZUIDisplaySender& d);

// ---- events
bool PanelTakeIdent(TPanelIdent& out, TZUIDisplaySender& d);
bool PanelTakeMeasure(float& out, TZUIDisplaySender& d);
bool PanelTakeStatus(uint8_t& out, TZUIDisplaySender& d);
bool PanelTakeRequest(TPanelRequest& out, TZUIDisplaySender& d);
bool PanelTakeEntry(std::string& out, TZUIDisplaySender& d);
// The 14 bytes of the last radio telegram frame the panel relayed.
bool PanelTakeTelegram(std::array<uint8_t, kPanelRadioFrameSize>& out, TZUIDisplaySender& d);
bool PanelHasTelegram(const TZUIDisplaySender& d);
bool PanelTakeSetupDone(TZUIDisplaySender& d);
bool PanelTakeKey(uint8_t& out, TZUIDisplaySender& d);
