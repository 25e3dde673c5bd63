/*
 * Runs a POP3 session as a state machine in which Receive moves the steps that wait for the server
 * and Transmit moves the others, appending a command where one is due. Log-in leads to the message
 * count, then to a loop of fetch, wait for acknowledgement and delete, with refused messages
 * passed over. A fetched message is collected, unstuffed and parsed before the caller hears of it
 * through an event. Failure and the normal end share one path through QUIT. Begin must come first,
 * because a new client stands at the done step.
 */
#include "net/script_driver/pop3.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"

namespace {

constexpr size_t kFieldMax = 255;

// The first word of a reply line: up to a blank, control characters removed, 255 characters at most.
std::string FirstWord(std::string_view line, size_t& after) {
  std::string clean = RemoveControlChars(line);
  size_t blank = clean.find(' ');
  // An offset into the cleaned line, not into the one passed in: "+OK 3 120" gives the word "+OK"
  // and 4. Without a blank it is the cleaned line's length.
  after = blank == std::string::npos ? clean.size() : blank + 1;
  return CutText(std::string_view(clean).substr(0, blank), kFieldMax);
}

bool IsOk(std::string_view line) {
  size_t after = 0;
  // Lines are cut at the line feed and may still end in a carriage return; FirstWord removes it,
  // so a bare "+OK" matches too.
  return SameText(FirstWord(line, after), "+OK");
}

bool StartsWithText(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && SameText(line.substr(0, prefix.size()), prefix);
}

// The rest of the first header line that starts with the name; false when none does.
bool HeaderField(std::string_view header, std::string_view name, std::string& value) {
  while (!header.empty()) {
    size_t end = header.find('\n');
    std::string_view line = header.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (StartsWithText(line, name)) {
      value = CutText(line.substr(name.size()), kFieldMax);
      return true;
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::string UnstuffPop3Lines(std::string_view reply) {
  std::string out;
  out.reserve(reply.size());
  while (!reply.empty()) {
    size_t end = reply.find('\n');
    std::string_view line = reply.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the leading dot is removed, since a stuffed line ".." would otherwise look
    // like the end. The reply "..a\n.\n" gives ".a\r\n".
    if (line == ".") break;
    if (!line.empty() && line.front() == '.') line.remove_prefix(1);
    out.append(line);
    out.append("\r\n");
    if (end == std::string_view::npos) break;
    reply.remove_prefix(end + 1);
  }
  return out;
}

bool ParsePop3Message(std::string_view message, std::string_view filter, TPop3Message& out) {
  out = TPop3Message();
  std::string_view header = message;
  std::string_view body = message;
  // An empty first line means there is no header at all, so the search for "From:" fails and the
  // message is refused.
  if (message.substr(0, 2) == "\r\n") {
    header = {};
    body = message.substr(2);
  } else if (size_t blank = message.find("\r\n\r\n"); blank != std::string_view::npos) {
    // The header keeps its last line end and the body starts after the empty line: in "From:
    // a\r\n\r\nHi" the blank is found at 7, the header is the first 9 characters and the body
    // starts at 11.
    header = message.substr(0, blank + 2);
    body = message.substr(blank + 4);
  }
  std::string from;
  if (!HeaderField(header, "From:", from)) return false;
  size_t open = from.find('<');
  if (open != std::string::npos) {
    size_t close = from.find('>', open + 1);
    // "Name <user>" has its brackets at 5 and 10, which gives the 4 characters from 6, "user".
    // Without a closing bracket the rest of the line is taken.
    from = from.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  out.Sender = Trim(from);
  if (!filter.empty() && !ContainsText(filter, out.Sender)) {
    // Keeps the sender empty for every refusal, as when the "From:" line is missing.
    out.Sender.clear();
    return false;
  }
  std::string text;
  if (HeaderField(header, "Subject:", text)) out.Subject = Trim(text);
  if (HeaderField(header, "Date:", text)) {
    out.DateText = Trim(text);
    out.HasDate = true;
  }
  out.Body = std::string(body);
  return true;
}

void TPop3Client::Begin() {
  step_ = kStepGreeting;
  number_ = 1;
  count_ = 0;
  line_.clear();
  reply_.clear();
  tail_.clear();
  collecting_ = false;
}

bool TPop3Client::TakeCleared() {
  bool was = cleared_;
  cleared_ = false;
  return was;
}

void TPop3Client::NextMessage() {
  ++number_;
  // Running out of messages takes the same step as a failure, which leads to QUIT: with a count of
  // 3, number 4 ends the session.
  step_ = number_ > count_ ? kStepFail : kStepNext;
}

TPop3Client::TEvent TPop3Client::Receive(std::string_view bytes, std::string_view filter) {
  switch (step_) {
    // The steps that wait for a one-line reply: greeting, USER, PASS, STAT, DELE and NOOP. The
    // reply to RETR has many lines and is collected apart.
    case 0:
    case 3:
    case 6:
    case 9:
    case 18:
    case 21: {
      // A reply line may come in pieces: it counts once its line end came.
      line_.append(bytes.substr(0, kLineMax + 1 - std::min(line_.size(), kLineMax + 1)));
      size_t end = line_.find('\n');
      if (end == std::string::npos && line_.size() <= kLineMax) return TEvent::kNone;
      std::string line = line_.substr(0, end);
      line_.clear();  // what follows the line in the same delivery is not a reply to anything
      OnLine(line);
      return TEvent::kNone;
    }
    case kStepMessage:
      return OnMessageBytes(bytes, filter);
    default:
      // Bytes that come when no reply is awaited are dropped, so they cannot be taken for the
      // start of the next one.
      line_.clear();
      return TEvent::kNone;
  }
}

void TPop3Client::OnLine(std::string_view line) {
  const bool ok = IsOk(line);
  switch (step_) {
    case 9: {
      size_t after = 0;
      FirstWord(line, after);
      std::string clean = RemoveControlChars(line);
      // The offset counts in the cleaned text, so the line is cleaned again before the cut. In
      // "+OK 3 120" the next blank is at 5, which leaves one character, "3".
      int32_t count = StrToInt(std::string_view(clean).substr(after, clean.find(' ', after) - after));
      if (ok && count >= 1) {
        count_ = static_cast<uint32_t>(count);
        number_ = 1;
        step_ = kStepNext;
      } else {
        // An empty mailbox ends here too, as there is nothing to fetch.
        step_ = kStepFail;
      }
      return;
    }
    default:
      // 0 -> 1, 3 -> 4, 6 -> 7, 18 -> 19, 21 -> 22.
      step_ = static_cast<uint8_t>(ok ? step_ + 1 : kStepFail);
      return;
  }
}

TPop3Client::TEvent TPop3Client::OnMessageBytes(std::string_view bytes, std::string_view filter) {
  if (!collecting_) {
    line_.append(bytes.substr(0, kLineMax + 1 - std::min(line_.size(), kLineMax + 1)));
    size_t end = line_.find('\n');
    if (end == std::string::npos && line_.size() <= kLineMax) return TEvent::kNone;
    if (!IsOk(std::string_view(line_).substr(0, end))) {
      line_.clear();
      step_ = kStepFail;
      return TEvent::kNone;
    }
    // The bytes after the status line are the message's first ones.
    std::string rest = end == std::string::npos ? std::string() : line_.substr(end + 1);
    line_.clear();
    collecting_ = true;
    reply_.clear();
    tail_ = "\r\n";  // the status line's end: a message of no line ends at once with "."
    // With collecting_ now set, this call goes straight to the part below, and does so even when
    // no message bytes have come yet.
    return OnMessageBytes(rest, filter);
  }
  if (reply_.size() < kMessageCap) reply_.append(bytes.substr(0, kMessageCap - reply_.size()));
  // The last five bytes are kept across deliveries, so an end split as "\r\n." and "\r\n" is still
  // found. They are gathered apart from reply_, which stops growing at the cap.
  tail_.append(bytes.substr(bytes.size() > 5 ? bytes.size() - 5 : 0));
  if (tail_.size() > 5) tail_.erase(0, tail_.size() - 5);
  const std::string_view t = tail_;
  // Dot-stuffing sends a message line "." as "..", so a lone dot between line ends can only be the
  // terminator.
  const bool ended = (t.size() >= 4 && t.substr(t.size() - 4) == "\n.\r\n") ||
                     (t.size() >= 3 && t.substr(t.size() - 3) == "\n.\n");
  if (!ended) return TEvent::kNone;
  collecting_ = false;
  // A message cut at the cap has no "." line here; unstuffing then simply stops at the last byte
  // kept.
  const std::string message = UnstuffPop3Lines(reply_);
  reply_.clear();
  reply_.shrink_to_fit();
  // message_ is overwritten by a refused message as well, so it should be read when kAccepted is
  // returned.
  if (ParsePop3Message(message, filter, message_)) {
    step_ = kStepWaiting;
    return TEvent::kAccepted;
  }
  step_ = kStepSkip;
  return TEvent::kRefused;
}

bool TPop3Client::Transmit(std::string& command, std::string_view login, std::string_view password,
                           bool& ack) {
  switch (step_) {
    case kStepUser:
      command += "USER " + std::string(login) + "\r\n";
      step_ = 3;
      return true;
    case kStepPass:
      command += "PASS " + std::string(password) + "\r\n";
      step_ = 6;
      return true;
    case kStepStat:
      command += "STAT\r\n";
      step_ = kStepCount;
      return true;
    case kStepNext:
      step_ = kStepRetr;
      return true;
    case kStepRetr:
      // Raised as the fetch is sent, for TakeCleared to report once.
      cleared_ = true;
      collecting_ = false;
      command += "RETR " + UIntToStr(number_) + "\r\n";
      step_ = kStepMessage;
      return true;
    case kStepWaiting:
      // The fetch was the last exchange: the first NOOP is due a keep-alive period later.
      keep_alive_due_ = GetUptime() + kKeepAliveSeconds;
      step_ = kStepAckCheck;
      return true;
    // A refused message is passed over without a DELE and so stays on the server; step 19 comes
    // after a DELE that was accepted.
    case kStepSkip:
    case 19:
      NextMessage();
      return true;
    case kStepDele:
      command += "DELE " + UIntToStr(number_) + "\r\n";
      step_ = 18;
      return true;
    case kStepNoop:
      command += "NOOP\r\n";
      keep_alive_due_ = GetUptime() + kKeepAliveSeconds;
      step_ = 21;
      return true;
    case kStepAckCheck:
      // The acknowledgement is looked for at every run; the server hears from the client only as often as
      // its session needs to be kept.
      if (ack) {
        ack = false;
        step_ = kStepDele;
      } else if (GetUptime() >= keep_alive_due_) {
        step_ = kStepNoop;
      }
      return true;
    case kStepQuit:
      // Failures pass through here as well, which matters because a POP3 server removes the
      // messages marked by DELE only once it gets QUIT.
      command += "QUIT\r\n";
      step_ = kStepDone;
      return true;
    case kStepFail:
      step_ = kStepQuit;
      return true;
    case 11:
    case 16:
      return false;
    case 1:
    case 4:
    case 7:
      ++step_;  // 1 -> 2, 4 -> 5, 7 -> 8
      return true;
    default:
      // Waiting for a reply (0, 3, 6, 9, 13, 18, 21), or past the end (25 and above).
      return step_ < kStepDone;
  }
}
