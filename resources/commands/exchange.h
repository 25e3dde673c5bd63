// The data-center exchange as the planned-command companions see it.
//
// The exchange client (the data-center client, built above the resources) runs exchanges with a pair of
// data-center servers. It calls each subscribed handler with an event record: the event kind (0..7, below),
// a status byte (a handler acts only when it is 1 or 3, and sets it to 3), the server index (0 or 1) and,
// for kinds 4, 5 and 6, an exchange item. The companions reach the client through two calls:
//
//   ExchangeClientSubscribe(true, *this);    // at start; false when it stops
//   ExchangeClientRequest(NowUtc() + 60);    // asks for an exchange at that time
//
// The subscriptions are kept here, so a client installed after the companions started still gets them:
// SetRunningExchangeClient hands it every present subscription, and later ones as they come.
//
// A handler answers the status byte with its kind: 3 a published point, 2 a record store. The record
// stores find each other through the client's sender list (ZepClientRewindSenders, ZepClientNextSender)
// and hand it the customer numbers to cancel (ZepClientCancelCustomer). The client sends kind 7 only to the
// handlers of a call that failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/buffer.h"

// Event kinds of an exchange.
enum : uint8_t {
  kExchangeQuery = 0,      // which subscribers answer
  kExchangeRenew = 1,      // renewal of the point
  kExchangeBegin = 2,      // a new exchange begins: anything to send?
  kExchangeMore = 3,       // a reply was taken: anything more in this exchange?
  kExchangeInventory = 4,  // inventory of the points
  kExchangeBuild = 5,      // build this point's item
  kExchangeReply = 6,      // the reply to this point's item
  kExchangeEnd = 7,        // the exchange has ended
};
// What a handler answers in the status byte: its kind.
enum : uint8_t { kExchangeModeAsk = 1, kExchangeModeStore = 2, kExchangeModePoint = 3 };
// Item kinds.
enum : uint8_t { kExchangeItemDescription = 6, kExchangeItemState = 7, kExchangeItemJournal = 8 };
// Exchange statuses (the first field of a status line).
enum : int {
  kExchangeStatusNone = 0,
  kExchangeStatusOk = 1,
  kExchangeStatusRefused = 2,
  kExchangeStatusWaiting = 3,
  kExchangeStatusEnd = 4,
  kExchangeStatusDisabled = 5,
  kExchangeStatusTimeOut = 7,
  kExchangeStatusNeedSchema = 10,
  kExchangeStatusSIDError = 11,
  kExchangeStatusAbort = 14,
  kExchangeStatusError = 15,
};

constexpr size_t kExchangeHeaderMax = 127;

// One item of an exchange: header (127 characters), status line (status, "|", time, ...), kind and body.
struct TExchangeItem {
  std::string Header;
  std::string Status;
  uint8_t Kind = 0;
  TBuffer Body;
};

struct TExchangeEvent {
  uint8_t Kind = kExchangeQuery;
  uint8_t Status = 1;
  uint8_t Server = 0;
  TExchangeItem* Item = nullptr;
};

// What the client calls.
class TExchangeHandler {
 public:
  virtual bool HandleExchangeEvent(TExchangeEvent& event) = 0;

 protected:
  ~TExchangeHandler() = default;
};

// The exchange client.
class TExchangeClient {
 public:
  virtual ~TExchangeClient() = default;
  // Adds or removes a handler.
  virtual void Subscribe(bool subscribe, TExchangeHandler& handler) = 0;
  // Asks for an exchange at that time (UTC seconds): kept when earlier than a pending request, ignored
  // when in the past.
  virtual void Request(int32_t time) = 0;
  // The enumeration of the handlers: back to the first; then the next one whose kind (asked with kind 0)
  // is the mode (any handler for mode 1), nullptr at the end of the list.
  virtual void RewindSenders() {}
  virtual TExchangeHandler* NextSender(uint8_t mode) {
    (void)mode;
    return nullptr;
  }
  // A record store's customer number to cancel at the data center (0 and -1 are ignored).
  virtual void CancelCustomer(int32_t customer) { (void)customer; }
};

// The running client, nullptr while there is none. Installing one hands it the present subscriptions.
TExchangeClient* RunningExchangeClient();
void SetRunningExchangeClient(TExchangeClient* client);
// The companions' calls (see the file comment).
void ExchangeClientSubscribe(bool subscribe, TExchangeHandler& handler);
void ExchangeClientRequest(int32_t time);
// The record stores' calls: false (nullptr) when there is no running client.
bool ZepClientRewindSenders();
TExchangeHandler* ZepClientNextSender(uint8_t mode);
void ZepClientCancelCustomer(int32_t customer);

// ---- the texts of the exchange
// "YYYYMMDDhhmmss" of a time, empty for 0; and back (an empty or unreadable text gives 0).
std::string TimeToShortText(int32_t time);
int32_t ShortTextToTime(std::string_view text);
// The status of a text (0..16; anything outside reads as 15).
int ExchangeStatusFromText(std::string_view text);
// The text of a status in the current language (0..16; anything outside gives the text of 15, "Erreur").
std::string ExchangeStatusText(int status);
// The decimal of the quality clamped to 0..99; its category: 1 for 0..9, 2 for 10..19, 3 for 20..99.
std::string PTCQualityText(int quality);
int PTCQualityCategory(int quality);
// The decimal text of a kind code (15 characters).
std::string PTCKindCodeText(uint32_t code);
// "PTCK" followed by the signed number, empty for 0; and the number of such a text (from its fifth
// character; 0 when it is none).
std::string PTCAckText(int32_t number);
int32_t PTCAckNumber(std::string_view text);

// ---- record texts: lines of fields, each field a text followed by byte 9 or the byte 24 of an empty
// field, each line ended by byte 13.
constexpr char kRecordFieldEnd = '\x09';
constexpr char kRecordEmptyField = '\x18';
constexpr char kRecordLineEnd = '\x0D';
// Appends a text field (control characters removed) or an empty field.
void AppendRecordField(std::string& out, std::string_view text);
void AppendRecordEmpty(std::string& out);
// The fields of the first record of a body: a byte 9 ends a field, a byte 24 is an empty field (or ends a
// field under way), a byte 13 ends the record.
std::vector<std::string> ReadRecordFields(std::string_view body);
// A text without control characters (below 32).
std::string WithoutControls(std::string_view text);

// ---- key/value lists: entries "key=value" each ended by byte 9 (written by TBuffer::AppendKeyValueTab,
// which removes control characters and writes "=" in a key as "_"); a byte 24 ends the list.
struct TKeyValue {
  std::string Key;
  std::string Value;
};
// The entries of a list: the key the text before an entry's first "=", the value the text between that "="
// and the next one, without double quotes; entries without a key are left out. Keys are compared by their
// users without case.
std::vector<TKeyValue> ReadKeyValueList(std::string_view list);
