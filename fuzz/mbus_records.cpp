// The M-Bus answer decoder on any bytes: the frame is cut as the reassembly does, then the header and every
// record of the data are read and decoded, in both forms of the manufacturer-data marker.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fieldbus/mbus/frames.h"
#include "fieldbus/mbus/records.h"

namespace {

void ReadRecords(std::span<const uint8_t> data, bool letters) {
  mbus::TRecordReader reader(data, letters);
  mbus::TRecord record;
  for (;;) {
    const mbus::TStep step = reader.Next(record);
    if (step != mbus::kStepRecord) break;
    const mbus::TValue value = mbus::DecodeValue(record);
    if (!value.IsText) (void)mbus::ValueTrace(record, value.Number);
    (void)mbus::RecordName(record);
    (void)mbus::RecordUnit(record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  mbus::TAnswer answer;
  if (mbus::CutAnswer(bytes, answer).Result == mbus::kCutAnswer && answer.Data.size() >= mbus::kHeaderSize) {
    mbus::THeader header;
    mbus::ReadHeader(answer.Data, header);
    ReadRecords(answer.Data.subspan(mbus::kHeaderSize), false);
  }
  ReadRecords(bytes, false);
  ReadRecords(bytes, true);
  return 0;
}
