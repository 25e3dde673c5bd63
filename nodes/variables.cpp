/*
 * Moves typed values between plain fields and value records for the variable node classes. Reading
 * wraps the field in a record; writing hands the record and the field to a store helper, which
 * converts, compares, stores and notifies. The scalar and text classes differ only in the field
 * and the helper they use. Blobs hold an owned buffer instead, made on demand and dropped at the
 * free stage, and the text and JSON blobs pass their web page to a hook when one is installed.
 */
#include "nodes/variables.h"

#include "kernel/fields.h"
#include "nodes/page_hooks.h"
#include "nodes/properties.h"
#include "nodes/values.h"

constexpr uint32_t kIconJson = 4688;
constexpr uint32_t kIconDate = 43356;

// The Boolean, number, date and text variables keep their value alone (a blob's buffer is written into by
// others).
ORVO_NOD_CLASS_DEFINE(TNodVar, TNodMajor, NodInfoDefault(kKindNil, 0));
ORVO_NOD_CLASS_DEFINE(TNodVarBoolean, TNodVar, NodInfoOwnValue(NodInfo(kKindBoolean, 33, kIconBool, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarSmall, TNodVar, NodInfoOwnValue(NodInfo(kKindSmall, 34, kIconNumber, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarShort, TNodVar, NodInfoOwnValue(NodInfo(kKindShort, 35, kIconNumber, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarLong, TNodVar, NodInfoOwnValue(NodInfo(kKindLong, 36, kIconNumber, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarSingle, TNodVar, NodInfoOwnValue(NodInfo(kKindSingle, 37, kIconNumber, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarDouble, TNodVar, NodInfoOwnValue(NodInfo(kKindDouble, 38, kIconNumber, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarString, TNodVar, NodInfoOwnValue(NodInfo(kKindString, 39, kIconText, 0)));
// The parent named here is TNodVar although the C++ base is TNodVarStrN: the template has no class
// record of its own.
ORVO_NOD_CLASS_DEFINE(TNodVarStr31, TNodVar, NodInfoOwnValue(NodInfo(kKindString, 45, kIconText, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarStr63, TNodVar, NodInfoOwnValue(NodInfo(kKindString, 46, kIconText, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarStr127, TNodVar, NodInfoOwnValue(NodInfo(kKindString, 47, kIconText, 0)));
ORVO_NOD_CLASS_DEFINE(TNodVarBLOB, TNodVar, NodInfo(kKindBlob, 40, kIconBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodVarBLOBText, TNodVarBLOB, NodInfo(kKindBlob, 72, kIconBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodVarBlobJson, TNodVarBLOBText, NodInfo(kKindBlob, 902, kIconJson, 0));
ORVO_NOD_CLASS_DEFINE(TNodVarDate, TNodVarLong,
                      NodInfoOwnValue(NodInfo(kKindLong, 548, kIconDate, kTextVarDate)));

void TNodVarDate::AnswerActorCall(TActorCall& call) {
  NodPageHooks.DateActorAnswer(*this, call);
}

std::string TNodVar::GetLabel() const {
  // The parent's label comes first, so a long one pushes out the name: a parent label of 60
  // characters and the name "Speed" make 66, and the cut to 63 leaves only "Sp" of the name.
  std::string label = Parent() != nullptr ? Parent()->GetLabel() + "." + GetName() : GetName();
  return CutText(label, 63);
}

bool TNodVarBoolean::GetValue(TZODValue& value) {
  ValueFromBool(value, value_);
  return true;
}
bool TNodVarBoolean::SetValue(const TZODValue& value) {
  // With nullptr as target the variable itself is notified. The helper's answer is dropped because
  // false can mean an equal value or a node that is not running, and neither makes the write a
  // failure.
  StoreBoolean(*this, nullptr, value, value_);
  return true;
}

bool TNodVarSmall::GetValue(TZODValue& value) {
  ValueFromSmall(value, value_);
  return true;
}
bool TNodVarSmall::SetValue(const TZODValue& value) {
  StoreSmall(*this, nullptr, value, value_);
  return true;
}

bool TNodVarShort::GetValue(TZODValue& value) {
  ValueFromShort(value, value_);
  return true;
}
bool TNodVarShort::SetValue(const TZODValue& value) {
  StoreShort(*this, nullptr, value, value_);
  return true;
}

bool TNodVarLong::GetValue(TZODValue& value) {
  ValueFromLong(value, value_);
  return true;
}
bool TNodVarLong::SetValue(const TZODValue& value) {
  // Dates come through here too: TNodVarDate inherits this pair and its seconds are stored as a
  // plain Long.
  StoreLong(*this, nullptr, value, value_);
  return true;
}

bool TNodVarSingle::GetValue(TZODValue& value) {
  ValueFromSingle(value, value_);
  return true;
}
bool TNodVarSingle::SetValue(const TZODValue& value) {
  StoreSingle(*this, nullptr, value, value_);
  return true;
}

bool TNodVarDouble::GetValue(TZODValue& value) {
  ValueFromDouble(value, value_);
  return true;
}
bool TNodVarDouble::SetValue(const TZODValue& value) {
  StoreDouble(*this, nullptr, value, value_);
  return true;
}

bool TNodVarString::GetValue(TZODValue& value) {
  ValueFromStr(value, value_.View());
  return true;
}
bool TNodVarString::SetValue(const TZODValue& value) {
  // The whole text is compared before it is cut, so a text of 300 characters differs from the 255
  // kept and is announced at every write. MaxLength() is virtual: a derived class can lower the
  // limit.
  StoreString(*this, nullptr, value, value_, MaxLength());
  return true;
}

template <size_t N>
bool TNodVarStrN<N>::GetValue(TZODValue& value) {
  ValueFromStr(value, value_.View());
  return true;
}
template <size_t N>
bool TNodVarStrN<N>::SetValue(const TZODValue& value) {
  // Here the cut comes before the comparison: with N = 31, writing the same 40 characters twice
  // announces only the first write.
  StoreTruncated(*this, nullptr, value, value_, N);
  return true;
}
// The template's bodies live in this source file, so each length in use must be instantiated here;
// another length would compile elsewhere but fail to link.
template class TNodVarStrN<31>;
template class TNodVarStrN<63>;
template class TNodVarStrN<127>;

void TNodVarBLOB::HandleStage(uint8_t stage) {
  TNodVar::HandleStage(stage);
  // The base class handles the stage while the buffer still exists. Afterwards GetSize() reads 0,
  // and pointers taken from Buffer() are no longer valid.
  if (stage == kNodStageFree) buffer_.reset();
}
TBuffer* TNodVarBLOB::Buffer() const {
  // The field is mutable so that a const caller can trigger the creation; the node keeps ownership
  // of what is returned.
  if (!buffer_) buffer_ = std::make_unique<TBuffer>(0, 0);
  return buffer_.get();
}
bool TNodVarBLOB::GetValue(TZODValue& value) {
  ValueFromBlob(value, Buffer());
  return true;
}
bool TNodVarBLOB::SetValue(const TZODValue& value) {
  // Passes the owning pointer, not Buffer(), so a first write does not make an empty buffer
  // beforehand.
  StoreBlobValue(*this, buffer_, value);
  return true;
}
uint32_t TNodVarBLOB::GetValueSize() {
  // Asking for the size makes no buffer; a blob without one answers 0.
  return GetSize();
}

bool TNodVarBLOB::AppendBuffer(const TBuffer* other) {
  if (other == nullptr || other->Size() == 0) return false;
  // A failed append answers false and announces nothing. The result of Changed() is ignored, so
  // true means appended even when the node is not running.
  if (!Buffer()->AppendBuffer(other)) return false;
  Changed();
  return true;
}

void TNodVarBLOBText::WritePage() {
  if (NodPageHooks.BlobTextPage) {
    NodPageHooks.BlobTextPage(*this, false, false);
  } else {
    TNodVarBLOB::WritePage();
  }
}

void TNodVarBlobJson::HandleStage(uint8_t stage) {
  TNodVarBLOBText::HandleStage(stage);
  if (stage == kNodStageCreate) {
    TNod* gz = DeclareNamedChild(kBlobJsonGzipped, ClassTNodVarBoolean, 183, "Gzipped");
    if (gz != nullptr) {
      TZODValue v;
      ValueFromBool(v, false);
      // A fresh Boolean already holds false, so this write stores nothing new and notifies nobody.
      gz->SetValue(v);
    }
  }
}

bool TNodVarBlobJson::Gzipped() const {
  TNod* gz = ChildById(kBlobJsonGzipped);
  TZODValue v;
  return gz != nullptr && gz->GetValue(v) && ValueAsBool(v);
}

void TNodVarBlobJson::WritePage() {
  if (NodPageHooks.BlobTextPage) {
    NodPageHooks.BlobTextPage(*this, true, Gzipped());
  } else {
    // Goes straight to the plain blob's page, since the text blob's version would only test the
    // same hook again.
    TNodVarBLOB::WritePage();
  }
}
