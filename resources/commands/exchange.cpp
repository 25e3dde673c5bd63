/*
 * Connects exchange handlers with the one running client and converts the texts and records they
 * exchange. The list of subscriptions exists apart from the client, so handlers may subscribe
 * before a client runs and are passed on when one is set. While none runs, requests do nothing and
 * queries answer false or nullptr. The remaining functions keep no state.
 */
#include "resources/commands/exchange.h"

#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"

namespace {

// The subscriptions, in the order they came; the one running client.
std::vector<TExchangeHandler*>& Subscriptions() {
  // Built at first use, so it is ready even for a subscription made during static initialisation.
  // The pointers are not owned: a handler must unsubscribe before it is destroyed.
  static std::vector<TExchangeHandler*> handlers;
  return handlers;
}
TExchangeClient* RunningClient = nullptr;

constexpr int kExchangeStatusMax = 16;
constexpr int kExchangeStatusOutOfRange = 15;
// The texts of the statuses 0..16, in order.
constexpr int32_t kTextExchangeStatus0 = 973500;

}  // namespace

TExchangeClient* RunningExchangeClient() {
  return RunningClient;
}

void SetRunningExchangeClient(TExchangeClient* client) {
  RunningClient = client;
  if (client == nullptr) return;
  // Replays the subscriptions in their order. The client must not call back into
  // ExchangeClientSubscribe from here, as changing the list would invalidate this loop.
  for (TExchangeHandler* handler : Subscriptions()) client->Subscribe(true, *handler);
}

void ExchangeClientSubscribe(bool subscribe, TExchangeHandler& handler) {
  std::vector<TExchangeHandler*>& handlers = Subscriptions();
  const auto found = std::find(handlers.begin(), handlers.end(), &handler);
  // Leaves when the list is already as asked, so the client hears of no duplicate; past this line,
  // an unsubscribe has a valid position to erase.
  if (subscribe == (found != handlers.end())) return;
  if (subscribe) {
    handlers.push_back(&handler);
  } else {
    handlers.erase(found);
  }
  if (RunningClient != nullptr) RunningClient->Subscribe(subscribe, handler);
}

void ExchangeClientRequest(int32_t time) {
  if (RunningClient != nullptr) RunningClient->Request(time);
}

bool ZepClientRewindSenders() {
  if (RunningClient == nullptr) return false;
  RunningClient->RewindSenders();
  return true;
}

TExchangeHandler* ZepClientNextSender(uint8_t mode) {
  return RunningClient != nullptr ? RunningClient->NextSender(mode) : nullptr;
}

void ZepClientCancelCustomer(int32_t customer) {
  // Customers 0 and -1 are never passed on.
  if (RunningClient != nullptr && customer != 0 && customer != -1) RunningClient->CancelCustomer(customer);
}

// ---- texts

std::string TimeToShortText(int32_t time) {
  return FormatSecsOrEmpty(time, 8);
}

int32_t ShortTextToTime(std::string_view text) {
  // Anything but exactly 14 digits reads as time 0.
  if (text.size() != 14 || !IsDigits(text)) return 0;
  return ParseDateTime(text, 8);
}

int ExchangeStatusFromText(std::string_view text) {
  const std::string trimmed = Trim(text);
  // The length limit keeps the number small before it is converted: "007" gives 7, while "0016"
  // gives 15 for its four digits.
  if (trimmed.empty() || !IsDigits(trimmed) || trimmed.size() > 3) return kExchangeStatusOutOfRange;
  const int status = StrToInt(trimmed);
  return status <= kExchangeStatusMax ? status : kExchangeStatusOutOfRange;
}

std::string ExchangeStatusText(int status) {
  if (status < 0 || status > kExchangeStatusMax) status = kExchangeStatusOutOfRange;
  // Text ids follow the status: 3 reads text 973503, and an out-of-range 20 becomes 15 and reads
  // 973515.
  return CutText(GetText(kTextExchangeStatus0 + status), 31);
}

std::string PTCQualityText(int quality) {
  return IntToStr(std::clamp(quality, 0, 99));
}

int PTCQualityCategory(int quality) {
  if (quality >= 0 && quality <= 9) return 1;
  if (quality >= 10 && quality <= 19) return 2;
  if (quality >= 20 && quality <= 99) return 3;
  // Values outside 0..99 have no category, whereas PTCQualityText clamps them: 120 shows as "99"
  // but gives 0 here.
  return 0;
}

std::string PTCKindCodeText(uint32_t code) {
  return CutText(std::to_string(code), 15);
}

std::string PTCAckText(int32_t number) {
  return number == 0 ? std::string() : "PTCK" + IntToStr(number);
}

int32_t PTCAckNumber(std::string_view text) {
  // Five characters are the prefix and at least one more: "PTCK12" gives 12, a bare "PTCK" gives
  // 0, the number that PTCAckText writes as an empty text.
  if (text.size() < 5 || text.substr(0, 4) != "PTCK") return 0;
  return StrToInt(text.substr(4));
}

// ---- record texts

std::string WithoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return out;
}

void AppendRecordField(std::string& out, std::string_view text) {
  out += WithoutControls(text);
  out += kRecordFieldEnd;
}

void AppendRecordEmpty(std::string& out) {
  out += kRecordEmptyField;
}

std::vector<std::string> ReadRecordFields(std::string_view body) {
  std::vector<std::string> fields;
  std::string current;
  bool under_way = false;
  for (char c : body) {
    if (c == kRecordLineEnd) break;
    // An empty-field mark after some characters only ends that field; at the start of a field it
    // stands for an empty one.
    if (c == kRecordFieldEnd || (c == kRecordEmptyField && under_way)) {
      fields.push_back(current);
      current.clear();
      under_way = false;
    } else if (c == kRecordEmptyField) {
      fields.emplace_back();
    } else {
      current += c;
      under_way = true;
    }
  }
  // Keeps a last field that the line end or the end of the body cut off without a mark.
  if (under_way) fields.push_back(current);
  return fields;
}

// ---- key/value lists

std::vector<TKeyValue> ReadKeyValueList(std::string_view list) {
  std::vector<TKeyValue> entries;
  TBuffer buffer;
  if (!buffer.AppendStr(list)) return entries;
  TKeyValue kv;
  bool tab_ended = false;
  // An entry ended by byte 24 (or by the end of the data) ends the list.
  while (buffer.ReadKeyValueField(tab_ended, kv.Key, kv.Value) && tab_ended) {
    // Cuts the value at its first "=": "5=x" becomes "5". Without one, find gives npos, and the
    // min turns it into the size so that erase removes nothing instead of throwing.
    kv.Value.erase(std::min(kv.Value.find('='), kv.Value.size()));
    // An entry without a key is skipped but does not end the list.
    if (!kv.Key.empty()) entries.push_back(kv);
  }
  return entries;
}
