/*
 * Translates between the texts of AT-command modems and the values the modem protocols work with,
 * and keeps no state of its own. A modem line is classified through a keyword table, and small
 * readers then take the error number, the signal or a field out of the same line. Short messages
 * go out through an encoder that builds the PDU as hexadecimal text, and come in through a decoder
 * that checks the remaining length before it reads the header fields. The last functions map the
 * peer's product kinds and application ids to internal numbers.
 */
#include "net/modem/frames.h"

#include <array>

#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "net/core/protocols.h"

namespace {

struct TKeyword {
  std::string_view Text;
  uint8_t Answer;
};

// Searched in this order: the first keyword a line holds decides.
constexpr std::array<TKeyword, 27> kKeywords = {{
    {"OK", kAnswerOk},
    {"RING", kAnswerRing},
    {"CONNECT", kAnswerConnect},
    {"+CME", kAnswerCme},
    {"+CMS", kAnswerCms},
    {"ERROR", kAnswerError},
    {"NO CARRIER", kAnswerNoCarrier},
    {"NO DIALTONE", kAnswerNoDialTone},
    {"BUSY", kAnswerBusy},
    {"NO ANSWER", kAnswerNoAnswer},
    {"DELAYED", kAnswerDelayed},
    {"BLACKLISTED", kAnswerBlacklisted},
    {"BLACKLIST FULL", kAnswerBlacklistFull},
    {"+CPIN: READY", kAnswerPinReady},
    {"+CPIN: SIM", kAnswerPinSim},
    {"+CPMS:", kAnswerCpms},
    {"+CMTI:", kAnswerCmti},
    {"+CMGR:", kAnswerCmgr},
    {"+CREG:", kAnswerCreg},
    {"+CGREG:", kAnswerCgreg},
    {"+IO=", kAnswerIo},
    {"+CGCLASS", kAnswerCgclass},
    {"+CSQ:", kAnswerCsq},
    {">", kAnswerPrompt},
    {"+CMGF:", kAnswerCmgf},
    {"+WIMEI:", kAnswerWimei},
    {"+CGATT:", kAnswerCgatt},
}};

// 160 septets of 7 bits fill 140 octets.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxAddressDigits = 24;
constexpr size_t kMaxSender = 47;
constexpr size_t kMaxUserOctets = 255;

// Reads the octets of a hexadecimal text (either case); false on an odd length or a foreign character.
bool HexOctets(std::string_view hex, std::string& octets) {
  if (hex.size() % 2 != 0) return false;
  octets.clear();
  octets.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = DecodeHexDigit(hex[i], kHexAnyCase);
    const int lo = DecodeHexDigit(hex[i + 1], kHexAnyCase);
    if (hi < 0 || lo < 0) return false;
    octets.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

uint8_t ClassifyModemLine(std::string_view upper) {
  // A keyword counts wherever it stands in the line, so the table order settles a line that holds
  // two: "+CME ERROR: 515" gives kAnswerCme, not kAnswerError, because "+CME" comes first.
  for (const TKeyword& k : kKeywords) {
    if (upper.find(k.Text) != std::string_view::npos) return k.Answer;
  }
  if (!upper.empty() && upper.size() <= 3 && IsDigits(upper) && StrToInt(upper) == 0) return kAnswerOk;
  return kAnswerNone;
}

bool ModemErrorNumber(std::string_view upper, int32_t& number) {
  const size_t at = upper.find("ERROR:");
  if (at == std::string_view::npos) return false;
  number = StrToInt(Trim(upper.substr(at + 6)));
  return true;
}

uint8_t SignalFromRssi(int32_t rssi) {
  if (rssi < 1 || rssi > 31) return 0;
  // Integer arithmetic in hundredths: 17 gives 5491 / 100 = 54, and 31 gives 10013 / 100 = 100.
  const int32_t level = rssi * 323 / 100;
  return static_cast<uint8_t>(level > 100 ? 100 : level);
}

int32_t CsqRssi(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return -1;
  const std::string field = Trim(GetField(line.substr(colon + 1), 1, ','));
  // The -1 for a missing or non-numeric field becomes level 0 in SignalFromRssi.
  if (field.empty() || !IsDigits(field)) return -1;
  return StrToInt(field);
}

std::string AfterColon(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return TrimLeft(line.substr(colon + 1));
}

std::string QuotedField(std::string_view line, int n) {
  return GetField(line, n, '"');
}

bool IsDialable(std::string_view number) {
  // A single final ';' is taken off before the test: "123;" passes, while "123;;" and a lone ";"
  // fail.
  if (!number.empty() && number.back() == ';') number.remove_suffix(1);
  if (number.empty()) return false;
  for (const char c : number) {
    if (!IsDialCharacter(c) && c != '&') return false;
  }
  return true;
}

std::string EncodeSmsSubmit(std::string_view number, std::string_view text, int& octets) {
  octets = 0;
  if (number.empty()) return {};
  bool international = number.find('+') != std::string_view::npos;
  std::string digits;
  for (const char c : number) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // A leading 00 means the same as '+'. The zeros are dropped below, so "0033612345678" and
  // "+33612345678" both give the digits 33612345678 with type 91.
  if (digits.size() >= 2 && digits[0] == '0' && digits[1] == '0') international = true;
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  if (digits.size() > kMaxAddressDigits) digits.resize(kMaxAddressDigits);

  // 00 is the empty service-centre length, 11 the first octet (submit, relative validity) and 00
  // the message reference.
  std::string pdu = "001100";
  pdu += ByteToHex(static_cast<uint8_t>(digits.size()));
  pdu += international ? "91" : "A1";
  std::string padded = digits;
  // Digits travel in pairs with their halves swapped, and an odd count is filled with F:
  // 33612345678 becomes 3316325476F8. The length octet written above counts the 11 digits without
  // the filler.
  if (padded.size() % 2 != 0) padded.push_back('F');
  for (size_t i = 0; i < padded.size(); i += 2) {
    pdu.push_back(padded[i + 1]);
    pdu.push_back(padded[i]);
  }
  // Protocol identifier 00, coding scheme 00 and validity B0, which is 176: 176 - 166 = 10 days.
  pdu += "0000B0";

  // The GSM form of a 160-character text may pass 160 septets through escape pairs: it is cut there.
  std::string septets;
  for (const char c : CutText(text, TSmsRecord::kMaxText)) {
    const std::string code = AnsiToGsm7(std::string_view(&c, 1));
    if (septets.size() + code.size() > kMaxSeptets) break;
    septets += code;
  }
  pdu += ByteToHex(static_cast<uint8_t>(septets.size()));
  for (const char o : Pack7Bit(septets)) pdu += ByteToHex(static_cast<uint8_t>(o));
  // The TPDU length leaves out the service-centre octet at the front. For "+33612345678" and the
  // text "Hi" the PDU has 34 characters, so the length is (34 - 2) / 2 = 16.
  octets = static_cast<int>((pdu.size() - 2) / 2);
  return pdu;
}

// The result decides, not the outputs: a PDU that breaks off after the address returns false with
// the sender already filled.
bool DecodeSmsDeliver(std::string_view hex, std::string& sender, std::string& text) {
  sender.clear();
  text.clear();
  std::string o;
  if (hex.empty() || !HexOctets(hex, o)) return false;
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= o.size(); };
  if (!need(1)) return false;
  const size_t smsc = static_cast<uint8_t>(o[at++]);
  if (!need(smsc + 1)) return false;
  at += smsc + 1;  // the service centre and the first octet
  if (!need(1)) return false;
  const size_t count = static_cast<uint8_t>(o[at++]);
  if (count > kMaxAddressDigits) return false;
  if (count != 0) {
    if (!need(1 + (count + 1) / 2)) return false;
    const uint8_t type = static_cast<uint8_t>(o[at++]);
    std::string digits;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t octet = static_cast<uint8_t>(o[at + i / 2]);
      // The low half of an octet is the earlier digit, so octet 16 reads as 61. The loop stops at
      // the digit count and never reads the filler half of an odd number.
      digits.push_back(static_cast<char>(0x30 + ((i % 2 == 0) ? (octet & 0x0F) : (octet >> 4))));
    }
    at += (count + 1) / 2;
    sender = CutText((type == 0x91 ? "+" : "") + digits, kMaxSender);
  }
  // Protocol identifier, coding scheme, the 7-octet time stamp and the user-data length.
  if (!need(10)) return false;
  at += 9;
  const size_t length = static_cast<uint8_t>(o[at++]);
  const std::string_view user = std::string_view(o).substr(at, kMaxUserOctets);
  std::string septets = Unpack7Bit(user);
  // The last octet's fill bits would read as one more septet ('@'): the user-data length ends the text.
  if (septets.size() > length) septets.resize(length);
  text = CutText(Gsm7ToAnsi(septets), TSmsRecord::kMaxText);
  return true;
}

