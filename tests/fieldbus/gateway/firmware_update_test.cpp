// The gateway's firmware update through its poll cycle: a firmware turn after each complete round, blocks of
// whole lines in command 31 of at most 202 bytes before their last line, the answers 1..4, four sendings of
// an unanswered block, the statuses with their state texts, cancelling (the last 17 bytes), and the files it
// refuses before sending anything (another kind's, the same version, missing, a path out of the flash disk).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/gateway/firmware_update.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/module_texts.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"
#include "testing/hard.h"
#include "tests/fieldbus/gateway/gateway_rig.h"

namespace firmware_update_test {

// The firmware lines of an update file: n lines of 43 characters.
std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += ":10" + std::string(38, static_cast<char>('A' + i % 26)) + "\r\n";
  return text;
}

class FirmwareUpdate : public gateway_rig::GatewayRig {
 protected:
  void SetUp() override {
    hard_ = static_cast<TMemHard*>(THard::Create<TMemHard>());
    GatewayRig::SetUp();
    // The configuration poll of the gateway's start goes first.
    ASSERT_EQ(Poll().substr(0, 2), "10");
  }
  void TearDown() override {
    if (hard_ != nullptr) hard_->Destroy();
  }
  void File(const std::string& name, const std::string& text) {
    hard_->Files[name] = std::vector<uint8_t>(text.begin(), text.end());
  }
  void Start(const std::string& name) {
    SetChildText(*gw_, kKeda507FileUpd, name);
    gw_->Firmware().Toggle();
  }
  // Polls until a firmware block (command 31) goes out; empty when none within the turns given.
  std::vector<uint8_t> NextBlock(int turns = 6) {
    for (int i = 0; i < turns; ++i) {
      const std::vector<uint8_t> body = PollBytes();
      if (!body.empty() && body[0] == 31) return body;
    }
    return {};
  }
  void Answer(uint8_t answer) { Reply({answer}, 0x5F); }
  // Turns without an answer until the update is idle again.
  void RunToIdle() {
    for (int i = 0; i < 20 && gw_->Firmware().State() != kFwStateIdle; ++i) PollBytes();
  }
  // The state text of the gateway in service (its own cycle stays off: the rig does not run meanwhile).
  std::string StateText() {
    SetAsBoolean(*gw_, true);
    const std::string text = gw_->GetStateText();
    SetAsBoolean(*gw_, false);
    return text;
  }

  TMemHard* hard_ = nullptr;
};

TEST_F(FirmwareUpdate, BlocksOfWholeLinesThenAnswerOneAtTheEndIsDone) {
  // Kind 52 is a 507 (type code 8) with firmware version 0x10.
  const std::string text = ":KEDA507.HEX|FE\r\n" + Lines(10);
  File("gw.QV31APP", text);
  Start("gw.QV31APP");
  std::string sent;
  for (int block = 0; block < 5; ++block) {
    SCOPED_TRACE(block);
    const std::vector<uint8_t> body = NextBlock();
    ASSERT_FALSE(body.empty()) << "block " << block;
    // The payload after command, length and ZID: whole lines, each ended by one line feed.
    const std::string payload(body.begin() + 1, body.end());
    ASSERT_EQ(payload.back(), '\n');
    EXPECT_LE(6 + payload.size(), 255u);
    const size_t last = payload.rfind('\n', payload.size() - 2);
    const size_t before_last = last == std::string::npos ? 0 : last + 1;
    EXPECT_LE(6 + before_last, kFwBlockLimit) << "lines are appended while the body is at most 202 long";
    if (block == 0) {
      EXPECT_GT(6 + payload.size(), kFwBlockLimit) << "a block that is not the last passes 202";
    }
    sent += payload;
    EXPECT_EQ(gw_->Firmware().Status(), kFwStatusRunning);
    EXPECT_NE(StateText().find("(" + GetText(kTextKedaDownloading) + "... "), std::string::npos)
        << StateText();
    Answer(kFwAnswerAccepted);
    if (gw_->Firmware().State() == kFwStateFinish) break;
  }
  EXPECT_EQ(sent, Lines(10)) << "the lines as they stand, the first one left out";
  EXPECT_EQ(gw_->Firmware().Status(), kFwStatusDone);
  RunToIdle();
  EXPECT_FALSE(gw_->Firmware().Requested());
  EXPECT_NE(StateText().find("(" + GetText(kTextKedaDownloadOk) + ")"), std::string::npos) << StateText();
  // Out of service the state text has no status; a page render clears it.
  EXPECT_EQ(gw_->GetStateText().find('('), std::string::npos) << gw_->GetStateText();
  THTMLBuffer page;
  page.UserLevel = 3;
  gw_->WritePageBody(page, kRessServiceState);
  EXPECT_EQ(gw_->Firmware().Status(), kFwStatusNone);
}

