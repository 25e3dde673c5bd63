// The client side of the FTP socket: the dialogue that runs the transfer sequence its connection's owner
// handed over through the exchange record.
#include <string>

#include "host/host_files.h"
#include "kernel/buffer.h"
#include "kernel/fields.h"
#include "kernel/timers.h"
#include "kernel/version.h"
#include "net/core/circuit.h"
#include "net/core/ip_network.h"
#include "net/ftp/ftp_sequence.h"
#include "net/ftp/ftp_server.h"
#include "nodes/values.h"

// Returns the code of the next final reply, or 0 when none is complete. It takes one reply per
// call and leaves later lines in rx_ for the next step. While greeting it reads nothing, so the
// server's welcome waits in rx_ until the state is kStateCommands.
int32_t TSocketFTP::ReadReply() {
  if (state_ == kStateGreeting) return 0;
  // A 1xx reply thus holds the dialogue back only until the next call, or longer while a forced
  // command is set.
  if (forced_command_ == 0) preliminary_ = false;
  std::string line;
  while (CutFtpReplyLine(rx_, line)) {
    Trace(kTraceRx, CutText(line + "\r\n", 127));
    int32_t code = 0;
    if (!FtpFinalReply(line, code)) continue;  // the lines of a multi-line reply
    waiting_reply_ = false;
    // Reduces the code to its class, so 227 is handled as 200 and 550 as 500. Codes of 300 and 400
    // fall to the default branch.
    switch (code / 100 * 100) {
      case 100:
        preliminary_ = true;
        Exchange().Result = kResultOk;
        break;
      case 200:
        Exchange().Result = kResultOk;
        // In this state a 2xx reply is the answer to PASV; the new state lets ClientStep open the
        // data connection within the same step.
        if (state_ == kStatePasvSent) {
          uint32_t address = 0;
          uint16_t port = 0;
          ParseFtpPassiveReply(line, address, port);
          // The data connection goes to the server the control connection reaches, whatever the reply names.
          data_address_ = PeerAddress() != 0 ? PeerAddress() : address;
          data_port_ = port;
          state_ = kStatePassiveDue;
        }
        break;
      case 500:
        if (code == 550) rx_.clear();
        break;
      default:
        Exchange().Result = kResultNo;
        break;
    }
    return code;
  }
  return 0;
}

// Asks the sequence for its next command, giving it the last reply and the bytes received so far,
// and queues the matching line. The code parameter is the reply not yet acted on, or 0; only the
// default branch looks at it.
void TSocketFTP::RunSequenceCommand(int32_t code) {
  TFTPCustomSeq* seq = ExchangeSequence(Exchange());
  if (seq == nullptr) {
    state_ = kStateClosing;
    return;
  }
  TFtpSeqCommand cmd;
  seq->Next(static_cast<int32_t>(last_reply_), file_in_.get(), cmd);
  // A forced command is used only when the sequence itself has nothing to ask for.
  if (cmd.Command == 0) cmd.Command = forced_command_;
  std::string_view arg = cmd.Argument;
  // The argument reads "local|remote"; without a bar the whole text is the local name and the
  // remote one is empty.
  size_t bar = arg.find('|');
  std::string local(arg.substr(0, bar));
  std::string remote(bar == std::string_view::npos ? std::string_view() : arg.substr(bar + 1));
  switch (cmd.Command) {
    // Nothing is sent and the state stays, so a later step asks the sequence again.
    case kFtpUnknown:
    case kFtpSeqWait:
      break;
    case kFtpUser:
    case kFtpPass:
    case kFtpCwd:
    case kFtpType:
    case kFtpRest:
    case kFtpRnfr:
    case kFtpRnto:
    case kFtpDele:
    case kFtpMkd:
      SendLine(std::string(FtpCommandWord(cmd.Command)) + " " + cmd.Argument);
      break;
    case kFtpRein:
    case kFtpAbor:
    case kFtpNoop:
      SendLine(FtpCommandWord(cmd.Command));
      break;
    // No line is sent yet: PORT must name the listener's port, so ClientStep opens the listener
    // first.
    case kFtpPort:
      state_ = kStateActiveDue;
      break;
    case kFtpPasv:
      SendLine("PASV");
      state_ = kStatePasvSent;
      break;
    case kFtpRetr:
      file_name_ = local;
      transfer_ = kXferClientDownload;
      current_dir_ = seq->LocalFolderPath();
      disk_mode_ = seq->LocalDiskMode();
      // Emptied before the command goes out, so bytes of an earlier transfer cannot mix with this
      // one.
      file_in_->Reset();
      SendLine("RETR " + remote);
      break;
    case kFtpStor: {
      file_out_->Reset();
      if (seq->LocalDiskMode()) {
        std::string content;
        if (THostFiles* files = FtpDiskFilesHook(); files != nullptr && files->ReadFile(local, content))
          file_out_->Append(content.data(), static_cast<uint32_t>(content.size()));
      } else if (TNod* node = ResolvePath(local, true)) {
        if (TBuffer* b = GetAsBuffer(*node)) file_out_->Append(b->Data(), b->Size());
      }
      transfer_ = kXferClientUpload;
      // An empty buffer has nothing to send, so its upload counts as finished from the start.
      send_done_ = file_out_->Size() == 0;
      SendLine("STOR " + remote);
      break;
    }
    case kFtpList:
      file_name_ = local;
      transfer_ = kXferClientListing;
      file_in_->Reset();
      SendLine("LIST " + remote);
      break;
    default:
      // Nothing to send: once a final reply came, the job is over.
      if (code >= 200) state_ = kStateQuitting;
      break;
  }
}

