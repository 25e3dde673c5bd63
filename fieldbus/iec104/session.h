// The IEC 60870-5-104 outstation on a connection (protocol 41): a control centre connects over TCP and
// reads and commands the information objects of the IEC 104 sites that listen to the connection.
//
// The session has two halves. The link half cuts APDUs out of the received bytes (reassembled by their
// length octet), answers U-frames, keeps the send and receive sequence numbers, the k window (N(R) accepted
// from the oldest unacknowledged frame up to V(S)), the w acknowledgements and the t1 and t3 timers, and
// keeps I-frames built before STARTDT until it comes. t1 supervises every I-frame sent (the oldest one not
// acknowledged) and every TESTFR act: a control station that leaves one unanswered for t1 is dropped. The
// application half is a step machine run once per tick: it serves one received ASDU (commands, general and
// counter interrogation, clock synchronisation), answers an interrogation one range per tick, or sends the
// changes the ranges buffered as spontaneous data with CP56Time2a time tags. Only a session that started
// data transfer takes changes, each at a read position of its own in the ranges' buffers, so that every
// started control station receives every change.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "fieldbus/iec104/frames.h"
#include "kernel/buffer.h"
#include "net/core/messagerie.h"
#include "net/core/socket.h"

class TNodRessIESiteIEC104;
class TNodRessIEC104AddRange;

// Connection properties of the protocol.
enum : int32_t {
  kCnxIec104SizeASDUAdr = 30,
  kCnxIec104SizeCauseTx = 31,
  kCnxIec104SizeIOA = 32,
  kCnxIec104TimeoutT1 = 33,
  kCnxIec104TimeoutT3 = 34,
  kCnxIec104ParamW = 35,
  kCnxIec104ParamK = 36,
  kCnxIec104WDDelay = 37,
  kCnxIec104AllowedPeers = 38,  // dotted IPv4 addresses; empty: any control centre
};

constexpr uint16_t kIec104Port = 2404;
constexpr size_t kIec104BufferLimit = 25500;
// Objects a spontaneous ASDU may carry, each with an address of its own.
constexpr size_t kIec104SpontaneousMax = 30;
// Objects of a range's changes held ready to send at a time.
constexpr size_t kIec104PendingObjects = 64;

// Application states.
enum : uint8_t {
  kI4Idle = 0,
  kI4Serve = 1,
  kI4InterrogationScan = 3,
  kI4ChangeScan = 4,
  kI4SendInterrogated = 5,
  kI4SendChanges = 6,
  kI4Pause = 7,
};

class TMessagerieIEC104 : public TMessagerieMono {
 public:
  using TMessagerieMono::TMessagerieMono;
  static constexpr const char* kClassName = "TMessagerieIEC104";
  static void GetInfo(TProtocolInfo& out);
  // Declares the properties 30..38 with their defaults; the connection becomes a Multi-Server on 2404.
  static void InitConnexion(TNodConnexion* cnx);
  static void BuildConfigPage(TNodConnexion* cnx);
};

class TSocketIEC104 : public TSocketMono {
 public:
  explicit TSocketIEC104(const TConnectionRecord& record);
  ~TSocketIEC104() override;

  void Event(uint8_t kind) override;
  void Close(uint8_t reason) override;
  // Takes every whole APDU out of the bytes; an APDU cut by the end of the bytes stays for the next read.
  uint8_t Receive(TBuffer& buffer) override;

  // ---- link half
  // Builds an I-frame (type, qualifier, the cause octet and the originator, common address, object data)
  // and sends it when data transfer is started; false when it was dropped (transmit buffer full).
  bool SendI(uint8_t type, uint8_t qualifier, std::span<const uint8_t> objects, uint16_t common,
             uint8_t cause, uint8_t originator);
  void SendU(uint8_t function);
  void SendS();

  // ---- application half
  void Step();

  // ---- state
  bool Started() const { return started_; }
  uint16_t SendSeq() const { return vs_; }
  uint16_t ReceiveSeq() const { return vr_; }
  uint16_t Unacknowledged() const;
  bool WindowFull() const { return Unacknowledged() >= k_; }
  uint8_t AppState() const { return state_; }
  const iec104::TLayout& Layout() const { return layout_; }