TEST_F(FirmwareUpdate, FilesRefusedBeforeAnythingIsSent) {
  File("other.QV31APP", ":KEDA517.HEX|22\r\n" + Lines(3));
  File("same.QV31APP",
       ":KEDA507.HEX|" + ByteToHex(gw_->Descriptor()[halvobus::kDescVersion]) + "\r\n" + Lines(3));
  File("empty.QV31APP", "");
  // Files a disk that took any name would hold: the names never reach it.
  File("../x", ":KEDA507.HEX|FE\r\n" + Lines(3));
  File("sub/x", ":KEDA507.HEX|FE\r\n" + Lines(3));
  const struct {
    const char* Name;
    uint8_t Status;
    uint32_t Text;
  } cases[] = {
      {"other.QV31APP", kFwStatusFormat, kTextKedaUpdateFailure5 + 4},
      {"same.QV31APP", kFwStatusUpToDate, kTextKedaUpToDate507},
      {"missing.QV31APP", kFwStatusFileAccess, kTextKedaUpdateFailure5 + 3},
      {"empty.QV31APP", kFwStatusFileAccess, kTextKedaUpdateFailure5 + 3},
      {"../x", kFwStatusFileAccess, kTextKedaUpdateFailure5 + 3},
      {"sub/x", kFwStatusFileAccess, kTextKedaUpdateFailure5 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Name);
    EXPECT_TRUE(NextBlock(8).empty()) << "nothing sent";
    EXPECT_EQ(gw_->Firmware().Status(), c.Status);
    EXPECT_EQ(gw_->Firmware().State(), kFwStateIdle);
    EXPECT_FALSE(gw_->Firmware().Requested());
    EXPECT_NE(StateText().find(GetText(c.Text)), std::string::npos) << StateText();
  }
  EXPECT_NE(StateText().find(GetText(kTextKedaError) + ": "), std::string::npos);
}

TEST_F(FirmwareUpdate, FourSilentSendingsAreACommunicationFailure) {
  File("gw.QV31APP", ":KEDA507.HEX|FE\r\n" + Lines(3));
  Start("gw.QV31APP");
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 6; ++i) {
    std::vector<uint8_t> body = NextBlock();
    if (body.empty()) break;
    blocks.push_back(body);
  }
  ASSERT_EQ(blocks.size(), 4u);
  for (const auto& b : blocks) EXPECT_EQ(b, blocks[0]) << "the same block each time";
  RunToIdle();
  EXPECT_EQ(gw_->Firmware().Status(), kFwStatusCommunication);
  EXPECT_NE(StateText().find(GetText(kTextKedaError) + ": " + GetText(kTextKedaUpdateFailure5)),
            std::string::npos)
      << StateText();
}

TEST_F(FirmwareUpdate, AnswersRefusedFlashAndChecksum) {
  File("gw.QV31APP", ":KEDA507.HEX|FE\r\n" + Lines(20));
  const struct {
    uint8_t Answer;
    uint8_t Status;
  } cases[] = {{kFwAnswerFlashWrite, kFwStatusFlashWrite}, {kFwAnswerChecksum, kFwStatusChecksum}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    Start("gw.QV31APP");
    const std::vector<uint8_t> first = NextBlock();
    ASSERT_FALSE(first.empty());
    // Refused: the same block again; a stray answer value changes nothing.
    Answer(kFwAnswerRefused);
    Answer(9);
    EXPECT_EQ(NextBlock(), first);
    Answer(c.Answer);
    RunToIdle();
    EXPECT_EQ(gw_->Firmware().Status(), c.Status);
  }
  // An answer while no update runs changes nothing.
  Answer(kFwAnswerFlashWrite);
  EXPECT_EQ(gw_->Firmware().Status(), kFwStatusChecksum);
  EXPECT_EQ(gw_->Firmware().State(), kFwStateIdle);
}

TEST_F(FirmwareUpdate, CancellingSendsTheLast17BytesThenAnswerOneIsDone) {
  const std::string text = ":KEDA507.HEX|FE\r\n" + Lines(40);
  File("gw.QV31APP", text);
  const struct {
    uint8_t Answer;
    uint8_t Status;
  } cases[] = {{kFwAnswerAccepted, kFwStatusDone},
               {kFwAnswerChecksum, kFwStatusInterrupted},
               {kFwAnswerFlashWrite, kFwStatusFlashWrite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Answer));
    Start("gw.QV31APP");
    ASSERT_FALSE(NextBlock().empty());
    Answer(kFwAnswerAccepted);
    gw_->Firmware().Toggle();  // Cancel
    const std::vector<uint8_t> tail = NextBlock();
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(gw_->Firmware().Status(), kFwStatusInterrupted);
    EXPECT_NE(StateText().find(GetText(kTextKedaDownloadInterrupted)), std::string::npos) << StateText();
    EXPECT_EQ(std::string(tail.begin() + 1, tail.end()), text.substr(text.size() - 17));
    Answer(c.Answer);
    RunToIdle();
    EXPECT_EQ(gw_->Firmware().Status(), c.Status);
  }
}

TEST(FirmwareFileNames, OnlyFlatNames) {
  const struct {
    const char* Name;
    bool Flat;
  } cases[] = {{"gw.QV31APP", true}, {"", false},   {"../x", false}, {"a/b", false},
               {"a\\b", false},      {"..", false}, {"x..y", false}};
  for (const auto& c : cases) EXPECT_EQ(IsFlatFileName(c.Name), c.Flat) << c.Name;
}

}  // namespace firmware_update_test
