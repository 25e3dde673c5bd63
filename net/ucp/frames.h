// The EMI/UCP codec of the SMS-centre link: the submission of one short message (operation 30) and the
// centre's result frames. A frame is STX, "01/", the length (5 digits: the characters from the transaction
// reference through the checksum), "/O/30/", the operation fields, "/", the checksum (sum of the bytes from
// the reference through the last "/", modulo 256, 2 upper-case hex digits) and ETX.
//
// A recipient is a number of digits with an optional leading "+": a "/" in it would move the message into
// another field of the operation, so any other address is refused before a frame is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char kUcpStx = 0x02;
constexpr char kUcpEtx = 0x03;
// The operation fields are cut to this length; the message goes as at most 127 codes (254 digits).
constexpr size_t kUcpFieldsMax = 255;
constexpr size_t kUcpMessageChars = 127;
// What waits for an ETX: more than this without one is thrown away (the link's receive buffer).
constexpr size_t kUcpPendingMax = 512;

// Whether the address is a usable recipient: 1 to 16 digits, an optional "+" in front.
bool UcpAddressValid(std::string_view address);
// The operation fields of a submission: the recipient, then over a modem "/" and the originator followed by
// eight "/", else nine "/", then the message: its characters in the GSM 7-bit default alphabet (AnsiToGsm7:
// a letter the alphabet lacks as its base letter, an extension character as an escape and its code), each
// code as two hexadecimal digits, as many whole codes as fit in 255 characters of fields, 127 at most.
std::string UcpSubmitFields(std::string_view recipient, bool modem, std::string_view originator,
                            std::string_view message);
// The sum of the bytes modulo 256.
uint8_t UcpChecksum(std::string_view text);
// The whole frame around the operation fields.
std::string UcpFrame(std::string_view fields);

// What UcpCutFrame found in the received bytes.
enum class TUcpCut : uint8_t {
  kNone,         // no ETX yet: the bytes wait
  kDropped,      // a piece without STX or too short: thrown away
  kBadChecksum,  // a frame whose checksum does not match (`text` holds it for the trace)
  kFrame,        // `text` holds the frame between STX and ETX, checksum included
};
// Cuts the bytes up to the first ETX out of `pending` and reads them as a frame.
TUcpCut UcpCutFrame(std::string& pending, std::string& text);
// The acknowledgement character of a result (the 15th character when the 10th is "R"); 0 for anything
// that is no result.
char UcpResultAck(std::string_view text);
// A frame text as the traces show it: between STX and ETX, at most 63 characters.
std::string UcpTraceText(std::string_view text);
