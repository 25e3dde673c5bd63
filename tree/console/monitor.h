// The maintenance console: one TMonitor serves one terminal session. It takes the session's bytes one by
// one, edits and echoes the command line, asks for a login (a user of level 4 or more), keeps a history of
// ten lines, runs the commands (tree/console/monitor_commands.cpp) and writes every answer through the
// output procedure its owner gives. Long answers are continuations that Poll steps at most once per call and
// never sooner than 30 ms after the previous output, so a session never holds the program's one thread.
//
// Devices extend the console: a device is a method registered in the console-wide table (ten entries) and
// reached with the commands DEVICE and D. A device that goes away unregisters itself, so that a freed device
// is never called.
//
// Texts are byte strings; ACK (6) marks success texts, NAK (21) error texts and FF (12) clears the screen.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/method.h"

class TBuffer;
class TMonitor;
class TNodRoot;

// Control bytes of the console's texts.
inline constexpr char kMonAck = 6;
inline constexpr char kMonNak = 21;
inline constexpr char kMonFf = 12;

// Continuation codes: which long answer is running.
enum : uint16_t {
  kContNone = 1,
  kContMemoryRead = 2,
  kContNodPaging = 9,
  kContNodStatistics = 10,
  kContTaskList = 11,
  kContLastCreated = 12,
  kContLogin = 13,
};

// Memory formats of MR, MW and MC.
enum : uint8_t { kMemByte = 0, kMemWord = 1, kMemLong = 2 };

// The framing bytes of the console's binary exchange.
enum : uint8_t { kMonitorSTX = 2, kMonitorETX = 3, kMonitorDLE = 16 };

// A device: mode 0 writes its name into the text and answers true; mode 1 runs the command word held in the
// text (argument 2 of the line) and answers true when it wrote its own answer, or false after writing an
// error text into the text (the console then prints it as an error line).
enum : uint8_t { kDeviceName = 0, kDeviceCommand = 1 };
using TMonitorDevice = TMethodOf<bool(TMonitor& console, uint8_t mode, std::string& text)>;
inline constexpr int kMonitorDevices = 10;

// Puts the device into the first free entry 1..10; false when all ten are in use.
bool RegisterMonitorDevice(TMonitorDevice device);
// Frees the entry of the device (nothing when it is not registered).
void UnregisterMonitorDevice(TMonitorDevice device);
// The device of entry 1..10; empty when the entry is free.
TMonitorDevice MonitorDeviceAt(int number);

// Console-wide switches of the MON command and the delta counter of DEBUG.
struct TMonitorShared {
  bool FileMonitor = false;
  uint32_t DeltaCounter = 0;
};
TMonitorShared& MonitorShared();

// Attempts at the console's login, per client address: after three failures in a row an address waits
// 1 s, then twice as long after each further failure (at most 60 s) before its next attempt is checked.
class TLoginBackoff {
 public:
  static constexpr int kFreeAttempts = 3;
  static constexpr int64_t kMaxWaitMs = 60000;
  static constexpr size_t kAddresses = 256;

  // Milliseconds the address still has to wait before its next attempt (0: it may try now).
  int64_t WaitMs(uint32_t address, int64_t now_ms) const;
  void Failed(uint32_t address, int64_t now_ms);
  void Succeeded(uint32_t address);
  void Clear();

 private:
  struct TEntry {
    uint32_t Address = 0;
    uint32_t Failures = 0;
    int64_t NotBefore = 0;
    int64_t LastSeen = 0;
  };
  const TEntry* Find(uint32_t address) const;
  std::array<TEntry, kAddresses> entries_{};
  size_t used_ = 0;
};
TLoginBackoff& ConsoleLoginBackoff();

class TMonitor {
 public:
  using TOutput = TMethodOf<void(std::string_view text)>;

  static constexpr size_t kLineMax = 255;
  static constexpr size_t kHistoryWidth = 80;
  static constexpr int kHistoryCount = 10;
  static constexpr int32_t kSessionSeconds = 120;
  static constexpr uint16_t kPacingMs = 30;
  static constexpr uint8_t kLoginLevel = 4;
  // The largest transfer a peer may announce; a larger size is refused before anything is allocated.
  static constexpr uint32_t kTransferMax = 16u << 20;

  explicit TMonitor(TOutput output);
  virtual ~TMonitor();
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;

  // The session's context: the tree the node commands work on (nil: none) and the client's IPv4 address
  // (0 when unknown), used by the login.
  void SetRoot(TNodRoot* root) { root_ = root; }
  TNodRoot* Root() const { return root_; }
  void SetClientAddress(uint32_t address) { client_address_ = address; }

