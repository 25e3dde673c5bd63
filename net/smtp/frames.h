// The text side of the SMTP client: cutting reply lines out of what the server sent, reading their codes
// and the AUTH line of the EHLO reply, the message body as the DATA command carries it (dot-stuffed, every
// line ended by CR LF) and the answers of the LOGIN, PLAIN and CRAM-MD5 authentications. No nodes here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;

// Authentication mechanisms offered by the server (bits).
enum : uint8_t {
  kSmtpAuthLogin = 0x02,
  kSmtpAuthPlain = 0x04,
  kSmtpAuthCramMd5 = 0x08,
  kSmtpAuthDigestMd5 = 0x10,
};

// Cuts one reply line from the front of the received bytes: up to and including the first CR, with every
// control character removed (so the LF of the line before goes too). False while no CR has arrived.
bool CutSmtpReplyLine(TBuffer& received, std::string& line);
// The reply code: the number of the first three characters when the line is exactly three characters long
// or its fourth character is a blank; 0 otherwise (continuation lines "250-...").
int SmtpReplyCode(std::string_view line);
// The reply text: from the fifth character on.
std::string_view SmtpReplyText(std::string_view line);
// When the text's first word is "AUTH" (any case): true, and the bits of the mechanisms named after it.
bool ReadSmtpAuthLine(std::string_view text, uint8_t& mechanisms);

// An address as it goes between the angle brackets of MAIL FROM and RCPT TO: control characters (CR, LF...)
// and angle brackets removed, so that no address can end the command and start another; cut at 63.
std::string SmtpAddress(std::string_view address);
// The EHLO name: the identity (or "orvo-Data-PC" when empty) with every character other than an ASCII
// letter or a digit replaced by "_".
std::string SmtpHeloName(std::string_view identity);

// Appends the message as the DATA command carries it: bare CR and bare LF become CR LF, a line that starts
// with "." gets a second one, and the end mark "." on a line of its own follows. False when the buffer
// cannot grow.
bool AppendSmtpData(TBuffer& out, const TBuffer& content);

// The answer of AUTH PLAIN: Base64 of NUL, user, NUL, password.
std::string SmtpPlainResponse(std::string_view user, std::string_view password);
// The answer of AUTH CRAM-MD5 to the server's Base64 challenge: Base64 of the user, a blank and the
// HMAC-MD5 of the challenge keyed with the password in lower-case hexadecimal.
std::string SmtpCramMd5Response(std::string_view user, std::string_view password, std::string_view challenge);
