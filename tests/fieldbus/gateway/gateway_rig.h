// A bus gateway in the resource rig for the tests of its slot modules: the gateway site (its own cycle
// off, the test builds the polls), a module made in slot 1 by an identification reply, and the entries of
// slot 1 read and written as hexadecimal text.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/slot_module.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace gateway_rig {

inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) text += (text.empty() ? "" : " ") + ByteToHex(b);
  return text;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<uint8_t>(DecodeHexDigit(hex[i], kHexAnyCase) * 16 +
                                       DecodeHexDigit(hex[i + 1], kHexAnyCase)));
  return out;
}

class GatewayRig : public ::testing::Test {
 protected:
  static constexpr uint32_t kZid = 0x00520001;
  void SetUp() override {
    rig_.RunSeconds(4);
    folder_ = static_cast<TNodRessHalvoBusFolder*>(rig_.Add(ClassTNodRessHalvoBusFolder, "BUS"));
    gw_ = dynamic_cast<TNodRessKEDA507*>(folder_->AddOrUpdateSite(halvobus::DescriptorFromKind(52, kZid)));
    ASSERT_NE(gw_, nullptr);
    SetAsBoolean(*gw_, false);
  }
  // The next poll's body from the command byte on, without its length and ZID.
  std::vector<uint8_t> PollBytes() {
    halvobus::TBusBytes request;
    gw_->StartRequest(request, halvobus::kCmdPoll);
    gw_->BuildPoll(request);
    if (request.Empty()) return {};
    std::vector<uint8_t> shown = {request.Bytes[0]};
    shown.insert(shown.end(), request.Bytes.begin() + 6, request.Bytes.begin() + request.Size);
    return shown;
  }
  std::string Poll() { return Hex(PollBytes()); }
  // A reply frame of the command with the payload, read as the site reads it.
  void Reply(const std::vector<uint8_t>& payload, uint8_t command = 0x50) {
    std::vector<uint8_t> frame = {command, static_cast<uint8_t>(payload.size() + 4), 0x00, 0x52, 0x00, 0x01};
    frame.insert(frame.end(), payload.begin(), payload.end());
    size_t position = 6;
    gw_->ParseReply(frame, frame.size(), position);
  }
  // The module of the type in slot 1, made by the identification reply to the first configuration poll,
  // with the normal poll after it done.
  TNodRessKEDA* Module(uint8_t type, uint16_t version = 0x0100) {
    EXPECT_EQ(Poll().substr(0, 2), "10");
    Reply({1, 9, 1, type, static_cast<uint8_t>(version & 0xFF), static_cast<uint8_t>(version >> 8), 1, 2, 3,
           4});
    rig_.RunMs(200);
    Poll();
    return gw_->SlotModule(1);
  }
  // The entry slot 1 sends in the next poll (after the gateway's own entry), as hex.
  std::string Request() {
    const std::string poll = Poll();
    const std::string own = "10 00 03 08 06 01 ";
    return poll.rfind(own, 0) == 0 ? poll.substr(own.size()) : (poll == "10 00 03 08 06" ? "" : poll);
  }
  // A data reply of slot 1: length, flags 0, the type, then the bytes; whether the module took it.
  bool DataReply(uint8_t type, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> entry = {1, static_cast<uint8_t>(bytes.size() + 3), 0, type};
    entry.insert(entry.end(), bytes.begin(), bytes.end());
    const uint32_t refused = gw_->Refusals().Refused;
    Reply(entry);
    return gw_->Refusals().Refused == refused;
  }

  TResourceRig rig_;
  TNodRessHalvoBusFolder* folder_ = nullptr;
  TNodRessKEDA507* gw_ = nullptr;
};

}  // namespace gateway_rig
