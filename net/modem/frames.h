// The wire texts of AT-command modems and of short messages in PDU mode, without nodes: the answer
// classification of a modem line, the +CME/+CMS error number, the signal level of +CSQ, the fields of
// answers, the SMS-SUBMIT encoding and the SMS-DELIVER decoding, and the control sequences of the peer
// auto-configuration (product kinds, application ids). Everything here is bounded: a line or a PDU from the
// modem is read within its own length and never past it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Answer numbers of a modem line (0: not recognised), in the order they are searched for.
enum TModemAnswer : uint8_t {
  kAnswerNone = 0,
  kAnswerBusyRetry = 1,   // a module-busy error to retry after a delay
  kAnswerPersistent = 2,  // an error repeated too often: full reset
  kAnswerOk = 3,
  kAnswerRing = 4,
  kAnswerConnect = 5,
  kAnswerCme = 6,
  kAnswerCms = 7,
  kAnswerError = 8,
  kAnswerNoCarrier = 9,
  kAnswerNoDialTone = 10,
  kAnswerBusy = 11,
  kAnswerNoAnswer = 12,
  kAnswerDelayed = 13,
  kAnswerBlacklisted = 14,
  kAnswerBlacklistFull = 15,
  kAnswerPinReady = 16,
  kAnswerPinSim = 17,
  kAnswerCpms = 18,
  kAnswerCmti = 19,
  kAnswerCmgr = 20,
  kAnswerCreg = 21,
  kAnswerCgreg = 22,
  kAnswerIo = 23,
  kAnswerCgclass = 24,
  kAnswerCsq = 25,
  kAnswerPrompt = 26,
  kAnswerCmgf = 27,
  kAnswerWimei = 28,
  kAnswerCgatt = 29,
};

// The answer number of an upper-case line: the first keyword found in it, or kAnswerOk for a line of at
// most 3 digits whose value is 0 (the numeric form of OK).
uint8_t ClassifyModemLine(std::string_view upper);

// The error number of a +CME/+CMS line that holds "ERROR:"; false when the line holds no "ERROR:".
bool ModemErrorNumber(std::string_view upper, int32_t& number);

// Signal level 0..100 from the rssi of +CSQ (1..31 scaled by 3.23; 0, 32 and up, 99 unknown give 0).
uint8_t SignalFromRssi(int32_t rssi);
// The first comma field after ':' of "+CSQ: 17,99" as a number (-1 when there is none).
int32_t CsqRssi(std::string_view line);

// The text after the first ':' without its leading blanks.
std::string AfterColon(std::string_view line);
// Field n (from 1) of the text between '"' characters: field 2 of `+CGCLASS: "B"` is B.
std::string QuotedField(std::string_view line, int n);

// A phone number may be dialled when it is not empty and every character is a dial character
// (digits, + * # A-D , @ P T W), or "&" (wait for the dial tone), and a ";" ends it at most as its last
// character (back to command mode after dialling: tone senders). A ";" anywhere else would start a command.
bool IsDialable(std::string_view number);

// SMS-SUBMIT as upper-case hexadecimal text (no service-centre address, relative validity 10 days,
// 7-bit default alphabet); `octets` is the length of the TPDU for AT+CMGS. An empty number gives "" and
// 0. The text is cut where its GSM form would pass 160 septets (an escape pair is never split).
std::string EncodeSmsSubmit(std::string_view number, std::string_view text, int& octets);

// Reads the hexadecimal text of an SMS-DELIVER: the sender (with '+' for an international number, 47
// characters at most) and the text (7-bit default alphabet, 160 characters at most). False for an empty or
// odd-length text, a character that is not a hexadecimal digit, an address of 25 digits or more, or a PDU
// shorter than its fields.
bool DecodeSmsDeliver(std::string_view hex, std::string& sender, std::string& text);

// ---- the peer auto-configuration's control sequences
constexpr uint8_t kSOH = 0x01, kSTX = 0x02, kETX = 0x03, kEOT = 0x04, kENQ = 0x05, kDC3 = 0x13, kESC = 0x1B;
// Peer product kind code of the two characters of a kind answer (0 unknown).
uint8_t PeerKindCode(char c1, char c2);
// Protocol number of an application id on the wire and back (0 when unknown).
uint8_t ProtocolOfApplication(int32_t application);
int32_t ApplicationOfProtocol(uint8_t protocol);
// The two decimal digits of an application id.
std::string ApplicationDigits(int32_t application);
