// The data logger's JSON remote procedure calls, without nodes: the request body ("RPC=" and one JSON
// object without blanks, members in a fixed order), the parameters of the read and write requests, the
// readers of the answers (the device tree of "GetDevices", the channels of one device in the answers to
// "GetProcessData", "GetParameter" and "SetParameter") and the reader of the device description file.
// Answers are read with the JSON library, bounded in size and nesting; values are cut at 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Request kinds (the procedure of each).
enum : uint8_t { kSmaGetDevices = 0, kSmaGetProcessData = 2, kSmaGetParameter = 4, kSmaSetParameter = 5 };

constexpr size_t kSmaValueMax = 255;
constexpr size_t kSmaNameMax = 63;
constexpr size_t kSmaMaxDevices = 999;
constexpr size_t kSmaMaxChannels = 999;
constexpr size_t kSmaWriteBatch = 5;

// "GetDevices", "GetProcessData", "GetParameter", "SetParameter"; empty for another kind.
std::string SmaProcedure(uint8_t kind);
// The 32 lower-case hexadecimal digits of the MD5 digest of the text.
std::string Md5Hex(std::string_view text);
// "RPC=" and the request object: version, proc, id, format, then "passwd" (the digest given, for
// "GetParameter" and "SetParameter" only), then the params member (empty: none).
std::string BuildRpcBody(uint8_t kind, std::string_view passwd_md5_hex, std::string_view params);
// The params member of a read: {"devices":[{"key":key,"channels":[identifiers]}]}.
std::string SmaReadParams(std::string_view key, const std::vector<std::string>& identifiers);
// The params member of a write: one device entry with the key a parameter, each with one channel
// {"meta":identifier,"value":text}.
struct TSmaWrite {
  std::string Meta;
  std::string Value;
};
std::string SmaWriteParams(std::string_view key, const std::vector<TSmaWrite>& writes);

// Whether the answer is a JSON object with a "result" member.
bool SmaHasResult(std::string_view answer);

// One device of a "GetDevices" answer, in pre-order; Parent is the index of its parent entry, -1 for a
// device at the top.
struct TSmaDeviceEntry {
  std::string Key;
  std::string Name;
  int Parent = -1;
};
// The devices of the answer ("result"."devices" and their "children"); false when the answer is not such
// an answer. totalDevicesReturned 0 gives no device.
bool ParseSmaDevices(std::string_view answer, std::vector<TSmaDeviceEntry>& out);

// One channel of an answer; a member the logger did not send is empty and its Has flag false.
struct TSmaChannel {
  std::string Meta, Name, Value, Unit, Min, Max;
  std::string Options;  // the options joined by "|"
  bool HasName = false, HasValue = false, HasUnit = false, HasMin = false, HasMax = false;
  int Entry = 0;  // the device entry of the answer that carried it (0, 1, ...)
};
// The channels of the device with the key, from every device entry of the answer carrying it; false when
// the answer has no result with a device list, a channel is no object, or the key does not occur.
bool ParseSmaChannels(std::string_view answer, std::string_view key, std::vector<TSmaChannel>& out);

// The description file: the device type's name and picture, its channels and parameters.
struct TSmaDescEntry {
  std::string Id;
  std::string Type;    // "Digital", "Analog" or other (text)
  std::string Access;  // parameters: "R" read-only
};
struct TSmaDescription {
  bool Found = false;  // a [DEVICE] section with the type's ID
  std::string Name;
  std::string Image;
  std::vector<TSmaDescEntry> Channels;
  std::vector<TSmaDescEntry> Parameters;
};
// Reads the text for the device type (the part of the device key before ":").
TSmaDescription ParseSmaDescription(std::string_view text, std::string_view device_type);