  // One received byte.
  void Feed(uint8_t byte);
  // Switches the echo of typed characters (as DC1 and DC4 do): off for a terminal that echoes itself.
  void SetEcho(bool on) { echo_ = on; }
  // One step of the session; false once after QUIT (the owner then closes the session).
  bool Poll();

  // ---- output
  void Output(std::string_view text);
  void Print(std::string_view text);
  void PrintRule();
  void Prompt();
  void PrintDone();
  void PrintError(std::string_view text);
  void PrintSyntax(std::string_view syntax);

  // ---- arguments of the last command line (n from 1, the command word being argument 1)
  std::string GetArg(int n) const;
  bool GetArgWord(int n, uint16_t& out) const;
  bool GetArgAddress(int n, uint32_t& out) const;
  bool GetArgCount(int n, uint32_t& out) const;
  bool GetArgLong(int n, int32_t& out) const;
  // Word n of the last command line as typed (blank-separated, case kept).
  std::string GetWordAsTyped(int n) const;

  // ---- devices
  int DeviceByName(std::string_view word) const;
  std::string DeviceName(int number) const;

  // ---- state read by owners and tests
  uint8_t UserLevel() const { return user_level_; }
  bool Paused() const { return pause_; }
  bool Echo() const { return echo_; }
  bool HexMode() const { return hex_mode_; }
  uint16_t Continuation() const { return continuation_; }
  int32_t ContinuationStep() const { return step_; }
  const std::string& Line() const { return line_; }
  const std::string& LastLine() const { return last_line_; }
  int HistoryCount() const { return history_count_; }
  const std::string& History(int n) const { return history_[static_cast<size_t>(n - 1)]; }
  int SelectedDevice() const { return device_; }
  uint8_t MemoryFormat() const { return mem_format_; }
  bool InBinaryTransfer() const { return binary_; }

 protected:
  // Offered every command word the console does not know; true when handled.
  virtual bool ExtraCommand(std::string_view word, std::string_view arg) {
    (void)word, (void)arg;
    return false;
  }
  // Steps a continuation that the console does not step itself.
  virtual bool ContinueExtra() { return false; }
  // Adds lines at the end of the help screen.
  virtual void ExtraHelp() {}

 private:
  void LoginStep();
  void EditLine(uint8_t byte);
  void Recall(int delta);
  void ExecuteLine();
  void RunCommand();
  void StepContinuation();
  void EndContinuation();
  void PrintBanner();

  // Commands (monitor_commands.cpp).
  bool Dispatch(std::string_view word);
  void CmdHelp();
  void CmdDate();
  void CmdDebug();
  void CmdDevice();
  void CmdD();
  void ShowDevice();
  void ListDevices();
  void CmdInfo();
  void CmdHardHeader();
  void CmdMemoryFormat();
  void CmdMemoryRead();
  void CmdMemoryWrite();
  void CmdMemoryClear();
  bool InsideMemoryWindow(uint32_t address, uint64_t length) const;
  void CmdNod();
  void StepNodPaging();
  void CmdTaskList();
  void StepTaskList();
  void CmdNodStatistics();
  void StepNodStatistics();
  void CmdLastCreated();
  void StepLastCreated();
  void CmdMemoryStatistics();
  void CmdHeapToFile();
  void CmdFileMonitor();
  void CmdMonitorProcedures();
  void CmdDownLoad();
  void CmdEndLoad();
  void TextTransferLine();
  void TransferByte(uint8_t byte);
  bool OpenTransfer(uint32_t size);
  void CheckTransfer(uint32_t announced_check);
  void EndTransfer();

  TOutput output_;
  TNodRoot* root_ = nullptr;
  uint32_t client_address_ = 0;

  bool quit_ = false;
  bool binary_ = false;
  bool escape_ = false;
  int32_t task_filter_ = 0;
  uint8_t user_level_ = 0;
  int32_t deadline_ = 0;
  uint16_t pacing_ = 0;
  bool banner_shown_ = false;
  std::string line_;
  std::string last_line_;
  uint32_t mem_address_ = 0;
  uint32_t mem_length_ = 16;
  uint32_t mem_position_ = 0;
  bool hex_mode_ = true;
  bool pause_ = false;
  uint16_t continuation_ = kContNone;
  int32_t step_ = 0;
  std::unique_ptr<TBuffer> paging_;
  bool echo_ = true;
  uint8_t mem_format_ = kMemByte;
  std::unique_ptr<TBuffer> transfer_;
  uint32_t transfer_size_ = 0;
  uint32_t transfer_sum_ = 0;
  bool transfer_apply_ = false;
  bool transfer_header_ = false;  // a framed transfer whose 8 header bytes are still awaited
  int device_ = 0;
  std::array<std::string, kHistoryCount> history_;
  int history_cursor_ = 0;
  int history_count_ = 0;
  int32_t last_statistics_second_ = -1;
};
