/*
 * Turns the bytes of an SMTP server into lines, codes and login mechanisms, and builds texts the
 * client sends back. A reply goes through CutSmtpReplyLine first; its line then suits
 * SmtpReplyCode and SmtpReplyText, and ReadSmtpAuthLine takes such a reply text. The functions
 * keep no state between calls: bytes not yet cut stay in the caller's buffer.
 */
#include "net/smtp/frames.h"

#include "kernel/buffer.h"
#include "kernel/checksums.h"
#include "kernel/conversions.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

namespace {

// HMAC over MD5 (RFC 2104): the inner pad and the text are hashed, then the outer pad and that
// digest. A key above the 64-byte block is first replaced by its MD5; a shorter one is filled with
// NUL bytes.
std::string HmacMd5(std::string_view key, std::string_view text) {
  std::string k = key.size() > 64 ? MD5OfStr(key) : std::string(key);
  k.resize(64, '\0');
  std::string inner = k, outer = k;
  for (size_t i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(inner[i] ^ 0x36);
    outer[i] = static_cast<char>(outer[i] ^ 0x5C);
  }
  TMd5Context c;
  Md5Init(c);
  Md5Update(c, reinterpret_cast<const uint8_t*>(inner.data()), inner.size());
  Md5Update(c, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string digest = Md5Final(c);
  Md5Init(c);
  Md5Update(c, reinterpret_cast<const uint8_t*>(outer.data()), outer.size());
  Md5Update(c, reinterpret_cast<const uint8_t*>(digest.data()), digest.size());
  return Md5Final(c);
}

}  // namespace

bool CutSmtpReplyLine(TBuffer& received, std::string& line) {
  line.clear();
  uint32_t cr = 0;
  if (!received.FindChar('\r', 0, cr)) return false;
  std::string raw;
  // From "250 OK" CR LF the cut takes everything up to the CR; the LF stays in the buffer and is
  // filtered out at the head of the next line.
  if (!received.CutStr(0, cr + 1, raw, false)) return false;
  for (char c : raw)
    if (static_cast<uint8_t>(c) >= 32 && c != 127) line += c;
  return true;
}

int SmtpReplyCode(std::string_view line) {
  if (line.size() < 3 || !IsAsciiDigit(line[0]) || !IsAsciiDigit(line[1]) || !IsAsciiDigit(line[2])) return 0;
  // "250 OK" and "250" give 250, while "250-SIZE" gives 0, so a caller can read on until a code
  // appears.
  if (line.size() > 3 && line[3] != ' ') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string_view SmtpReplyText(std::string_view line) {
  return line.size() > 4 ? line.substr(4) : std::string_view();
}

bool ReadSmtpAuthLine(std::string_view text, uint8_t& mechanisms) {
  bool first = true;
  while (!text.empty()) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    size_t end = text.find(' ');
    std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    if (first) {
      if (!SameText(word, "AUTH")) return false;
      first = false;
      // Cleared only once AUTH is seen, so another line leaves the caller's bits alone; "AUTH
      // LOGIN PLAIN" gives 0x02 + 0x04 = 0x06.
      mechanisms = 0;
      continue;
    }
    if (SameText(word, "LOGIN")) mechanisms |= kSmtpAuthLogin;
    if (SameText(word, "PLAIN")) mechanisms |= kSmtpAuthPlain;
    if (SameText(word, "CRAM-MD5")) mechanisms |= kSmtpAuthCramMd5;
    if (SameText(word, "DIGEST-MD5")) mechanisms |= kSmtpAuthDigestMd5;
  }
  return !first;
}

std::string SmtpAddress(std::string_view address) {
  std::string out;
  for (char c : address)
    if (static_cast<uint8_t>(c) >= 32 && c != 127 && c != '<' && c != '>') out += c;
  return CutText(out, 63);
}

std::string SmtpHeloName(std::string_view identity) {
  std::string name(identity.empty() ? std::string_view("orvo-Data-PC") : identity);
  for (char& c : name)
    if (!IsAsciiLetterOrDigit(c)) c = '_';
  return name;
}

bool AppendSmtpData(TBuffer& out, const TBuffer& content) {
  const uint8_t* p = content.Data();
  const uint32_t n = content.Size();
  if (!out.Reserve(out.Size() + n + n / 32 + 8)) return false;
  // The start of the content counts as a line start, so a dot in the first byte is doubled too.
  // "a", LF, ".b" becomes "a", CR LF, "..b", CR LF, ".", CR LF.
  bool line_start = true;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
      if (!out.AppendCRLF()) return false;
      line_start = true;
      continue;
    }
    if (line_start && b == '.' && !out.AppendByte('.')) return false;
    if (!out.AppendByte(b)) return false;
    line_start = false;
  }
  // The end mark stands on a line of its own.
  return (line_start && n > 0) ? out.AppendStr(".\r\n") : out.AppendStr("\r\n.\r\n");
}

std::string SmtpPlainResponse(std::string_view user, std::string_view password) {
  std::string token;
  // Added as a character, because a string literal would end at the NUL and add nothing.
  token += '\0';
  token += user;
  token += '\0';
  token += password;
  return Base64EncodeBytes(token);
}

std::string SmtpCramMd5Response(std::string_view user, std::string_view password,
                                std::string_view challenge) {
  TBuffer decoded(64, 64);
  decoded.AppendStr(challenge);
  // The HMAC is taken over the decoded challenge, so this decoding in place has to come first.
  decoded.Base64Decode();
  std::string digest = HmacMd5(password, decoded.View());
  // The mechanism wants the digest in lower-case hexadecimal.
  std::string text(user);
  text += ' ';
  for (char c : digest) text += LowerCase(ByteToHex(static_cast<uint8_t>(c)));
  return Base64EncodeBytes(text);
}
