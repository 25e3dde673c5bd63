/*
 * Writes a mail into the TMail object's own buffer, from the header lines to the closing boundary.
 * Create comes first, since it empties the buffer and sets Multipart and Boundary, which the later
 * calls read. Each AddPart is then followed by its content through AppendText or AppendEncoded,
 * and Close ends the message. Without Multipart those later calls add nothing.
 */
#include "net/smtp/mail.h"

#include <cstdint>
#include <string>

#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Input bytes of one base64 line of 76 characters.
constexpr uint32_t kBase64LineBytes = TMail::kBase64LineMax / 4 * 3;

// Characters of one quoted-printable line, its soft line end's "=" included.
constexpr size_t kQuotedLineMax = 76;

// The "tspecials" of RFC 2045 and the blank: a parameter value holding one of them must be quoted.
bool IsTokenChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b <= 32 || b >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

}  // namespace

std::string MailHeaderText(std::string_view text, size_t max) {
  return CutText(RemoveControlChars(text), max);
}

std::string MailQuotedPrintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == '\r' || b == '\n') {
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kCrLf;
      column = 0;
      continue;
    }
    // A blank or a tab stays as it is unless it ends a line, where a mail system may drop it.
    const bool line_ends = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
    const bool literal = (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !line_ends);
    const size_t width = literal ? 1 : 3;
    // Room for the soft line end's "=" unless this character closes its line.
    if (column + width > kQuotedLineMax - (line_ends ? 0 : 1)) {
      // At column 75 a plain character in mid-line would leave no room for "=", so the line is cut
      // first; one that ends its line fits as the 76th. An escape is measured as 3 characters, so
      // it is not split.
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('=');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
    column += width;
  }
  return out;
}

std::string MailFileNameParameter(std::string_view name) {
  const std::string plain = MailHeaderText(name, TMail::kFileNameMax);
  // An empty name is no token and comes out as two double quotes; log.txt stays bare, and my
  // file.txt is quoted for its blank.
  bool token = !plain.empty();
  for (char c : plain) token = token && IsTokenChar(c);
  if (token) return plain;
  std::string quoted = "\"";
  for (char c : plain) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

void TMail::Create(std::string_view from, bool multipart, std::string_view subject, std::string_view to,
                   int32_t utc_secs) {
  Reset();
  Created = utc_secs;
  Sender = MailHeaderText(from, kAddressMax);
  Recipient = MailHeaderText(to, kAddressMax);
  Subject = MailHeaderText(subject, kSubjectMax);
  Multipart = multipart;
  // The object's own address tells apart the messages that exist at the same time.
  Boundary = "wMailID" + std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  AppendStr("To: " + Recipient);
  AppendStr(kCrLf);
  AppendStr("From: " + Sender);
  AppendStr(kCrLf);
  // "Subject: " takes 9 characters, so 9 + 244 + 2 for CR LF makes 255; the Subject field itself
  // keeps up to 255.
  AppendStr("Subject: " + CutText(Subject, kSubjectLineMax));
  AppendStr(kCrLf);
  AppendStr("Date: " + FormatSecs(Created, 9) + " +0000");
  AppendStr(kCrLf);
  if (!Multipart) return;
  AppendStr("MIME-Version: 1.0");
  AppendStr(kCrLf);
  AppendStr("Content-Type: multipart/mixed;Boundary=\"" + Boundary + "\"");
  AppendStr(kCrLf);
}

void TMail::AddPart(uint8_t kind, std::string_view name) {
  if (!Multipart) return;
  // The two CR LF end the header block before the first part and, later on, the last line of the
  // preceding part, which AppendEncoded leaves open.
  AppendStr("\r\n\r\n--" + Boundary);
  if (kind == kPartText) {
    AppendStr("\r\nContent-Type: text/plain; charset=iso-8859-1;");
    AppendStr("\r\nContent-Disposition: inline");
    AppendStr("\r\nContent-Transfer-Encoding: quoted-printable");
  } else {
    const std::string parameter = MailFileNameParameter(name);
    AppendStr("\r\nContent-Type: application/octet-stream; name=" + parameter);
    AppendStr("\r\nContent-Disposition: attachment; filename=" + parameter);
    AppendStr("\r\nContent-Transfer-Encoding: base64");
  }
  AppendStr("\r\n\r\n");
}

void TMail::AppendText(std::string_view text) {
  // Each call is encoded by itself: a blank at the end of text counts as ending a line and becomes
  // "=20".
  if (Multipart) AppendStr(MailQuotedPrintable(text));
}

bool TMail::AppendEncoded(const TBuffer& data) {
  const uint32_t n = data.Size();
  if (!Multipart || n == 0) return true;
  const uint64_t lines = (static_cast<uint64_t>(n) + kBase64LineBytes - 1) / kBase64LineBytes;
  // Reserving first means that nothing has been appended when it fails, and the 64-bit sums cannot
  // wrap. For 100 bytes, 34 * 4 = 136 characters and 2 * 2 for line ends make 140, two more than
  // are written.
  const uint64_t wanted = static_cast<uint64_t>(Size()) + (static_cast<uint64_t>(n) + 2) / 3 * 4 + lines * 2;
  if (wanted > UINT32_MAX || !Reserve(static_cast<uint32_t>(wanted))) return false;
  const auto* bytes = reinterpret_cast<const char*>(data.Data());
  // 57 bytes give 76 characters; as 57 is a multiple of 3, a full line needs no padding and "="
  // can appear only in the last one.
  for (uint32_t at = 0; at < n; at += kBase64LineBytes) {
    const uint32_t count = n - at < kBase64LineBytes ? n - at : kBase64LineBytes;
    if (at != 0 && !AppendStr(kCrLf)) return false;
    if (!AppendStr(Base64EncodeBytes(std::string_view(bytes + at, count)))) return false;
  }
  return true;
}

void TMail::Close() {
  if (!Multipart) return;
  AppendStr("\r\n\r\n--" + Boundary + "--\r\n");
}
