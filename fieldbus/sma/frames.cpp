/*
 * Builds the request bodies sent to the data logger and turns its answers and its description text
 * into plain structures, keeping no state between calls. A request takes two steps: SmaReadParams
 * or SmaWriteParams gives the params text, and BuildRpcBody sets it unchanged into the request
 * object. On the way back an answer is parsed into a JSON document, ResultDevices finds its device
 * list, and either CollectDevices flattens the tree or ReadChannel copies one channel at a time.
 * ParseSmaDescription stands apart: it reads a text of sections line by line.
 */
#include "fieldbus/sma/frames.h"

#include <nlohmann/json.hpp>

#include "kernel/checksums.h"
#include "kernel/encodings.h"
#include "kernel/fields.h"
#include "kernel/json.h"

namespace {

using nlohmann::json;

// A member's value as text (strings without quotes, Windows-1252), 255 characters; empty for null.
std::string MemberText(const json& object, std::string_view name, bool* present = nullptr) {
  const json* member = JsonMember(object, name);
  if (present != nullptr) *present = JsonHasValue(member);
  return member == nullptr ? std::string() : CutText(JsonScalarText(*member), kSmaValueMax);
}

// The device list of the answer's result, nullptr when the answer has none.
const json* ResultDevices(const json& doc) {
  const json* result = JsonMember(doc, "result");
  if (result == nullptr || !result->is_object()) return nullptr;
  const json* devices = JsonMember(*result, "devices");
  return devices != nullptr && devices->is_array() ? devices : nullptr;
}

// Flattens the tree in pre-order: an entry is appended before its children, so its index is
// out.size() - 1 when the recursion starts. A with the children B and C gives A (parent -1), B
// (parent 0), C (parent 0). An entry without a usable key is left out together with its children.
void CollectDevices(const json& list, int parent, std::vector<TSmaDeviceEntry>& out) {
  for (const json& entry : list) {
    if (out.size() >= kSmaMaxDevices) return;
    if (!entry.is_object()) continue;
    std::string key = MemberText(entry, "key");
    // Blanks and quotes go before the test for emptiness, so a key made of nothing else counts as
    // missing.
    std::erase_if(key, [](char c) { return c == ' ' || c == '"'; });
    if (key.empty()) continue;
    TSmaDeviceEntry device;
    device.Key = CutText(key, kSmaNameMax);
    device.Name = CutText(MemberText(entry, "name"), kSmaNameMax);
    device.Parent = parent;
    out.push_back(device);
    const json* children = JsonMember(entry, "children");
    if (children != nullptr && children->is_array())
      CollectDevices(*children, static_cast<int>(out.size()) - 1, out);
  }
}

bool ReadChannel(const json& object, TSmaChannel& channel) {
  if (!object.is_object()) return false;
  channel.Meta = MemberText(object, "meta");
  channel.Name = MemberText(object, "name", &channel.HasName);
  channel.Value = MemberText(object, "value", &channel.HasValue);
  channel.Unit = MemberText(object, "unit", &channel.HasUnit);
  channel.Min = MemberText(object, "min", &channel.HasMin);
  channel.Max = MemberText(object, "max", &channel.HasMax);
  if (const json* options = JsonMember(object, "options"); options != nullptr && options->is_array()) {
    for (const json& option : *options) {
      if (!channel.Options.empty()) channel.Options += '|';
      channel.Options += JsonScalarText(option);
    }
    // Cut after joining, so a long list can end in the middle of an option. The options "On" and
    // "Off" give "On|Off".
    channel.Options = CutText(channel.Options, kSmaValueMax);
  }
  return true;
}

// Fields separated by "|", trimmed.
std::vector<std::string> DescFields(std::string_view line) {
  // The result has at least one field, even for an empty line, so callers may read fields[0]
  // without a size check. Empty fields are kept to hold the positions: "a||b" gives "a", "" and
  // "b".
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t bar = line.find('|', start);
    fields.push_back(
        Trim(line.substr(start, bar == std::string_view::npos ? line.size() - start : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return fields;
}

// Opens a device entry of the params: {"key":key,"channels":[ (the channels follow).
void BeginDeviceEntry(TJsonWriter& w, std::string_view key) {
  w.Entry();
  w.BeginObject();
  w.Key("key");
  w.Text(key);
  w.Key("channels");
  w.BeginArray();
}

// Closes the channel list and the object that BeginDeviceEntry left open; the two calls must be
// paired.
void EndDeviceEntry(TJsonWriter& w) {
  w.EndArray();
  w.EndObject();
}

}  // namespace

std::string SmaProcedure(uint8_t kind) {
  switch (kind) {
    case kSmaGetDevices:
      return "GetDevices";
    case kSmaGetProcessData:
      return "GetProcessData";
    case kSmaGetParameter:
      return "GetParameter";
    case kSmaSetParameter:
      return "SetParameter";
    default:
      return "";
  }
}

std::string Md5Hex(std::string_view text) {
  // The digest is raw bytes, 16 of them, which become 32 digits. Lower case matters: the site
  // recognises a stored digest by its lower-case digits.
  const std::string digest = MD5OfStr(text);
  return LowerCase(
      BytesToHex(reinterpret_cast<const uint8_t*>(digest.data()), static_cast<int>(digest.size())));
}

std::string BuildRpcBody(uint8_t kind, std::string_view passwd_md5_hex, std::string_view params) {
  std::string body = "RPC=";
  // The writer is attached to a text that already holds the prefix, so the object lands behind
  // "RPC=".
  TJsonWriter w(body, ",");
  w.BeginObject();
  w.Key("version");
  w.Text("1.0");
  w.Key("proc");
  w.Text(SmaProcedure(kind));
  w.Key("id");
  w.Text("1");
  w.Key("format");
  w.Text("JSON");
  if (kind == kSmaGetParameter || kind == kSmaSetParameter) {
    w.Key("passwd");
    w.Text(passwd_md5_hex);
  }
  if (!params.empty()) {
    w.Key("params");
    // The params are finished JSON and go in raw; written as text they would become a quoted
    // string.
    w.Raw(params);
  }
  w.EndObject();
  return body;
}

std::string SmaReadParams(std::string_view key, const std::vector<std::string>& identifiers) {
  std::string text;
  TJsonWriter w(text, ",");
  w.BeginObject();
  w.Key("devices");
  w.BeginArray();
  BeginDeviceEntry(w, key);
  for (const std::string& id : identifiers) {
    w.Entry();
    w.Text(id);
  }
  EndDeviceEntry(w);
  w.EndArray();
  w.EndObject();
  return text;
}

std::string SmaWriteParams(std::string_view key, const std::vector<TSmaWrite>& writes) {
  std::string text;
  TJsonWriter w(text, ",");
  w.BeginObject();
  w.Key("devices");
  w.BeginArray();
  // Each write gets a device entry of its own, with the same key repeated. Two writes therefore
  // give two entries in "devices", each with a single channel, in the order of the list.
  for (const TSmaWrite& write : writes) {
    BeginDeviceEntry(w, key);
    w.Entry();
    w.BeginObject();
    w.Key("meta");
    w.Text(write.Meta);
    w.Key("value");
    w.Text(write.Value);
    w.EndObject();
    EndDeviceEntry(w);
  }
  w.EndArray();
  w.EndObject();
  return text;
}

bool SmaHasResult(std::string_view answer) {
  json doc;
  // Tests that the member is there, not its type; the parsers check that it is an object.
  return ParseJsonText(answer, doc) && JsonMember(doc, "result") != nullptr;
}

bool ParseSmaDevices(std::string_view answer, std::vector<TSmaDeviceEntry>& out) {
  out.clear();
  json doc;
  if (!ParseJsonText(answer, doc)) return false;
  const json* result = JsonMember(doc, "result");
  if (result == nullptr || !result->is_object()) return false;
  const json* total = JsonMember(*result, "totalDevicesReturned");
  // Checked before the device list, so an answer reporting no devices succeeds even when it
  // carries no list. Each false return comes before CollectDevices, which leaves out empty on
  // failure.
  if (total != nullptr && JsonScalarText(*total) == "0") return true;
  const json* devices = ResultDevices(doc);
  if (devices == nullptr) return false;
  CollectDevices(*devices, -1, out);
  return true;
}

bool ParseSmaChannels(std::string_view answer, std::string_view key, std::vector<TSmaChannel>& out) {
  out.clear();
  json doc;
  if (!ParseJsonText(answer, doc)) return false;
  const json* devices = ResultDevices(doc);
  if (devices == nullptr) return false;
  bool found = false;
  // Counts the entries with the wanted key, not all devices: for the keys K, X, K the channels get
  // Entry 0 and 1. An entry without a channel list still takes a number, so the numbers keep step
  // with the entries in the answer.
  int entry = -1;
  for (const json& device : *devices) {
    if (!device.is_object() || MemberText(device, "key") != key) continue;
    found = true;
    ++entry;
    const json* channels = JsonMember(device, "channels");
    if (channels == nullptr || !channels->is_array()) continue;
    for (const json& object : *channels) {
      if (out.size() >= kSmaMaxChannels) break;
      TSmaChannel channel;
      channel.Entry = entry;
      // Channels read before the bad one stay in out, so the list counts only when the result is
      // true.
      if (!ReadChannel(object, channel)) return false;
      out.push_back(std::move(channel));
    }
  }
  return found;
}

TSmaDescription ParseSmaDescription(std::string_view text, std::string_view device_type) {
  enum { kNone, kDevice, kChannel, kParameter } section = kNone;
  TSmaDescription d;
  bool matching = false;  // the current [DEVICE] section is the type's
  bool skipping = false;  // a device of another type: up to the next [DEVICE]
  std::string name, image;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    std::erase(line, '\r');
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (SameText(line, "[DEVICE]")) {
      // Once the type's section has given a channel or parameter, the next device ends the
      // reading. A matching section without entries lets the search go on.
      if (d.Found && (!d.Channels.empty() || !d.Parameters.empty())) break;
      section = kDevice;
      skipping = false;
      matching = false;
      name.clear();
      image.clear();
      continue;
    }
    if (SameText(line, "[CHANNEL]") || SameText(line, "[PARAMETER]")) {
      // The section changes even inside a skipped device; its lines are dropped by the skipping
      // test below.
      section = SameText(line, "[CHANNEL]") ? kChannel : kParameter;
      continue;
    }
    if (skipping) continue;
    const std::vector<std::string> fields = DescFields(line);
    const std::string field1 = fields.size() > 1 ? fields[1] : std::string();
    switch (section) {
      case kDevice:
        if (SameText(fields[0], "ID")) {
          // The ID must equal the type exactly. On a mismatch the name and picture gathered so far
          // are dropped, as they belong to another device.
          matching = field1 == device_type;
          if (!matching) {
            skipping = true;
            name.clear();
            image.clear();
          } else {
            d.Found = true;
          }
        } else if (SameText(fields[0], "Name")) {
          name = CutText(field1, kSmaNameMax);
        } else if (SameText(fields[0], "ImageBig")) {
          image = CutText(field1, kSmaValueMax);
        }
        // Name and ImageBig may stand before or after ID. They wait in name and image until the ID
        // matches and are copied again on each later line of the section, until a first channel
        // has been stored.
        if (matching && d.Channels.empty()) {
          d.Name = name;
          d.Image = image;
        }
        break;
      case kChannel:
      case kParameter: {
        // Entries ahead of a matching ID have no owner and are dropped, as are lines whose first
        // field is empty.
        if (!matching || fields[0].empty()) break;
        TSmaDescEntry entry;
        entry.Id = CutText(fields[0], kSmaValueMax);
        entry.Type = field1;
        entry.Access = fields.size() > 2 ? fields[2] : std::string();
        auto& list = section == kChannel ? d.Channels : d.Parameters;
        if (list.size() < kSmaMaxChannels) list.push_back(entry);
        break;
      }
      case kNone:
        break;
    }
  }
  return d;
}
