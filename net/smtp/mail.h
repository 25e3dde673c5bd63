// An e-mail message as the SMTP client sends it: the buffer holds the header lines and the body; beside it
// the sender and recipient addresses, the send status and the recipient's result, which the client writes.
//
// The message writer builds an alarm mail in the buffer: the header lines, then a MIME multipart body of one
// text part and any number of attached files in base64, closed by the boundary's end line. Every line ends
// with CR LF. What comes from outside cannot reshape the message: addresses, the subject and file names lose
// their control characters (a CR or LF would start a header or a part of its own), a file name that is not a
// plain MIME token is quoted, and base64 lines hold 76 characters so that no line passes the 998 bytes that
// SMTP allows. The text part is quoted-printable: its 8-bit characters travel as 7-bit lines that every mail
// server takes, and the reader decodes them back in the part's charset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/buffer.h"

class TMail : public TBuffer {
 public:
  // Status (the texts "---", "To Send", "Sending", "Sent", "TimeOut", "Unknown", "Parameters", "Full").
  enum : uint8_t {
    kMailNone = 0,
    kMailReady = 1,
    kMailSending = 2,
    kMailSent = 3,
    kMailDeferred = 4,
    kMailUnknown = 5,
    kMailRefused = 6,
    kMailStorageFull = 7,
  };
  // Recipient result.
  enum : uint8_t { kRecipientAccepted = 1, kRecipientRefused = 2 };
  // Kinds of body parts.
  enum : uint8_t { kPartFile = 1, kPartText = 2 };

  static constexpr uint32_t kInitialCapacity = 1024;
  static constexpr uint32_t kGrowStep = 1024;
  static constexpr size_t kAddressMax = 63;
  static constexpr size_t kSubjectMax = 255;
  // The subject line with its CR LF stays within 255 characters.
  static constexpr size_t kSubjectLineMax = 244;
  static constexpr size_t kFileNameMax = 127;
  // Characters of one base64 line.
  static constexpr uint32_t kBase64LineMax = 76;

  TMail() : TBuffer(kInitialCapacity, kGrowStep) {}

  uint8_t Status = 0;
  std::string Sender;     // at most 63 characters
  std::string Recipient;  // at most 63 characters
  uint8_t RecipientResult = 0;

  // ---- the message writer
  // Starts the message (the buffer is emptied first): "To", "From", "Subject" (its first 244 characters),
  // "Date" (utc_secs, seconds since 2000 UTC, in the RFC 1123 form followed by " +0000") and, for a
  // multipart message, "MIME-Version" and "Content-Type" with the boundary ("wMailID" and a number that
  // differs between messages that exist at the same time).
  void Create(std::string_view from, bool multipart, std::string_view subject, std::string_view to,
              int32_t utc_secs);
  // The head of a body part: kPartText the inline text part, kPartFile an attached file of that name.
  // Nothing unless multipart.
  void AddPart(uint8_t kind, std::string_view name);
  // Text of the inline text part in quoted-printable (MailQuotedPrintable). Nothing unless multipart.
  void AppendText(std::string_view text);
  // The content of an attached file in base64 (RFC 4648 alphabet, "=" padding), in lines of 76 characters.
  // Nothing unless multipart. False when the buffer cannot grow.
  bool AppendEncoded(const TBuffer& data);
  // The boundary's end line. Nothing unless multipart.
  void Close();

  int32_t Created = 0;  // seconds since 2000 UTC
  std::string Subject;
  std::string Boundary;
  bool Multipart = false;
};

// A header value as the writer puts it into a line: the text without control characters, cut to `max`.
std::string MailHeaderText(std::string_view text, size_t max);
// A text in quoted-printable (RFC 2045): CR LF, a lone CR and a lone LF are line ends (CR LF); '=', control
// characters and bytes above 126 become "=XX", and so do a blank or a tab that ends a line; a line of more
// than 76 characters is cut by soft line ends ("=" and CR LF).
// Example: MailQuotedPrintable("D\xE9" "faut =1 \r") == "D=E9faut =3D1=20\r\n".
std::string MailQuotedPrintable(std::string_view text);
// A file name as a MIME parameter value: without control characters, cut to 127 characters, and between
// double quotes (with '"' and '\' escaped) unless it is a plain token.
std::string MailFileNameParameter(std::string_view name);
