/*
 * Pins the stored byte layout of a connection record and how its setters, loader and call-request
 * helpers treat bad or long input. One table gives each field's setter, check, offset and expected
 * bytes. The first two tests run that table through StoreTo and LoadFrom, once with a fresh record
 * per row and once with the rows combined in one record. The remaining tests cover refused loads,
 * texts cut to their field, length bytes too large for their field, and filling and clearing a
 * call request.
 */
#include "net/core/connection_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Expected bytes at an offset of the stored record.
struct FieldCase {
  const char* Name;
  std::function<void(TConnectionRecord&)> Set;
  // Runs on the record loaded back from the bytes, so it tests the load path as well as the
  // setter.
  std::function<bool(const TConnectionRecord&)> Check;
  size_t Offset;
  // Its length also bounds the field: every stored byte outside Offset to Offset + size - 1 is
  // expected to be 0.
  std::vector<uint8_t> Bytes;
};

// Builds a length byte followed by the characters, so "admin" gives 5, 'a', 'd', 'm', 'i', 'n'.
// Padding is left out because the layout test expects zeros after the listed bytes. The length is
// cast to one byte, so a text must not exceed 255 characters.
std::vector<uint8_t> PStr(const std::string& s) {
  std::vector<uint8_t> v(s.size() + 1);
  v[0] = static_cast<uint8_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) v[i + 1] = static_cast<uint8_t>(s[i]);
  return v;
}

// Offsets are written as literals so that a moved field fails here. Integers are stored least
// significant byte first: 31536000 is 0x01E13380 and gives 80 33 E1 01. The two "wdserver" rows
// share offset 276; the negative one proves that the sign survives.
std::vector<FieldCase> Cases() {
  using R = TConnectionRecord;
  return {
      {"protocol", [](R& r) { r.SetProtocol(8); }, [](const R& r) { return r.Protocol() == 8; }, 0, {8}},
      {"mode", [](R& r) { r.SetProtocolMode(2); }, [](const R& r) { return r.ProtocolMode() == 2; }, 1, {2}},
      {"identity", [](R& r) { r.SetIdentity("Site\xE9"); },
       [](const R& r) { return r.Identity() == "Site\xE9"; }, 2, PStr("Site\xE9")},
      {"login", [](R& r) { r.SetLogin("admin"); }, [](const R& r) { return r.Login() == "admin"; }, 66,
       PStr("admin")},
      {"psw", [](R& r) { r.SetPSW("secret"); }, [](const R& r) { return r.PSW() == "secret"; }, 130,
       PStr("secret")},
      {"logon", [](R& r) { r.SetLogOn("8N1|RTU"); }, [](const R& r) { return r.LogOn() == "8N1|RTU"; }, 146,
       PStr("8N1|RTU")},
      {"kind",
       [](R& r) { r.SetKind(kCnxKindMonoServer); },
       [](const R& r) { return r.Kind() == 3; },
       274,
       {3}},
      {"wdserver",
       [](R& r) { r.SetWDServer(31536000); },
       [](const R& r) { return r.WDServer() == 31536000; },
       276,
       {0x80, 0x33, 0xE1, 0x01}},
      {"wdserver negative",
       [](R& r) { r.SetWDServer(-2); },
       [](const R& r) { return r.WDServer() == -2; },
       276,
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"peer kind",
       [](R& r) { r.SetPeerKind(14); },
       [](const R& r) { return r.PeerKind() == 14; },
       280,
       {14}},
      {"transport",
       [](R& r) { r.SetTransport(kTransportIP); },
       [](const R& r) { return r.Transport() == 1; },
       281,
       {1}},
      {"action id",
       [](R& r) { r.SetActionId(0xA1B2C3D4u); },
       [](const R& r) { return r.ActionId() == 0xA1B2C3D4u; },
       284,
       {0xD4, 0xC3, 0xB2, 0xA1}},
      {"net class id",
       [](R& r) { r.SetNetClassId(107); },
       [](const R& r) { return r.NetClassId() == 107; },
       288,
       {107, 0, 0, 0}},
      {"phone", [](R& r) { r.SetPhoneNumber("0612345678"); },
       [](const R& r) { return r.PhoneNumber() == "0612345678"; }, 292, PStr("0612345678")},
      {"host port",
       [](R& r) { r.SetHostPort(80); },
       [](const R& r) { return r.HostPort() == 80; },
       372,
       {80, 0}},
      // 192.168.1.10: first dotted byte most significant, stored little-endian.
      {"address",
       [](R& r) { r.SetAddress(0xC0A8010Au); },
       [](const R& r) { return r.Address() == 0xC0A8010Au; },
       374,
       {0x0A, 0x01, 0xA8, 0xC0}},
      {"dest port",
       [](R& r) { r.SetDestPort(65535); },
       [](const R& r) { return r.DestPort() == 65535; },
       378,
       {0xFF, 0xFF}},
      {"udp", [](R& r) { r.SetUDP(true); }, [](const R& r) { return r.UDP(); }, 380, {1}},
      {"bus module",
       [](R& r) { r.SetBusModule(0x01020304u); },
       [](const R& r) { return r.BusModule() == 0x01020304u; },
       390,
       {4, 3, 2, 1}},
      {"bus channel",
       [](R& r) { r.SetBusChannel(7); },
       [](const R& r) { return r.BusChannel() == 7; },
       394,
       {7}},
  };
}

