#include "net/core/registry.h"

#include <array>

#include "kernel/fault.h"

namespace {

// Built on first use, so protocol units may register from their static initialisation in any order.
std::array<const TMessagerieClass*, kProtocolCount>& Table() {
  static std::array<const TMessagerieClass*, kProtocolCount> table{};
  return table;
}

uint64_t Changes = 0;

}  // namespace

uint64_t ProtocolRegistrationChanges() {
  return Changes;
}

const TMessagerieClass& ProtocolClassOf(int number) {
  if (number > 0 && number < kProtocolCount && Table()[number] != nullptr) return *Table()[number];
  return TMessagerie::BaseClass();
}

std::string ProtocolName(int number) {
  return ProtocolClassOf(number).Info().Name;
}

bool ProtocolExists(int number) {
  return ProtocolClassOf(number).Create != nullptr;
}

TMessagerie* CreateMessagerieFor(const TConnectionRecord& record, TCv* cv) {
  if (cv == nullptr) return nullptr;
  return TMessagerie::Create(ProtocolClassOf(record.Protocol()), record, cv);
}

bool RegisterProtocol(const TMessagerieClass& cls) {
  if (cls.Create == nullptr) return false;
  int number = cls.Info().Number;
  if (number <= 0 || number >= kProtocolCount || Table()[number] != nullptr) return false;
  Table()[number] = &cls;
  ++Changes;
  return true;
}

void UnregisterProtocol(const TMessagerieClass& cls) {
  int number = cls.Info().Number;
  if (number > 0 && number < kProtocolCount && Table()[number] == &cls) {
    Table()[number] = nullptr;
    ++Changes;
  }
}

TProtocolRegistration::TProtocolRegistration(const TMessagerieClass& cls)
    : cls_(cls), registered_(RegisterProtocol(cls)) {
  // Two protocols under one number is a build fault, not something to find out at run time.
  if (!registered_) throw EKernelFault("protocol " + cls.Info().Name + " cannot be registered");
}

TProtocolRegistration::~TProtocolRegistration() {
  if (registered_) UnregisterProtocol(cls_);
}
