// The data logger's request bodies and answer readers: the byte form of the requests, the device tree, the
// channels of one device (values cut at 255, commas inside strings, options), and the description file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/sma/frames.h"

namespace sma_frames_test {

TEST(SmaFrames, Md5HexIsTheLowerCaseDigest) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("0000"), "4a7d1ed414474e4033ac29ccb8653d9b");
}

// Bodies are compared as whole strings, so member order and the absence of spaces are part of what
// is checked, not only the JSON content.
TEST(SmaFrames, RequestBodiesKeepTheirByteForm) {
  const struct {
    uint8_t Kind;
    const char* Params;
    const char* Body;
  } cases[] = {
      {kSmaGetDevices, "", R"(RPC={"version":"1.0","proc":"GetDevices","id":"1","format":"JSON"})"},
      {kSmaGetProcessData, R"({"devices":[]})",
       R"(RPC={"version":"1.0","proc":"GetProcessData","id":"1","format":"JSON","params":{"devices":[]}})"},
      {kSmaGetParameter, "",
       R"(RPC={"version":"1.0","proc":"GetParameter","id":"1","format":"JSON","passwd":"d41d8cd98f00b204e9800998ecf8427e"})"},
      {kSmaSetParameter, "{}",
       R"(RPC={"version":"1.0","proc":"SetParameter","id":"1","format":"JSON","passwd":"d41d8cd98f00b204e9800998ecf8427e","params":{}})"},
  };
  // The digest is passed for every kind, but only the GetParameter and SetParameter bodies carry
  // it as "passwd". With empty Params the "params" member is left out altogether, not sent as an
  // empty object.
  for (const auto& c : cases) EXPECT_EQ(BuildRpcBody(c.Kind, Md5Hex(""), c.Params), c.Body);
  EXPECT_EQ(SmaReadParams("SENS0500:1", {"Ch1", "Ch2"}),
            R"({"devices":[{"key":"SENS0500:1","channels":["Ch1","Ch2"]}]})");
  // A device without channels still gets an explicit empty "channels" array.
  EXPECT_EQ(SmaReadParams("K", {}), R"({"devices":[{"key":"K","channels":[]}]})");
  // Each written parameter is a device entry of its own; texts are escaped and sent in UTF-8.
  EXPECT_EQ(SmaWriteParams("K", {{"P1", "a,\"b\""}, {"P2", "\xE9"}}),
            "{\"devices\":[{\"key\":\"K\",\"channels\":[{\"meta\":\"P1\",\"value\":\"a,\\\"b\\\"\"}]},"
            "{\"key\":\"K\",\"channels\":[{\"meta\":\"P2\",\"value\":\"\xC3\xA9\"}]}]}");
}