 private:
  TNod* ConnectionNode() const;
  void ReadSettings();
  void Trace(uint8_t kind, std::string_view text);
  void TraceBytes(uint8_t kind, std::span<const uint8_t> bytes);
  bool PeerAllowed();
  void TakeApdu(std::span<const uint8_t> apdu);
  // Releases the frames up to N(R); false (and the session closes) when N(R) lies outside the window.
  bool Acknowledge(uint16_t receive_seq);
  void Flush();
  void SendControl(const iec104::TShortFrame& frame);
  void ArmT3();
  // True while the window is full.
  bool WaitingOnWindow();
  // Closes the session (false) when an I-frame sent or a TESTFR act waited t1 for its answer.
  bool Supervise();
  // Joins the ranges' change buffers as a reader (data transfer started), or leaves them (stopped, or the
  // session closes).
  void Reading(bool on);
  void AfterObjectsSent(uint8_t resume);

  // ---- application steps
  bool TakeReceivedI();
  TNodRessIESiteIEC104* SiteFrom(uint32_t& position, bool matching_asdu);
  TNodRessIESiteIEC104* CurrentSite();
  TNodRessIEC104AddRange* CurrentRange();
  bool FindSiteForAsdu();
  bool NextSiteToScan();
  void Serve();
  void ServeCommand(uint8_t category, uint32_t ioa, std::span<const uint8_t> element);
  void ServeInterrogation(uint32_t ioa, std::span<const uint8_t> element);
  void ServeClockSync(uint32_t ioa, std::span<const uint8_t> element);
  void NextSiteRule();
  void Answer(uint8_t cause, uint32_t ioa, std::span<const uint8_t> element);
  void InterrogationScan();
  void SendInterrogated();
  void ChangeScan();
  void SendChanges();
  bool RefillChanges(TNodRessIEC104AddRange& range);

  // settings
  iec104::TLayout layout_;
  int32_t t1_ = 15;
  int32_t t3_ = 20;
  uint16_t w_ = 8;
  uint16_t k_ = 12;
  int32_t wd_delay_ = 2;
  // link
  TBuffer tx_{256, 256};     // I-frames waiting to go out
  TBuffer control_{16, 16};  // U- and S-frames waiting to go out (before the I-frames)
  TBuffer queue_{256, 256};  // received I-frames: octet count, then the APDU
  bool started_ = false;
  bool peer_checked_ = false;
  uint16_t vs_ = 0;
  uint16_t vr_ = 0;
  uint16_t oldest_ = 0;  // N(S) of the oldest unacknowledged I-frame
  uint16_t received_count_ = 0;
  int32_t t1_deadline_ = 0;  // the oldest I-frame sent and not acknowledged
  bool t1_armed_ = false;
  int32_t testfr_deadline_ = 0;  // a TESTFR act not confirmed
  bool testfr_armed_ = false;
  uint32_t reader_ = 0;  // this session's position in the ranges' change buffers
  int32_t t3_deadline_ = 0;
  // application
  uint8_t state_ = kI4Idle;
  uint8_t resume_state_ = kI4Idle;
  int32_t pause_deadline_ = 0;
  std::array<uint8_t, iec104::kApduMax> asdu_{};
  size_t asdu_size_ = 0;
  iec104::TAsduHeader header_;
  uint16_t common_ = 0;
  uint32_t asdu_site_position_ = 0;  // listener position after the site serving the ASDU
  uint32_t scan_site_position_ = 0;  // listener position after the site being scanned
  uint32_t site_position_ = 0;       // listener position after the current site
  // interrogation
  uint8_t qualifier_ = 0;
  uint8_t answer_cause_ = 0;
  bool counter_interrogation_ = false;
  int group_ = 0;
  int32_t range_index_ = 1;
  uint8_t range_type_ = 0;
  uint8_t range_date_ = 0;
  uint32_t next_address_ = 0;
  uint8_t type_id_ = 0;
  std::array<uint8_t, 7> time_tag_{};
  std::array<uint8_t, 32 * 5> values_{};
  size_t values_size_ = 0;
  size_t values_at_ = 0;
  // spontaneous changes: objects of address, element and time tag, fixed size for the range
  struct TPending {
    uint32_t Address = 0;
    std::array<uint8_t, 5> Element{};
    std::array<uint8_t, 7> Time{};
  };
  std::array<TPending, kIec104PendingObjects> pending_{};
  size_t pending_count_ = 0;
  uint32_t quota_ = 0;
  // Set while a receive or a tick runs: Close marks it, since the session is freed by its close.
  bool* closed_flag_ = nullptr;
};
