// The script driver resource's side of the protocol, on the headless resource rig: what its receive buffer
// takes (room, screening), the sizes it clamps and the buffers it makes again, and the end of its buffers
// when it stops. The e-mail resource's pins and properties.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/buffer.h"
#include "kernel/version.h"
#include "net/script_driver/script_driver_resources.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

std::unique_ptr<TBuffer> DriverBytes(std::string_view s) {
  return TBuffer::CreateFromBytes(s.data(), static_cast<uint32_t>(s.size()));
}

TEST(ScriptDriverResource, ReceiveBufferTakesWhatFitsAndScreensText) {
  TResourceRig rig;
  auto* r = static_cast<TNodRessScriptDriver*>(rig.AddResource("R", nullptr, ClassTNodRessScriptDriver));
  ASSERT_NE(r->ReceiveBuffer(), nullptr);
  EXPECT_GE(r->ReceiveBuffer()->Capacity(), 1000u);
  EXPECT_GE(r->TransmitBuffer()->Capacity(), 200u);
  for (const char* name : {"Connexion", "RxSize", "TxSize", "RxStrip", "Script"})
    EXPECT_NE(r->FindChildByName(name), nullptr) << name;

  // Sizes are clamped; a change makes the buffers again with the new size.
  struct Case {
    int32_t Asked, Kept;
  } sizes[] = {{50, 100}, {100, 100}, {4096, 4096}, {20000000, 16777216}, {-1, 100}};
  for (const auto& c : sizes) {
    SetChildLong(*r, TNodRessScriptDriver::kTxSize, c.Asked);
    EXPECT_EQ(GetChildLong(*r, TNodRessScriptDriver::kTxSize), c.Kept) << c.Asked;
    EXPECT_GE(r->TransmitBuffer()->Capacity(), static_cast<uint32_t>(c.Kept)) << c.Asked;
    EXPECT_LT(r->TransmitBuffer()->Capacity(), static_cast<uint32_t>(c.Kept) + 64) << c.Asked;
  }
  SetChildLong(*r, TNodRessScriptDriver::kRxSize, 100);

  // 125 bytes for a buffer of 100: 100 taken, 25 stay with the protocol.
  auto in = DriverBytes(std::string(100, 'a') + std::string(25, 'b'));
  EXPECT_EQ(r->TakeReceived(*in), kResultOk);
  EXPECT_EQ(r->ReceiveBuffer()->Size(), 100u);
  EXPECT_EQ(in->View(), std::string(25, 'b'));
  r->ReceiveBuffer()->Reset();

  // Screening 1 keeps text, TAB and CR: A NUL B LF C CR gives A B C CR, and all six bytes leave.
  SetChildSmall(*r, TNodRessScriptDriver::kRxStrip, 1);
  EXPECT_EQ(GetChildSmall(*r, TNodRessScriptDriver::kRxStrip), 1);
  auto screened = DriverBytes(std::string("A\0B\nC\r\t\x1b", 8));
  EXPECT_EQ(r->TakeReceived(*screened), kResultOk);
  EXPECT_EQ(r->ReceiveBuffer()->View(), "ABC\r\t");
  EXPECT_EQ(screened->Size(), 0u);
  SetChildSmall(*r, TNodRessScriptDriver::kRxStrip, 7);
  EXPECT_EQ(GetChildSmall(*r, TNodRessScriptDriver::kRxStrip), 1);
  SetChildSmall(*r, TNodRessScriptDriver::kRxStrip, 0);
  auto raw = DriverBytes(std::string("A\0B\n", 4));
  r->TakeReceived(*raw);
  EXPECT_EQ(r->ReceiveBuffer()->View(), std::string("A\0B\n", 4));

  // Nothing received, nothing done; the transmit buffer is handed out while no end was asked.
  TBuffer none(8, 8);
  EXPECT_EQ(r->TakeReceived(none), kResultOk);
  TBuffer* out = nullptr;
  EXPECT_TRUE(r->GetTransmit(out));
  EXPECT_EQ(out, r->TransmitBuffer());

  // Stopped: no buffers; the protocol hears 11 and keeps its bytes.
  r->RunStage(kNodStageStop);
  EXPECT_EQ(r->ReceiveBuffer(), nullptr);
  auto later = DriverBytes("xyz");
  EXPECT_EQ(r->TakeReceived(*later), kResultErrorMemory);
  EXPECT_EQ(later->View(), "xyz");
  EXPECT_TRUE(r->GetTransmit(out));
  EXPECT_EQ(out, nullptr);
}

TEST(ScriptDriverResource, EmailResourceHasItsPinsAndWaitsForAConnection) {
  TResourceRig rig;
  auto* r = static_cast<TNodRessScriptPOP3*>(rig.AddResource("M", nullptr, ClassTNodRessScriptPOP3));
  for (const char* name : {"Login", "PSW", "Filter", "Tempo", "RxInfo", "Ack", "Manual", "RxReady", "RxAdd",
                           "Subject", "RxDate", "RxCount", "Connexion"})
    EXPECT_NE(r->FindChildByName(name), nullptr) << name;
  EXPECT_EQ(GetChildLong(*r, TNodRessScriptPOP3::kTempo), 60);
  // Outputs written from outside: blanks around texts removed, the count clamped.
  SetChildText(*r, TNodRessScriptPOP3::kRxAdd, "  a@b.test ");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptPOP3::kRxAdd), "a@b.test");
  SetChildLong(*r, TNodRessScriptPOP3::kRxCount, -5);
  EXPECT_EQ(GetChildLong(*r, TNodRessScriptPOP3::kRxCount), 0);
  // The mailbox password: kept, saved and loaded again, but read back by nobody else; a blank keeps it.
  SetChildText(*r, TNodRessScriptPOP3::kPSW, "box-pw");
  SetChildText(*r, TNodRessScriptPOP3::kPSW, "");
  EXPECT_EQ(GetChildText(*r, TNodRessScriptPOP3::kPSW), "");
  auto password = [&] {
    auto* pin = dynamic_cast<TNodPropIOInString*>(
        rig.Registry().FindChildByName("M")->ChildById(TNodRessScriptPOP3::kPSW));
    return pin != nullptr ? pin->GetValue() : std::string("<none>");
  };
  EXPECT_EQ(password(), "box-pw");
  TZOD stream(4096, 4096);
  rig.Root().Saving = true;  // as the application file is written
  ASSERT_TRUE(rig.Save(stream));
  rig.Root().Saving = false;
  ASSERT_TRUE(rig.Reload(stream));
  EXPECT_EQ(password(), "box-pw");
  r = static_cast<TNodRessScriptPOP3*>(rig.Registry().FindChildByName("M"));
  ASSERT_NE(r, nullptr);
  // Without a connection the polls start nothing and no session step is taken.
  SetChildLong(*r, TNodRessScriptPOP3::kTempo, 1);
  rig.RunSeconds(70);
  EXPECT_EQ(r->Client().Step(), TPop3Client::kStepDone);
  EXPECT_FALSE(r->MessageWaiting());
  EXPECT_FALSE(GetChildBoolean(*r, TNodRessScriptPOP3::kRxReady));
}

}  // namespace
