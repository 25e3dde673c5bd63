// The tele-information frame cutter on any bytes, received in two pieces: every frame cut (a reception may
// hold several) is then read group by group in both modes, and checked as a PME-PMI frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fieldbus/meters/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t half = size / 2;
  std::string buffer;
  size_t search = 0;
  for (std::string_view piece : {bytes.substr(0, half), bytes.substr(half), bytes.substr(0, 0)}) {
    for (bool complete = meters::ExtractTicFrame(piece, buffer, search); complete;
         complete = meters::NextTicFrame(buffer, search)) {
      const std::string frame = meters::CutTicFrame(buffer);
      if (frame.size() < 2 || frame.front() != meters::kStx || frame.back() != meters::kEtx) __builtin_trap();
      if (buffer.size() > meters::kTicBufferMax + size) __builtin_trap();
      for (bool standard : {false, true}) {
        std::string_view rest = std::string_view(frame).substr(1, frame.size() - 2);
        meters::TTicGroup group;
        while (meters::NextTicGroup(rest, group, standard)) {
          std::string_view label, data_field;
          meters::SplitTicField(group.Body, standard ? meters::kHt : meters::kSp, label, data_field);
          (void)meters::TicFields(data_field, meters::CountTicFields(data_field) / 2, 3);
        }
      }
      (void)meters::CheckPmePmiFrame(std::string_view(frame).substr(1, frame.size() - 2));
    }
  }
  return 0;
}