TEST(ConnectionRecord, EveryFieldSitsAtItsOffsetAndRoundTrips) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.Name);
    TConnectionRecord r;
    c.Set(r);
    uint8_t raw[TConnectionRecord::kSize];
    r.StoreTo(raw);
    for (size_t i = 0; i < TConnectionRecord::kSize; ++i) {
      // For "admin" at offset 66, bytes 66 to 71 must match the row, while 72 to 129, the unused
      // rest of the field, must be 0 like everything else.
      bool inside = i >= c.Offset && i < c.Offset + c.Bytes.size();
      uint8_t want = inside ? c.Bytes[i - c.Offset] : 0;
      ASSERT_EQ(raw[i], want) << "byte " << i;
    }
    TConnectionRecord back;
    ASSERT_TRUE(back.LoadFrom(raw, sizeof raw));
    EXPECT_TRUE(c.Check(back));
    EXPECT_EQ(back, r);
  }
}

TEST(ConnectionRecord, AllFieldsTogetherRoundTrip) {
  TConnectionRecord r;
  // The negative row is left out because it writes the same field as "wdserver" and would replace
  // 31536000 with -2, failing the earlier row's check.
  for (const auto& c : Cases())
    if (std::string(c.Name) != "wdserver negative") c.Set(r);
  uint8_t raw[TConnectionRecord::kSize];
  r.StoreTo(raw);
  TConnectionRecord back;
  ASSERT_TRUE(back.LoadFrom(raw, sizeof raw));
  for (const auto& c : Cases()) {
    if (std::string(c.Name) == "wdserver negative") continue;
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(c.Check(back));
  }
}

TEST(ConnectionRecord, WrongSizesAreRefusedAndLeaveTheRecordAlone) {
  TConnectionRecord r;
  r.SetProtocol(3);
  // Sized for the longest length tried, so each call names readable memory. The filler makes a
  // partial copy visible: Protocol, at byte 0, would become 238 instead of 3.
  std::vector<uint8_t> raw(401, 0xEE);
  for (size_t n : {size_t{0}, size_t{1}, size_t{399}, size_t{401}}) {
    EXPECT_FALSE(r.LoadFrom(raw.data(), n)) << n;
    EXPECT_EQ(r.Protocol(), 3);
  }
  EXPECT_FALSE(r.LoadFrom(nullptr, 400));
}

