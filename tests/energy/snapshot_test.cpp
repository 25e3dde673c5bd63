// The photo recording resource on the manual clock: pictures received as blobs or by HTTP PUT (level 3,
// JPEG only, capped), dated copies on a Trigger rise or while Record is on, MaxCount, Clear, the 2 s pulse,
// two recordings in one second and the pictures served back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "energy/snapshot/snapshot.h"
#include "kernel/buffer.h"
#include "kernel/zod.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "testing/child_ranges.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "web/files/user_files.h"

namespace snapshot_test {

// A small JPEG-framed picture whose middle tells it apart from the others.
std::string Jpeg(char tag, size_t size = 32) {
  // FF D8 opens a JPEG stream and FF D9 closes it. The size counts the whole picture: 4 bytes of
  // head and 2 of tail, so the default 32 leaves 26 tag bytes. It must be at least 6, because the
  // subtraction is unsigned.
  std::string bytes = "\xFF\xD8\xFF\xE0";
  bytes.append(size - 6, tag);
  return bytes + "\xFF\xD9";
}

// The rig owns the node tree; res_ and shot_ only point into it and are never deleted here. A
// failed ASSERT in SetUp keeps the test body from running, so the tests use both pointers without
// checking them.
class SnapShot : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    client_ = std::make_unique<webtest::TWebClient>(&rig_.Root());
    rig_.RunSeconds(4);
    res_ = dynamic_cast<TNodRessSnapShot*>(rig_.AddResource("Cam", nullptr, ClassTNodRessSnapShot));
    ASSERT_NE(res_, nullptr);
    rig_.RunSeconds(0.5);
    shot_ = res_->Receiver();
    ASSERT_NE(shot_, nullptr);
  }
  // The client was built on a pointer to the rig's root, so it goes before the tree does.
  void TearDown() override { client_.reset(); }
  bool Send(const std::string& bytes) {
    return shot_->TakePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Content-Length is taken from the body, so binary pictures pass whole. The line end after Auth
  // is the blank line that closes the headers, which means Auth has to end its own line.
  std::string Put(const std::string& body, int level) {
    const std::string path = GetUrlPath(shot_);
    return client_
        ->Exchange("PUT " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n" + webtest::TWebClient::Auth(level) + "\r\n" + body)
        .Body;
  }
  // Both halves run the clock: the first lets the resource see the rise, the second lets it see
  // the fall, so that the next pulse counts as a new rise. One call costs 0.6 s of the manual
  // clock.
  void Pulse(int32_t id) {
    SetChildBoolean(*res_, id, true);
    rig_.RunSeconds(0.3);
    SetChildBoolean(*res_, id, false);
    rig_.RunSeconds(0.3);
  }
  // A null node, a node of another class and a blob without a buffer all give an empty string, so
  // a missing file shows up as a failed comparison and not as a crash.
  static std::string Content(TNod* file) {
    auto* blob = dynamic_cast<TNodVarBLOB*>(file);
    return blob != nullptr && blob->Buffer() != nullptr ? std::string(blob->Buffer()->View()) : std::string();
  }

  TResourceRig rig_;
  std::unique_ptr<webtest::TWebClient> client_;
  TNodRessSnapShot* res_ = nullptr;
  TNodSnapShot* shot_ = nullptr;
};

TEST(SnapShotNames, NamesAndJpegChecks) {
  const int32_t t = EncodeDateTime(2024, 1, 5, 14, 30, 0);
  EXPECT_EQ(SnapShotName(t), "Shot_20240105143000");
  // The digits are year, month, day, hour, minute and second, so a name resolves to one second and
  // converts back to the same time. 0 is the answer for a text that is not such a name.
  EXPECT_EQ(SnapShotNameTime("Shot_20240105143000"), t);
  EXPECT_EQ(SnapShotNameTime("Shot_2024010514300x"), 0);
  EXPECT_EQ(SnapShotNameTime("Photo"), 0);
  struct TCase {
    std::string Bytes;
    bool Jpeg;
  } cases[] = {
      {Jpeg('a'), true},
      {Jpeg('a') + std::string(4, '\0'), true},
      {"\xFF\xD8\xFF\xD9", true},
      {"GIF89a....", false},
      {"\xFF\xD8\xFF", false},
      {Jpeg('a').substr(0, 20), false},
      {"", false},
  };
  // Zero bytes after the end mark are accepted, and so is a bare start and end of 4 bytes. Three
  // bytes are too few, and the picture cut to 20 of its 32 bytes fails because its end mark is
  // gone.
  for (const TCase& c : cases)
    EXPECT_EQ(IsJpegPicture(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()), c.Jpeg)
        << c.Bytes.size();
}

// The count of pictures kept states the range its field shows, and keeps it.
TEST_F(SnapShot, TheMaxCountStatesTheRangeItIsKeptIn) {
  TChildRange range;
  ASSERT_TRUE(res_->GetChildRange(kSnapShotMaxCount, range));
  EXPECT_EQ(range.Min, 1);
  EXPECT_EQ(range.Max, kSnapShotMaxCountLimit);
  EXPECT_EQ(ChildRangeFaults(*res_), std::vector<std::string>{});
}

TEST_F(SnapShot, TriggerRecordsOncePerRiseAndMaxCountKeepsTheNewest) {
  SetChildLong(*res_, kSnapShotMaxCount, 3);
  for (char tag : {'a', 'b', 'c', 'd'}) {
    ASSERT_TRUE(Send(Jpeg(tag)));
    // The copy is named after the arrival of the picture, not after the trigger, so the name is
    // worked out from ArrivalTime.
    const std::string name = SnapShotName(shot_->ArrivalTime());
    SetChildBoolean(*res_, kSnapShotTrigger, true);
    rig_.RunSeconds(0.3);
    EXPECT_TRUE(res_->RawState()) << tag;  // the 2 s pulse
    rig_.RunSeconds(0.5);                  // held on: no second recording
    SetChildBoolean(*res_, kSnapShotTrigger, false);
    // This brings the clock to 0.3 + 0.5 + 1.5 = 2.3 s after the rise, past the 2 s pulse. It also
    // puts the next picture in another second, hence under another name.
    rig_.RunSeconds(1.5);
    EXPECT_FALSE(res_->RawState()) << tag;
    EXPECT_EQ(Content(shot_->FindChildByName(name)), Jpeg(tag)) << name;
  }
  EXPECT_EQ(res_->Count(), 3);
  EXPECT_EQ(shot_->ShotCount(), 3);
  // ShotBack counts from the newest: with 3 kept out of a, b, c, d, index 0 is d, index 2 is b,
  // and a has been dropped.
  EXPECT_EQ(Content(shot_->ShotBack(0)), Jpeg('d'));
  EXPECT_EQ(Content(shot_->ShotBack(2)), Jpeg('b'));
  // Clear while on deletes them all.
  Pulse(kSnapShotClear);
  EXPECT_EQ(res_->Count(), 0);
  EXPECT_EQ(shot_->ShotCount(), 0);
}

TEST_F(SnapShot, RecordOnRecordsEveryPictureAndTwoInOneSecondStayOnePicture) {
  SetChildBoolean(*res_, kSnapShotRecord, true);
  rig_.RunSeconds(0.2);
  for (char tag : {'a', 'b', 'c'}) {
    ASSERT_TRUE(Send(Jpeg(tag)));
    // More than a second passes between pictures, because names have a resolution of one second
    // and a shorter wait could merge two of them.
    rig_.RunSeconds(1.1);
  }
  EXPECT_EQ(res_->Count(), 3);
  // Within the same second: the file of that second holds the later picture, once.
  ASSERT_TRUE(Send(Jpeg('x')));
  // The clock does not run between the two sends, so both pictures carry the same arrival second.
  // With Record still on, the Trigger pulse adds no further file either: 3 + 1 = 4.
  ASSERT_TRUE(Send(Jpeg('y')));
  Pulse(kSnapShotTrigger);
  EXPECT_EQ(res_->Count(), 4);
  EXPECT_EQ(Content(shot_->ShotBack(0)), Jpeg('y'));
}

TEST_F(SnapShot, OnlyJpegPicturesWithinTheCapAreTakenAndNeverSaved) {
  EXPECT_FALSE(Send("not a picture"));
  // This picture has valid JPEG framing, so its size alone can be the reason for the refusal.
  EXPECT_FALSE(Send(Jpeg('h', kSnapShotMaxBytes + 2)));
  EXPECT_FALSE(shot_->HasPicture());
  EXPECT_TRUE(Send(Jpeg('a')));
  TZODValue v;
  // Raising the flag by hand puts the tree in the state of a save. GetValue must still succeed but
  // hand out no buffer, which keeps the picture out of the saved file. The flag is lowered again
  // before the value is checked.
  shot_->TreeState()->Saving = true;
  ASSERT_TRUE(shot_->GetValue(v));
  shot_->TreeState()->Saving = false;
  EXPECT_EQ(ValueAsBuffer(v), nullptr);
}

TEST_F(SnapShot, APutNeedsLevelThreeAndAJpeg) {
  struct TCase {
    std::string Body;
    int Level;
    const char* Answer;
    bool Taken;
  } cases[] = {
      {Jpeg('p'), 2, "Refused: level 3 needed", false},
      {"<html>", 3, "Refused: not a JPEG picture", false},
      {Jpeg('p'), 3, "OK", true},
  };
  // The cases share one receiver and HasPicture stays true once a picture is taken, so the
  // accepted PUT has to come last.
  for (const TCase& c : cases) {
    EXPECT_EQ(Put(c.Body, c.Level), c.Answer) << c.Level;
    EXPECT_EQ(shot_->HasPicture(), c.Taken) << c.Level;
  }
  // Served back as the last picture, and as the newest recorded one once recorded.
  const std::string url = GetUrlPath(shot_);
  EXPECT_EQ(client_->Get(url + "-3", 1).Body, Jpeg('p'));
  // Nothing has been recorded yet, so the address of the newest recorded picture answers with an
  // empty body although a last picture exists.
  EXPECT_EQ(client_->Get(url + "-4?ID=0", 1).Body, "");
  Pulse(kSnapShotTrigger);
  webtest::TAnswer recorded = client_->Get(url + "-4?ID=0", 1);
  EXPECT_EQ(recorded.Body, Jpeg('p'));
  EXPECT_NE(recorded.Field("Content-Type").find("image/jpeg"), std::string::npos);
  const std::string list = client_->Get(url + "-2", 1).Body;
  EXPECT_NE(list.find(SnapShotName(shot_->ArrivalTime())), std::string::npos);
}

TEST_F(SnapShot, ARestartKeepsTheRecordedPicturesButNotTheLastOne) {
  for (char tag : {'a', 'b', 'c'}) {
    ASSERT_TRUE(Send(Jpeg(tag)));
    Pulse(kSnapShotTrigger);
    // With the 0.6 s of the pulse, each picture gets 1.6 s and so a name of its own.
    rig_.RunSeconds(1);
  }
  SetChildLong(*res_, kSnapShotMaxCount, 2);
  EXPECT_EQ(res_->Count(), 3);  // a lower MaxCount waits for the next recording or start
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  // The resource is looked up again by its path in the reloaded tree; res_ and shot_ date from
  // before the reload and are not used after it.
  auto* cam = dynamic_cast<TNodRessSnapShot*>(FindByPath(&rig_.Root(), rig_.Registry().GetPath() + ".Cam"));
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(cam->Receiver(), nullptr);
  EXPECT_FALSE(cam->Receiver()->HasPicture());
  // The start applied the lowered MaxCount: of a, b, c the oldest is gone.
  EXPECT_EQ(cam->Count(), 2);
  EXPECT_EQ(Content(cam->Receiver()->ShotBack(0)), Jpeg('c'));
  EXPECT_EQ(Content(cam->Receiver()->ShotBack(1)), Jpeg('b'));
}

}  // namespace snapshot_test
