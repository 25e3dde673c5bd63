#include "host/settings_file.h"

#include <gtest/gtest.h>

#include "kernel/buffer.h"

namespace {

std::string Text(const TBuffer& b) {
  return std::string(b.View());
}
void Set(TBuffer& b, const std::string& text) {
  b.SetAsStr(text);
}

}  // namespace

TEST(SettingsFile, ReadsKeysIgnoringCaseAndControlCharacters) {
  TBuffer image;
  Set(image, "system.file_zq7=A.ZQ7\rSYSTEM.FILE_ZQ7=B.ZQ7\r\n\rCOM.HTTPDefPort=8080\n\rX.Y=1=2\r=nokey\r");
  struct Case {
    const char* Section;
    const char* Key;
    const char* Def;
    const char* Expected;
  } cases[] = {
      {"SYSTEM", "FILE_ZQ7", "", "A.ZQ7"},  // the first matching line
      {"com", "httpdefport", "0", "8080"},  // the line feed is dropped
      {"X", "Y", "", "1"},                  // up to a second "="
      {"SYSTEM", "LABEL", "x=y", "x_y"},    // default cleaned
      {"SYSTEM", "LA=BEL", "d", "d"},       // "=" in a key
      {"", "nokey", "none", "none"},        // lines with an empty key are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Section) + "." + c.Key);
    EXPECT_EQ(SettingsRead(image, c.Section, c.Key, c.Def), c.Expected);
  }
}

TEST(SettingsFile, WritesRewriteTheWholeImage) {
  TBuffer image;
  SettingsWrite(image, "COM", "HTTPDefPort", "8080");
  EXPECT_EQ(Text(image), "COM.HTTPDefPort=8080\r");
  SettingsWrite(image, "SYSTEM", "LABEL", "a=b");
  EXPECT_EQ(SettingsRead(image, "SYSTEM", "LABEL", ""), "a_b");
  Set(image, "system.file_zq7=A.ZQ7\r\r=x\rSYSTEM.FILE_ZQ7=B.ZQ7\rOTHER=1=2\r");
  SettingsWrite(image, "SYSTEM", "FILE_ZQ7", "C.ZQ7");
  // Both lines take the value in their own letter case; empty and keyless lines are dropped, and the text
  // after a second "=" is lost.
  EXPECT_EQ(Text(image), "system.file_zq7=C.ZQ7\rSYSTEM.FILE_ZQ7=C.ZQ7\rOTHER=1\r");
  SettingsDelete(image, "system", "FILE_ZQ7");
  EXPECT_EQ(Text(image), "OTHER=1\r");
  SettingsDelete(image, "NOT", "THERE");
  EXPECT_EQ(Text(image), "OTHER=1\r");
}

TEST(SettingsFile, EnumeratesOneSection) {
  TBuffer image;
  Set(image, "SYSTEM.A=1\rUSER.B=2\rsystem.C=3\r");
  uint32_t pos = 0;
  std::string entry;
  ASSERT_TRUE(SettingsNextKey(image, pos, "SYSTEM", entry, 255));
  EXPECT_EQ(entry, "A=1");
  ASSERT_TRUE(SettingsNextKey(image, pos, "SYSTEM", entry, 255));
  EXPECT_EQ(entry, "C=3");
  EXPECT_FALSE(SettingsNextKey(image, pos, "SYSTEM", entry, 255));
  EXPECT_FALSE(SettingsNextKey(image, pos, "SYSTEM", entry, 255));
  pos = 0;
  ASSERT_TRUE(SettingsNextKey(image, pos, "USER", entry, 6));
  EXPECT_EQ(entry, "B");  // the line is cut to the maximum length first
  pos = 0;
  EXPECT_FALSE(SettingsNextKey(image, pos, "USER", entry, 3));
}

TEST(SettingsFile, LongLinesAreCutAt255) {
  TBuffer image;
  Set(image, "K.V=" + std::string(300, 'v') + "\r");
  EXPECT_EQ(SettingsRead(image, "K", "V", "").size(), 251u);
}