TEST(ConnectionRecord, TextsLongerThanTheirFieldAreCut) {
  struct Case {
    std::function<void(TConnectionRecord&, const std::string&)> Set;
    std::function<std::string(const TConnectionRecord&)> Get;
    // Field size less the length byte: identity starts at 2, and 2 + 1 + 63 = 66 is where login
    // starts.
    size_t Max;
    size_t Offset;
  };
  using R = TConnectionRecord;
  std::vector<Case> cases = {
      {[](R& r, const std::string& s) { r.SetIdentity(s); }, [](const R& r) { return r.Identity(); }, 63, 2},
      {[](R& r, const std::string& s) { r.SetLogin(s); }, [](const R& r) { return r.Login(); }, 63, 66},
      {[](R& r, const std::string& s) { r.SetPSW(s); }, [](const R& r) { return r.PSW(); }, 15, 130},
      {[](R& r, const std::string& s) { r.SetLogOn(s); }, [](const R& r) { return r.LogOn(); }, 127, 146},
      {[](R& r, const std::string& s) { r.SetPhoneNumber(s); }, [](const R& r) { return r.PhoneNumber(); },
       47, 292},
  };
  // Longer than every field and also above 255, so an uncut length would wrap to 44 in the length
  // byte.
  std::string long_text(300, 'x');
  for (const auto& c : cases) {
    R r;
    r.SetKind(2);  // the byte after the log-on field must survive a long log-on text
    r.SetProtocol(9);
    c.Set(r, long_text);
    EXPECT_EQ(c.Get(r), std::string(c.Max, 'x'));
    EXPECT_EQ(r.Bytes()[c.Offset], c.Max);
    EXPECT_EQ(r.Kind(), 2);
    EXPECT_EQ(r.Protocol(), 9);
    // A shorter text afterwards clears the tail of the field.
    c.Set(r, "ab");
    EXPECT_EQ(c.Get(r), "ab");
    // The field now holds 2, 'a', 'b'; the next byte was 'x' from the long text and must not
    // linger.
    EXPECT_EQ(r.Bytes()[c.Offset + 3], 0);
  }
}

TEST(ConnectionRecord, OversizedLengthByteFromOutsideIsCutToTheField) {
  uint8_t raw[TConnectionRecord::kSize] = {};
  // Taken at face value, this length would cover bytes 131 to 330 and run through the log-on text
  // and beyond.
  raw[130] = 200;  // password field holds at most 15 characters
  for (int i = 131; i < 146; ++i) raw[i] = 'p';
  raw[146] = 3;  // the log-on text that follows
  raw[147] = 'a';
  raw[148] = 'b';
  raw[149] = 'c';
  TConnectionRecord r;
  ASSERT_TRUE(r.LoadFrom(raw, sizeof raw));
  EXPECT_EQ(r.PSW(), std::string(15, 'p'));
  EXPECT_EQ(r.LogOn(), "abc");
  // Only the size is checked below, since the characters of this field are all zero bytes here.
  raw[292] = 255;  // phone number
  ASSERT_TRUE(r.LoadFrom(raw, sizeof raw));
  EXPECT_EQ(r.PhoneNumber().size(), 47u);
}

TEST(ConnectionRecord, CallRequests) {
  TConnectionRecord r;
  // The call request has no argument for these two fields, so stale values show whether it resets
  // what it does not set.
  r.SetDestPort(99);
  r.SetActionId(5);
  // Identity, password and log-on text are each too long on purpose: 70, 20 and 130 characters
  // must come back as 63, 15 and 127.
  InitCallRequest(107, 8, std::string(70, 'i'), "user", std::string(20, 'p'), std::string(130, 'l'), 3, 2, r);
  EXPECT_EQ(r.NetClassId(), 107);
  EXPECT_EQ(r.Protocol(), 8);
  EXPECT_EQ(r.Identity().size(), 63u);
  EXPECT_EQ(r.Login(), "user");
  EXPECT_EQ(r.PSW().size(), 15u);
  EXPECT_EQ(r.LogOn().size(), 127u);
  EXPECT_EQ(r.Kind(), 3);
  EXPECT_EQ(r.PeerKind(), 2);
  EXPECT_EQ(r.DestPort(), 0);
  EXPECT_EQ(r.ActionId(), 0u);
  ClearCallRequest(r);
  EXPECT_EQ(r, TConnectionRecord());
}

}  // namespace
