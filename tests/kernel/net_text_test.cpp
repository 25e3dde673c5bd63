/*
 * Checks the conversions between network or serial values and their texts, the 48-member sets, the
 * SMS queue and the list of allowed peers. Much of it is driven by tables that pair an input with
 * its expected result. Serial settings are split at "|" into a TLineSettings, written out in
 * longer words, and those words must parse to the same settings again. Most odd input ends in a
 * default or an empty text instead of an error. The language is shared state, so the test that
 * switches it restores it at its end.
 */
#include "kernel/net_text.h"

#include <gtest/gtest.h>

#include "kernel/texts.h"

namespace {

TEST(NetText, HeaderLines) {
  struct Case {
    int Content, Charset;
    const char* Want;
  };
  // Text and JSON kinds carry the charset, while images and sound leave it out, and charset 0 adds
  // nothing. The content numbers 0 and 14 have no header, so the result is empty.
  const Case cases[] = {
      {4, 0, "Content-Type: text/html"},
      {4, 3, "Content-Type: text/html; charset=utf-8;"},
      {2, 2, "Content-Type: text/plain; charset=windows-1252;"},
      {10, 5, "Content-Type: application/json; charset=iso-8859-15;"},
      {5, 3, "Content-Type: image/gif"},
      {7, 1, "Content-Type: image/vnd.microsoft.icon"},
      {13, 3, "Content-Type: audio/wav"},
      {14, 3, ""},
      {0, 3, ""},
      {9, 6, "Content-Type: application/javascript"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeHeader(c.Content, c.Charset), c.Want) << c.Content;
  EXPECT_EQ(CharsetName(1), "ascii");
  EXPECT_EQ(CharsetName(4), "iso-8859-1");
  EXPECT_EQ(CharsetParam(0), "");
  EXPECT_EQ(ContentEncodingHeader(1), "content-encoding: gzip");
  EXPECT_EQ(ContentEncodingHeader(3), "content-encoding: gzip2");
  EXPECT_EQ(ContentEncodingHeader(4), "");
}

TEST(NetText, IpTexts) {
  EXPECT_EQ(StrToIp("192.168.1.10"), 0xC0A8010Au);
  EXPECT_EQ(IpToStr(0xC0A8010Au), "192.168.1.10");
  // Missing parts on the right count as zero, giving 1.2.3.0.
  EXPECT_EQ(StrToIp("1.2.3"), 0x01020300u);
  // 300 is held at 255 and the unreadable part becomes 0, hence FF 00 07 08.
  EXPECT_EQ(StrToIp("300.x.7.8"), 0xFF000708u);
  EXPECT_EQ(StrToIp(""), 0u);
  EXPECT_EQ(IpToStr(0xFFFFFFFFu), "255.255.255.255");
  EXPECT_EQ(IpToStr(NoIpAddress()), "0.0.0.0");
  // The default mask follows the first number of the address: 10 gives one full byte, 172 two and
  // 192 three. 224 is treated like 192.
  EXPECT_EQ(DefaultNetMask(StrToIp("10.0.0.1")), StrToIp("255.0.0.0"));
  EXPECT_EQ(DefaultNetMask(StrToIp("172.16.0.1")), StrToIp("255.255.0.0"));
  EXPECT_EQ(DefaultNetMask(StrToIp("192.168.1.1")), StrToIp("255.255.255.0"));
  EXPECT_EQ(DefaultNetMask(StrToIp("224.0.0.1")), StrToIp("255.255.255.0"));
  // The broadcast address matches even under a full mask, where two ordinary addresses would have
  // to be identical.
  EXPECT_TRUE(SameSubnet(StrToIp("10.1.2.3"), kBroadcastIp, 0xFFFFFFFFu));
  EXPECT_TRUE(SameSubnet(StrToIp("192.168.1.3"), StrToIp("192.168.1.200"), 0xFFFFFF00u));
  EXPECT_FALSE(SameSubnet(StrToIp("192.168.1.3"), StrToIp("192.168.2.3"), 0xFFFFFF00u));
  TIpEndpoint a, b;
  StrToIpPort("10.0.0.2:8080", a);
  EXPECT_EQ(IpPortToStr(a), "10.0.0.2:8080");
  b.Address = a.Address;
  b.Port = 8080;
  b.PeerPort = 5;  // only the first address and port count
  EXPECT_TRUE(SameIpEndpoint(a, b));
  ClearEndpoint(b);
  EXPECT_FALSE(SameIpEndpoint(a, b));
  EXPECT_EQ(b.PeerPort, 0);
}

TEST(NetText, ReplyCodesAndBigEndian) {
  EXPECT_EQ(ReplyCode("220"), 220);
  EXPECT_EQ(ReplyCode("250 OK"), 250);
  // A code counts only when the text ends after three digits or a space follows. The dash that
  // marks a continued reply gives 0, so a reader goes on to the final line.
  EXPECT_EQ(ReplyCode("220-"), 0);
  EXPECT_EQ(ReplyCode("250-SIZE"), 0);
  EXPECT_EQ(ReplyCode("25"), 0);
  uint8_t b[4];
  PutU32BE(b, 0x01020304u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(GetU32BE(b), 0x01020304u);
  EXPECT_EQ(BytesToU32BE(b), 0x01020304u);
  PutU16BE(b, 0xABCD);
  // The high byte comes first in memory, whatever the byte order of the machine.
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(GetU16BE(b), 0xABCD);
}

TEST(NetText, SerialSettings) {
  struct Case {
    const char* Text;
    const char* Name;
    int Speed;
    int Parity;
    bool Eight, Two;
    // An empty field ends the options, so the DCD after "||" is not taken up. RS485 may also be
    // written as 485, and case does not matter.
    int Options;
  };
  // A bare 3 becomes COM3, COM0 is raised to COM1 and COM150 keeps two digits. Speed 500000 falls
  // back to index 6, that of 9600, while a text that is no number gives 0. Speed indexes don't
  // rise with the speed: 250000 is 15 and 230400 is 16. When the data bits are left out, EightBits
  // stays false.
  const Case cases[] = {
      {"COM2|19200|E|7|2", "COM2", 8, kParityEven, false, true, 0},
      {"com3|9600|o|8|1", "COM3", 6, kParityOdd, true, false, 0},
      {"3|9600", "COM3", 6, kParityNone, false, false, 0},
      {"COM1|250000|N|8|1", "COM1", 15, kParityNone, true, false, 0},
      {"COM1|230400", "COM1", 16, kParityNone, false, false, 0},
      {"COM1|500000", "COM1", 6, kParityNone, false, false, 0},
      {"COM1|abc", "COM1", 0, kParityNone, false, false, 0},
      {"COM150|9600", "COM15", 6, kParityNone, false, false, 0},
      {"COM0", "COM1", 0, kParityNone, false, false, 0},
      {"COM1|9600|None|8|1|RS485|RTS", "COM1", 6, kParityNone, true, false, kLineRS485 | kLineRtsCts},
      {"COM1|9600|M|8|1|485|dtr||DCD", "COM1", 6, kParityMark, true, false, kLineRS485 | kLineDTR},
      {"-|1200|S", "", 3, kParitySpace, false, false, 0},
      {"", "", 0, kParityNone, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TLineSettings r;
    ParseSerialSettings(c.Text, r);
    EXPECT_EQ(r.PortName, c.Name);
    EXPECT_EQ(r.SpeedIndex, c.Speed);
    EXPECT_EQ(r.Parity, c.Parity);
    EXPECT_EQ(r.EightBits, c.Eight);
    EXPECT_EQ(r.TwoStopBits, c.Two);
    EXPECT_EQ(r.Options, c.Options);
    EXPECT_FALSE(r.Pipe);
  }
  TLineSettings p;
  ParseSerialSettings("PIPE1|9600", p);
  // A pipe keeps its name whole, and its texts consist of that name alone, without the speed.
  EXPECT_TRUE(p.Pipe);
  EXPECT_EQ(p.PortName, "PIPE1");
  EXPECT_EQ(SerialSettingsText(p), "PIPE1");
  EXPECT_EQ(PortSpeedText(p), "PIPE1");
}

TEST(NetText, SettingsTextsReadBackTheSame) {
  TLineSettings r;
  ParseSerialSettings("COM1|9600|N|8|1", r);
  EXPECT_EQ(SerialSettingsText(r), "COM1|9600 Bauds|None|8 Data Bits|1 Stop Bit");
  EXPECT_EQ(PortSpeedText(r), "COM1|9600 Bauds");
  EXPECT_EQ(LineParamsText(r), "9600 Bauds|None|8 Data Bits|1 Stop Bit");
  // Parses into the record used above, so values from the earlier settings must be replaced.
  ParseSerialSettings("COM4|115200|E|7|2|RS485|RTS|DTR|DCD", r);
  std::string text = SerialSettingsText(r);
  EXPECT_EQ(text, "COM4|115200 Bauds|Even (Pair)|7 Data Bits|2 Stop Bits|RS485|RTS-CTS|DTR|DCD");
  TLineSettings again;
  // The long forms, such as "115200 Bauds" and "Even (Pair)", have to be understood by the same
  // parser as the short ones.
  ParseSerialSettings(text, again);
  EXPECT_EQ(again, r);
  EXPECT_EQ(PortNameText(TLineSettings{}), "-");
}

TEST(NetText, OtherReadingProfiles) {
  TLineSettings r;
  // This profile takes the speed but ignores the rest: E, 7 and 2 still end as no parity, eight
  // data bits and one stop bit.
  ParseBusLineSettings("COM1|115200|E|7|2", r);
  EXPECT_EQ(r.SpeedIndex, 12);
  EXPECT_EQ(r.Parity, kParityNone);
  EXPECT_TRUE(r.EightBits);
  EXPECT_FALSE(r.TwoStopBits);
  ParseBusLineSettings("COM1|19200", r);
  EXPECT_EQ(r.SpeedIndex, 8);

  struct Case {
    const char* Text;
    int Speed;
  };
  // 9601 lands on the index of 19200, whereas 38400 falls back to that of 9600.
  for (const Case& c : {Case{"110", 0}, Case{"4800", 5}, Case{"9600", 6}, Case{"9601", 8}, Case{"19200", 8},
                        Case{"38400", 6}, Case{"", 0}}) {
    TLineSettings m;
    // Set beforehand to show that the reader clears the name and keeps the number.
    m.PortNumber = 7;
    m.PortName = "COM7";
    ParseModulePortParams(c.Text, m);
    EXPECT_EQ(m.SpeedIndex, c.Speed) << c.Text;
    EXPECT_EQ(m.Options, 3);
    EXPECT_EQ(m.PortName, "");
    EXPECT_EQ(m.PortNumber, 7);
  }
  for (const Case& c :
       {Case{"14400", 8}, Case{"38400", 9}, Case{"56000", 11}, Case{"115200", 13}, Case{"128000", 6}}) {
    TLineSettings k;
    ParseKedaPortParams(std::string(c.Text) + "|M|8", k);
    EXPECT_EQ(k.SpeedIndex, c.Speed) << c.Text;
    EXPECT_EQ(k.Parity, kParityNone);  // no mark or space on these ports
    EXPECT_TRUE(k.EightBits);
  }
  // Bit n stands for speed index n. 0x17F has bits 0 to 6 and 8, so index 7 is not offered; the
  // next mask lacks 7 and 10, and the last has all of 0 to 17.
  EXPECT_EQ(ModulePortSpeedsMask(), 0x17Fu);
  EXPECT_EQ(KedaPortSpeedsMask(), 0x3B7Fu);
  EXPECT_EQ(AllSpeedsMask(), 0x3FFFFu);
}

TEST(NetText, SmallTexts) {
  EXPECT_EQ(BaudText(6), "9600 Bauds");
  EXPECT_EQ(BaudText(18), "");
  // The second argument picks the short form without "Data" or "Stop".
  EXPECT_EQ(DataBitsText(false, true), "7 Bits");
  EXPECT_EQ(StopBitsText(true, true), "2 Bits");
  EXPECT_EQ(StopBitsText(true, false), "2 Stop Bits");
  EXPECT_EQ(ParityText(1, false), "Odd (Impair)");
  EXPECT_EQ(ParityText(5, false), "");
  EXPECT_EQ(LineOptionsText(0x39), "|RS485|RTS-CTS|DTR|DCD");
  EXPECT_EQ(SendStateText(0), "---");
  EXPECT_EQ(ConnectionKindText(0), "---");
  // Roles are held between 0 and 2, so 7 becomes 2 and -1 becomes 0.
  EXPECT_EQ(ClampRole(7), 2);
  EXPECT_EQ(ClampRole(-1), 0);
  EXPECT_FALSE(PeerKindText(0).empty());
  EXPECT_FALSE(PeerKindText(14).empty());
  EXPECT_EQ(PeerKindText(15), "");
}

TEST(NetText, Sets) {
  TSet48 empty{}, set{};
  // Member n is bit n % 8 of byte n / 8: 8 sets the lowest bit of byte 1, and 47 the highest bit
  // of byte 5, which is 0x80.
  SetAdd(set, 8);
  SetAdd(set, 47);
  SetAdd(set, 48);  // outside: ignored
  EXPECT_EQ(set[1], 1);
  EXPECT_EQ(set[5], 0x80);
  EXPECT_EQ(FilterBySet(8, set), 8);
  EXPECT_EQ(FilterBySet(9, set), 0);
  // An empty set acts as no restriction and lets 9 through, but numbers outside 0 to 47 still give
  // 0.
  EXPECT_EQ(FilterBySet(9, empty), 9);
  EXPECT_EQ(FilterBySet(48, empty), 0);
  EXPECT_EQ(FilterBySet(-1, empty), 0);
  TSet48 other{};
  SetAdd(other, 47);
  EXPECT_TRUE(SetsIntersect(set, other));
  // Here an empty set is taken literally: it has no member in common with another.
  EXPECT_FALSE(SetsIntersect(empty, other));
}

TEST(NetText, SmsQueueIsFirstInFirstOut) {
  TStackSMS q(2);
  TSmsRecord a, b, c, out;
  a.SetKind(1);
  a.SetRecipient("0611");
  a.SetText("first");
  b.SetKind(1);
  b.SetRecipient(std::string(60, '9'));  // cut to 47
  b.SetText(std::string(200, 't'));      // cut to 160
  EXPECT_FALSE(q.Pop(out, true));
  EXPECT_TRUE(q.Push(a));
  EXPECT_TRUE(q.Push(b));
  // Both slots are taken, so the third record is refused and the queue keeps the first two.
  EXPECT_FALSE(q.Push(c));
  EXPECT_EQ(q.Count(), 2u);
  EXPECT_EQ(q.FreeSlots(), 0u);
  // With false the record is only looked at, so the count stays at 2 and the next call returns the
  // same one.
  ASSERT_TRUE(q.Pop(out, false));
  EXPECT_EQ(out.Text(), "first");
  EXPECT_EQ(q.Count(), 2u);
  ASSERT_TRUE(q.Pop(out, true));
  EXPECT_EQ(out.Recipient(), "0611");
  ASSERT_TRUE(q.Pop(out, true));
  EXPECT_EQ(out.Recipient(), std::string(47, '9'));
  EXPECT_EQ(out.Text(), std::string(160, 't'));
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Capacity(), 2u);
  // Names the base class because the queue's own Capacity hides it; that one counts slots and
  // still says 2.
  EXPECT_EQ(q.TBuffer::Capacity(), 0u);  // an emptied queue gives its memory back
  EXPECT_FALSE(q.Pop(out, true));
  // The record is 214 bytes: kind, 32-bit field, recipient (48), text (161).
  TSmsRecord r;
  r.SetField(0x01020304u);
  r.SetRecipient("12");
  r.SetText("x");
  // The 32-bit field starts at byte 1 with its lowest byte first. Each text begins with a length
  // byte, so the recipient's is at 5 and the text's at 5 + 48 = 53.
  EXPECT_EQ(r.Bytes[1], 4);
  EXPECT_EQ(r.Bytes[5], 2);
  EXPECT_EQ(r.Bytes[6], '1');
  EXPECT_EQ(r.Bytes[53], 1);
  EXPECT_EQ(r.Bytes[54], 'x');
  ClearSmsRecord(r);
  EXPECT_EQ(r.Recipient(), "");
}

}  // namespace

namespace {

TEST(NetText, TranslatedTexts) {
  // Kept for the last line of the test. The checks between are EXPECT, which carry on after a
  // failure, so the language is put back even then.
  int saved = CurrentLanguage();
  SetLanguage(kLangEnglish);
  EXPECT_EQ(ParityText(1, true), "Odd");
  EXPECT_EQ(RoleText(2), "Slave");
  EXPECT_EQ(ConnectionKindText(3), "Mono-Server");
  EXPECT_EQ(SendStateText(4), "TimeOut");
  EXPECT_EQ(PeerKindText(0), "Generic");
  SetLanguage(kLangFrench);
  EXPECT_EQ(ParityText(3, true), "Toujours \xE0 1");
  EXPECT_EQ(ConnectionKindText(1), "Client");
  EXPECT_EQ(RoleText(0), "Automatique");
  EXPECT_EQ(SendStateText(7), "Full");
  SetLanguage(kLangGerman);  // no German texts: French
  EXPECT_EQ(ConnectionKindText(4), "Agent Serveur");
  SetLanguage(saved);
}

}  // namespace

TEST(NetText, AllowedPeerLists) {
  const uint32_t peer = StrToIp("127.0.0.2");
  const struct {
    const char* List;
    bool Allowed;
  } rows[] = {{"", true},
              {" , ;", true},
              {"127.0.0.2", true},
              {"10.0.0.1, 127.0.0.2", true},
              {"10.0.0.1;127.0.0.2 ", true},
              {"127.0.0.1", false},
              {"10.0.0.1 127.0.0.20", false}};
  for (const auto& r : rows) EXPECT_EQ(IpListAllows(r.List, peer), r.Allowed) << r.List;
}