// The first character picks the family, the second the product in it: "15" gives 2, "10" gives 3,
// "2C" gives 9. Letters count in upper case only.
uint8_t PeerKindCode(char c1, char c2) {
  if (c1 == '1') return c2 == '5' ? 2 : c2 == '6' ? 4 : 3;
  if (c1 == '2') {
    if (c2 >= '0' && c2 <= '8') return 6;
    switch (c2) {
      case '9':
      case 'A':
        return 7;
      case 'C':
        return 9;
      case 'D':
        return 4;
      case 'E':
        return 5;
      case 'F':
        return 14;
      default:
        return 0;
    }
  }
  return c1 == '3' ? 2 : 0;
}

uint8_t ProtocolOfApplication(int32_t application) {
  switch (application) {
    case 3:
      return kProtocolTusca;
    case 6:
      return kProtocolDorix;
    case 20:
      return kProtocolZop;
    default:
      return kProtocolNone;
  }
}

// The inverse of ProtocolOfApplication: a protocol added to one switch has to be added to the
// other.
int32_t ApplicationOfProtocol(uint8_t protocol) {
  switch (protocol) {
    case kProtocolTusca:
      return 3;
    case kProtocolDorix:
      return 6;
    case kProtocolZop:
      return 20;
    default:
      return 0;
  }
}

std::string ApplicationDigits(int32_t application) {
  // The remainder keeps the text at two digits: 3 gives "03".
  return IntToStrPad(application % 100, 2);
}
