// The protocol registry: protocol number (0..47) -> messagerie class. Only protocols that are built are
// registered (each protocol's unit registers its class with a `TProtocolRegistration`); any other number
// answers the base class `TMessagerie`, which `CreateMessagerieFor` treats as "no protocol", so the circuit
// answers 8 "Error Param" to the connection.
#pragma once

#include <cstdint>
#include <string>

#include "net/core/messagerie.h"
#include "net/core/protocols.h"

// The messagerie class of a protocol number (the base class for numbers without protocol).
const TMessagerieClass& ProtocolClassOf(int number);
// The protocol's display name (at most 31 characters); "..." for numbers without protocol.
std::string ProtocolName(int number);
// True when the number has a registered protocol.
bool ProtocolExists(int number);
// A new messagerie of the record's protocol on the circuit; nil without circuit or protocol.
TMessagerie* CreateMessagerieFor(const TConnectionRecord& record, TCv* cv);

// Registers a protocol class under the number its GetInfo answers. Refused (false) for number 0, numbers
// above 47, a number that is already taken or a class without constructor.
bool RegisterProtocol(const TMessagerieClass& cls);
// Removes the registration of a number (only when it is this class's).
void UnregisterProtocol(const TMessagerieClass& cls);
// How many times the registrations changed (a registration or a removal): what is formed from the
// registered classes holds while it stays the same.
uint64_t ProtocolRegistrationChanges();

// Registers a protocol for the life of the object: a protocol's unit keeps one at namespace scope.
class TProtocolRegistration {
 public:
  explicit TProtocolRegistration(const TMessagerieClass& cls);
  ~TProtocolRegistration();
  TProtocolRegistration(const TProtocolRegistration&) = delete;
  TProtocolRegistration& operator=(const TProtocolRegistration&) = delete;
  bool Registered() const { return registered_; }

 private:
  const TMessagerieClass& cls_;
  bool registered_;
};