// One step of the dialogue: read at most one reply, notify the owner, act on one state, send what
// was queued, then look after the data connection. The notification comes before the state action,
// so the owner sees the reply's result first.
void TSocketFTP::ClientStep() {
  int32_t code = ReadReply();
  if (code != 0) {
    last_reply_ = static_cast<uint32_t>(code);
    // Kept apart from last_reply_ because this step may not be free to act. A 226 that arrives
    // while the data connection is still open waits here until a later command step takes it and
    // sets it to 0.
    unread_reply_ = code;
    SecTimerArm(idle_deadline_, kIdleSeconds);
  }
  NotifyConnexion(kSockProtocolEvent);
  if (tx_ == nullptr) return;
  // A reply that ends a download or a listing is taken once its data connection has ended too, so the
  // sequence sees every byte.
  bool data_pending =
      data_ != nullptr && (transfer_ == kXferClientDownload || transfer_ == kXferClientListing);
  // Quitting and closing go ahead whatever is outstanding, so a server that stops answering cannot
  // hold the session open.
  bool free = (!waiting_reply_ && !preliminary_ && !data_pending) || state_ == kStateQuitting ||
              state_ == kStateClosing;
  if (free) {
    switch (state_) {
      case kStateGreeting:
        close_reason_ = kResultOk;
        state_ = kStateCommands;
        break;
      case kStateCommands: {
        TFTPCustomSeq* seq = ExchangeSequence(Exchange());
        if (seq == nullptr) {
          state_ = kStateClosing;
          return;
        }
        int32_t fresh = unread_reply_;
        unread_reply_ = 0;
        RunSequenceCommand(fresh);
        break;
      }
      case kStateQuitting:
        SecTimerArm(idle_deadline_, kIdleSeconds);
        state_ = kStateClosing;
        SendLine("QUIT");
        preliminary_ = false;
        break;
      // Close waits until the data connection is gone and tx_ is empty, so that QUIT leaves first.
      // The reply to QUIT is not awaited.
      case kStateClosing:
        if (data_ != nullptr) {
          send_done_ = true;
          if (auto* cv = dynamic_cast<TCvIP*>(data_->GetCv())) cv->ClearTx();
        }
        if (data_ == nullptr && tx_->Size() == 0) {
          Close(close_reason_);
          return;
        }
        break;
      case kStatePasvSent:
        // The sequence is told of the refusal, but the command it gives back is dropped because
        // the session is quitting.
        if (code >= 400) {
          if (TFTPCustomSeq* seq = ExchangeSequence(Exchange())) {
            TFtpSeqCommand ignored;
            seq->Next(code, file_in_.get(), ignored);
          }
          state_ = kStateQuitting;
        }
        break;
      case kStatePassiveDue: {
        uint8_t r = OpenDataChannel(data_address_, data_port_, false);
        // The state is left as it is, so the next step tries to open the connection again.
        if (r == kResultErrorUnknown) break;
        if (r == kResultOk || r == kResultWait) {
          state_ = kStateCommands;
        } else {
          close_reason_ = r;
          state_ = kStateQuitting;
        }
        break;
      }
      case kStateActiveDue: {
        uint16_t port = 0;
        std::string address;
        uint8_t r = OpenPassiveListener(port, address);
        if (r == kResultErrorUnknown) break;
        if ((r == kResultOk || r == kResultWait) && port != 0) {
          for (char& c : address)
            if (c == '.') c = ',';
          // The dots have become commas by now; port 5001 is written as "19,137".
          SendLine("PORT " + address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        }
        state_ = kStateCommands;
        break;
      }
      default:
        break;
    }
  }
  // A forced command lasts for one step, whether it was used or not.
  forced_command_ = 0;
  if (tx_ != nullptr && tx_->Size() > 0 && GetMessagerie() != nullptr) GetMessagerie()->Send(*tx_);
  if (tx_ != nullptr) EndDataChannel();
}