// Parent is an index into the same vector, with -1 for a top-level device. Pre-order puts a parent
// before its children: the box is entry 0, so WR:2 and WR:3 have Parent 0, and WR:4 comes after
// them with -1. The blanks around the first key are trimmed, and "children" may be null or absent.
TEST(SmaFrames, TheDeviceTreeIsReadInPreOrder) {
  std::vector<TSmaDeviceEntry> devices;
  ASSERT_TRUE(ParseSmaDevices(
      R"({"format":"JSON","result":{"totalDevicesReturned":1,"devices":[{"key":" SENS0500:1 ","name":"Box, top",)"
      R"("children":[{"key":"WR:2","name":"Inv A","children":null},{"key":"WR:3","name":"Inv B"}]},)"
      R"({"key":"WR:4","name":"Alone"}]},"proc":"GetDevices","version":"1.0","id":"1"})",
      devices));
  // Stops the test here on a wrong count, since the loop below indexes four entries.
  ASSERT_EQ(devices.size(), 4u);
  const struct {
    const char* Key;
    const char* Name;
    int Parent;
  } expected[] = {
      {"SENS0500:1", "Box, top", -1}, {"WR:2", "Inv A", 0}, {"WR:3", "Inv B", 0}, {"WR:4", "Alone", -1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(devices[i].Key, expected[i].Key);
    EXPECT_EQ(devices[i].Name, expected[i].Name);
    EXPECT_EQ(devices[i].Parent, expected[i].Parent);
  }
  // No device, and answers that are not device lists.
  EXPECT_TRUE(ParseSmaDevices(R"({"result":{"totalDevicesReturned":0}})", devices));
  // The vector still held the four entries of the first parse, so this also shows that a
  // successful parse replaces its content.
  EXPECT_TRUE(devices.empty());
  // The last two are well-formed JSON of the wrong shape: no "result", and "devices" as an object
  // instead of an array.
  for (const char* bad : {"", "<html>500</html>", R"({"error":{"code":3}})", R"({"result":{"devices":{}}})"})
    EXPECT_FALSE(ParseSmaDevices(bad, devices)) << bad;
}

TEST(SmaFrames, ChannelsOfOneDevice) {
  const std::string big(300, 'x');
  // Both devices have a Ch1, so the value "9" would show up if the channels were not picked by
  // device key.
  const std::string answer =
      R"({"result":{"devices":[{"key":"OTHER:1","channels":[{"meta":"Ch1","value":"9"}]},)"
      R"({"key":"SENS0500:1","channels":[{"meta":"Ch1","name":"Power, AC","value":12.5,"unit":"W","min":0,"max":100},)"
      R"({"meta":"Ch2","value":")" +
      big + R"(","options":["A","B","C"]},{"meta":"Ch3","value":null}]}]}})";
  std::vector<TSmaChannel> channels;
  ASSERT_TRUE(ParseSmaChannels(answer, "SENS0500:1", channels));
  // Ch3 counts although its value is null; the null only leaves HasValue false.
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].Meta, "Ch1");
  EXPECT_EQ(channels[0].Name, "Power, AC");
  // JSON numbers are kept as text: the unquoted 12.5 becomes "12.5".
  EXPECT_EQ(channels[0].Value, "12.5");
  EXPECT_EQ(channels[0].Unit, "W");
  EXPECT_EQ(channels[0].Min, "0");
  EXPECT_EQ(channels[0].Max, "100");
  // The flags tell a limit that was sent as 0 from one that was not sent.
  EXPECT_TRUE(channels[0].HasMin && channels[0].HasMax && channels[0].HasName);
  EXPECT_EQ(channels[1].Value, big.substr(0, 255));
  // The options array is joined into one text with "|" between entries.
  EXPECT_EQ(channels[1].Options, "A|B|C");
  EXPECT_FALSE(channels[1].HasName);
  EXPECT_FALSE(channels[2].HasValue);
  // The key absent, a channel that is no object, an answer without result.
  EXPECT_FALSE(ParseSmaChannels(answer, "SENS0500:9", channels));
  // One malformed channel fails the whole parse.
  EXPECT_FALSE(ParseSmaChannels(R"({"result":{"devices":[{"key":"K","channels":[1]}]}})", "K", channels));
  EXPECT_FALSE(ParseSmaChannels(R"({"error":"wrong password"})", "K", channels));
  EXPECT_TRUE(SmaHasResult(answer));
  EXPECT_FALSE(SmaHasResult(R"({"error":"wrong password"})"));
}

TEST(SmaFrames, TheDescriptionFileGivesTheTypesChannelsAndParameters) {
  // The text mixes CR LF and LF line ends, a lower-case section name, blanks around a field, an
  // empty line and a ";" comment, all of which the parser has to accept.
  const std::string text =
      "; devices of the logger\r\n"
      "[DEVICE]\r\nID|WR21\r\nName|Inverter\r\n[CHANNEL]\r\nX1|Analog\r\n"
      "[device]\n  ID | SENS0500  \nName|Box\nImageBig|box.png\n\n[CHANNEL]\nCh1|Analog\nCh2|Digital\n"
      "Ch3|Text\n[PARAMETER]\nP1|Analog|R\nP2|Digital|RW\n"
      "[DEVICE]\nID|SENS0500\n[CHANNEL]\nLate|Analog\n";
  // SENS0500 is described twice and the first block wins: "Late" from the second is not added, so
  // three channels remain.
  const TSmaDescription d = ParseSmaDescription(text, "SENS0500");
  EXPECT_TRUE(d.Found);
  EXPECT_EQ(d.Name, "Box");
  EXPECT_EQ(d.Image, "box.png");
  ASSERT_EQ(d.Channels.size(), 3u);
  EXPECT_EQ(d.Channels[0].Id, "Ch1");
  EXPECT_EQ(d.Channels[0].Type, "Analog");
  EXPECT_EQ(d.Channels[1].Type, "Digital");
  ASSERT_EQ(d.Parameters.size(), 2u);
  EXPECT_EQ(d.Parameters[0].Access, "R");
  EXPECT_EQ(d.Parameters[1].Access, "RW");
  EXPECT_FALSE(ParseSmaDescription(text, "NONE").Found);
  EXPECT_TRUE(ParseSmaDescription("", "SENS0500").Channels.empty());
}

}  // namespace sma_frames_test
