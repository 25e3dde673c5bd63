/*
 * Runs a Modbus site in both roles: as master it builds requests and applies their replies, as
 * slave it answers requests from its own variables. Both roles work on the one exchange_ record,
 * so a request must be finished before the next one is prepared. As master, PrepareRequest picks a
 * pending write or else a range to read, and ApplyReply later finds the same range again by its
 * path. As slave, ServeRequest turns the request in the record into its reply in place. Variables
 * are children of address ranges, and their place within the range gives their address;
 * ConfigureKind creates and removes them to match the range's kind and count.
 */
#include "fieldbus/modbus/site.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "nodes/aliases.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"

ORVO_NOD_CLASS_DEFINE(TNodRessIESiteModBus, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdModbusSite, kIconRess, kTextMBSite));
// A range's variables are its child nodes. The number at the end of a variable's name gives its
// place in the range, and so its Modbus address.
ORVO_NOD_CLASS_DEFINE(TNodRessIEModBusAddRange, TNodRess,
                      NodInfo(kKindBoolean, kClassIdModbusRange, kIconRess, kTextMBRange));

namespace {

// Whether the function reads or writes bits (coils, discrete inputs) rather than registers.
bool IsBitFunction(uint8_t function) {
  return function == 1 || function == 2 || function == 5 || function == 15;
}

const TNodClass* DigitalClass() {
  return &ClassTNodRessIEModBusDigital;
}
const TNodClass* WordClass() {
  return &ClassTNodRessIEModBusMOT;
}
const TNodClass* Word16Class() {
  return &ClassTNodRessIEModBusMOT16B;
}
const TNodClass* AnalogClass() {
  return &ClassTNodRessIEModBusAnalog;
}

// The row number is the kind that a range stores, and the ModbusBitKind family of tests compares
// it with literal numbers, so rows must keep their places. After the name text come the read
// function, the write function (0 for a kind that is not written) and the number of addresses one
// variable takes. The last two entries are the prefix of variable names and the largest count of
// variables in a range. A new row also needs the limit 13 raised in ModbusKind and in the range's
// SetChildValue.
constexpr TModbusKind kKinds[14] = {
    {kTextMBKind0 + 0, 1, 5, 1, 0, DigitalClass, "BIT", 1000},
    {kTextMBKind0 + 1, 2, 5, 1, 0, DigitalClass, "BIT", 1000},
    {kTextMBKind0 + 2, 3, 6, 1, 2, WordClass, "WORD", 64},
    {kTextMBKind0 + 3, 4, 6, 1, 2, WordClass, "WORD", 64},
    {kTextMBKind0 + 4, 3, 16, 2, 4, AnalogClass, "FLOAT", 32},
    {kTextMBKind0 + 5, 4, 16, 2, 4, AnalogClass, "FLOAT", 32},
    {kTextMBKind0 + 6, 3, 16, 2, 4, AnalogClass, "LONG", 32},
    {kTextMBKind0 + 7, 4, 16, 2, 4, AnalogClass, "LONG", 32},
    {kTextMBKind0 + 8, 3, 6, 1, 2, Word16Class, "WORD", 64},
    {kTextMBKind0 + 9, 4, 6, 1, 2, Word16Class, "WORD", 64},
    {kTextMBKind0 + 10, 17, 0, 1, 4, AnalogClass, "LONG", 32},
    {kTextMBKind0 + 11, 20, 0, 1, 4, AnalogClass, "FLOAT", 32},
    {kTextMBKind0 + 12, 3, 16, 1, 2, WordClass, "WORD", 64},
    {kTextMBKind0 + 13, 4, 16, 1, 2, WordClass, "WORD", 64},
};

// One counter for the whole program, so the requests of different sites also draw from the same
// sequence.
uint16_t TransactionCounter = 0;

bool IsRange(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessIEModBusAddRange);
}
bool IsVariable(const TNod* node) {
  return node != nullptr && node->IsOfClass(ClassTNodRessImportExport_);
}

// Reads one to four hex digits and skips spaces, so "01 0A" gives 266. A bad digit, a fifth digit
// or a text without digits gives -1, which lies outside the 16-bit addresses and lets the caller
// keep its old value.
int32_t ParseHexAddress(std::string_view text) {
  int32_t value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == ' ') continue;
    const int d = DecodeHexDigit(c, kHexAnyCase);
    if (d < 0 || ++digits > 4) return -1;
    value = value * 16 + d;
  }
  return digits > 0 ? value : -1;
}

}  // namespace

const TModbusKind& ModbusKind(uint8_t kind) {
  // A kind above 13 is taken as 13, so the table is never read past its end.
  return kKinds[std::min<uint8_t>(kind, 13)];
}

// Kind 4 is labelled with [R/W=3/16], while kind 10, which has no write function, gets [R=17].
std::string ModbusKindLabel(uint8_t kind) {
  const TModbusKind& k = ModbusKind(kind);
  std::string text = GetText(k.NameText);
  if (k.Write == 0) return text + " [R=" + IntToStr(k.Read) + "]";
  return text + " [R/W=" + IntToStr(k.Read) + "/" + IntToStr(k.Write) + "]";
}

std::string ModbusStatusText(uint8_t status) {
  // The status texts are eight in a row; a status above 7 shows the last of them.
  return GetText(kTextMBStatus0 + std::min<uint8_t>(status, 7));
}
std::string ModbusFormatText(uint8_t format) {
  return GetText(kTextMBFormat0 + (format & 3));
}
bool ModbusBitKind(uint8_t kind) {
  return kind <= 1;
}
// Kinds 12 and 13 differ from 2 and 3 in the write function alone: 16 instead of 6. Kinds 8 and 9
// also use one register, but have a variable class of their own and are tested by Modbus16BitKind.
bool ModbusWordKind(uint8_t kind) {
  return kind == 2 || kind == 3 || kind == 12 || kind == 13;
}
bool Modbus16BitKind(uint8_t kind) {
  return kind == 8 || kind == 9;
}
// Among the kinds with four-byte values, the ones not listed here (6, 7 and 10) are handled as
// integers.
bool ModbusFloatKind(uint8_t kind) {
  return kind == 4 || kind == 5 || kind == 11;
}

void TModbusExchange::Clear() {
  Status = kMBStatusNone;
  Pdu = modbus::TPdu{};
  ExportNumber = 0;
  Tcp = false;
  Transaction = 0;
  RangePath.clear();
  // The Items array keeps its old contents. That does no harm, because entries are read only below
  // ItemCount.
  ItemCount = 0;
}

uint16_t NextModbusTransactionId() {
  // After 65535 the counter goes on with 1, so 0 is never handed out and stays distinct from the 0
  // that Clear stores.
  TransactionCounter = TransactionCounter == 0xFFFF ? 1 : static_cast<uint16_t>(TransactionCounter + 1);
  return TransactionCounter;
}

// A site listens to its connection through a child alias with the id kIESiteConnexion. Other
// listeners, among them aliases of other ids or under other kinds of node, give null.
TNodRessIESiteModBus* ModbusSiteOfListener(TNod* alias) {
  TNod* site = alias != nullptr && alias->Id() == kIESiteConnexion ? alias->Parent() : nullptr;
  return site != nullptr && site->IsOfClass(ClassTNodRessIESiteModBus)
             ? static_cast<TNodRessIESiteModBus*>(site)
             : nullptr;
}

// Picks the site that answers for a unit number on a shared connection. Sites whose Value() is
// false are passed over, and if two sites have the same address the first listener found wins.
TNodRessIESiteModBus* FindModbusSiteByAddress(TNod* connection, uint8_t unit) {
  if (connection == nullptr) return nullptr;
  // The walk's position is kept in the connection itself, and the return inside the loop can leave
  // it halfway, so each search has to start with a reset.
  connection->ResetListenerCursor();
  TNod* alias = nullptr;
  while (connection->NextListenerOfClass(ClassTNodAlias, alias)) {
    TNodRessIESiteModBus* site = ModbusSiteOfListener(alias);
    if (site != nullptr && site->Value() && site->SlaveAddress() == unit) return site;
  }
  return nullptr;
}

// ======== site

void TNodRessIESiteModBus::HandleStage(uint8_t stage) {
  // The options are set before the base class sees the creation stage, so they are already in
  // place while it handles it.
  if (stage == kNodStageCreate)
    SetSiteOptions(kIESiteHasNeedExport | kIESiteDoExportPin | kIESiteDoImportPin);
  TNodRessIESite::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kMBSiteAddress, ClassTNodPropVirtualShort, kNodDeclared, 0);
    DeclareProperty(kMBSiteWakeUp, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
    DeclareProperty(kMBSiteWakeUpDelay, ClassTNodPropVirtualShort, kNodDeclared, 0);
  }
}

std::string TNodRessIESiteModBus::GetChildName(int32_t id) const {
  switch (id) {
    case kMBSiteAddress:
      return "Address";
    case kMBSiteWakeUp:
      return "WakeUp";
    case kMBSiteWakeUpDelay:
      return "WakeUpDelay";
    default:
      return TNodRessIESite::GetChildName(id);
  }
}

bool TNodRessIESiteModBus::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMBSiteAddress:
      ValueFromShort(value, address_);
      return true;
    case kMBSiteWakeUp:
      ValueFromBool(value, wake_up_);
      return true;
    case kMBSiteWakeUpDelay:
      ValueFromShort(value, wake_up_delay_);
      return true;
    default:
      return TNodRessIESite::GetChildValue(id, value);
  }
}

namespace {

// These limits tell an editor what is allowed; SetChildValue clamps with the same numbers, so both
// places must be changed together.
constexpr TChildRangeRow kNodRessIESiteModBusRanges[] = {
    {kMBSiteAddress, 0, 255},
    {kMBSiteWakeUpDelay, 0, 1500},
};

}  // namespace

bool TNodRessIESiteModBus::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kNodRessIESiteModBusRanges, id, range) || TNodRessIESite::GetChildRange(id, range);
}

bool TNodRessIESiteModBus::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMBSiteAddress:
      StoreChildShortClamped(*this, id, value, address_, 0, 255);
      return true;
    case kMBSiteWakeUp:
      StoreChildBoolean(*this, id, value, wake_up_);
      return true;
    case kMBSiteWakeUpDelay:
      StoreChildShortClamped(*this, id, value, wake_up_delay_, 0, 1500);
      return true;
    default:
      return TNodRessIESite::SetChildValue(id, value);
  }
}

void TNodRessIESiteModBus::Process() {
  TNodRessIESite::Process();
  if (suspended_ && SecTimerExpired(suspend_deadline_)) suspended_ = false;
}

const TNodClass& TNodRessIESiteModBus::GetAddressClass() const {
  return ClassTNodPropIEAddressModBus;
}

// Plain text: the state text goes into status grids, the site's page and journal events, which escape it.
std::string TNodRessIESiteModBus::WriteStatusExtra() {
  return "(" + GetText(kTextMBSlaveAddress) + ": " + IntToStr(address_) + ")";
}

// Records in the point's range whether this point has something waiting. Positions start at 1, and
// IndexOf gives 0 for a name without a usable number, which therefore sets no bit.
void TNodRessIESiteModBus::UpdateSynchro(TNodRessImportExport_* point, bool value) {
  if (point != nullptr && IsRange(point->Parent())) {
    auto* range = static_cast<TNodRessIEModBusAddRange*>(point->Parent());
    const int32_t i = TNodRessIEModBusAddRange::IndexOf(*point);
    if (i > 0) range->SetPending(i, value);
  }
  TNodRess::SetSynchro(value);
}

// A request to switch the mark off is granted only when no range has a pending bit left; one
// waiting variable anywhere in the site turns it back on.
void TNodRessIESiteModBus::SetSynchro(bool on) {
  if (!on) {
    for (TNod* c = FirstChild(); c != nullptr && !on; c = c->NextSibling())
      if (IsRange(c)) on = static_cast<TNodRessIEModBusAddRange*>(c)->AnyPending();
  }
  TNodRessIESite::SetSynchro(on);
}

// Calling this again while suspended starts the waiting time anew. Process ends the suspension
// once the deadline has passed.
void TNodRessIESiteModBus::Suspend() {
  suspended_ = true;
  SecTimerArm(suspend_deadline_, kMBSuspendSeconds);
}

TNodRessIEModBusAddRange* TNodRessIESiteModBus::FirstRange() const {
  return NextRange(nullptr);
}

// Null starts at the first child; otherwise the search goes on behind the given node. Children
// that are not ranges are skipped.
TNodRessIEModBusAddRange* TNodRessIESiteModBus::NextRange(TNod* after) const {
  for (TNod* c = after != nullptr ? after->NextSibling() : FirstChild(); c != nullptr; c = c->NextSibling())
    if (IsRange(c)) return static_cast<TNodRessIEModBusAddRange*>(c);
  return nullptr;
}

// ---- master: preparing requests

bool TNodRessIESiteModBus::PrepareRequest(bool tcp) {
  exchange_.Clear();
  if (!InService()) return false;
  exchange_.Tcp = tcp;
  bool found = false;
  if (!write_pass_) found = NextExportRequest();
  if (!found) found = NextImportRequest();
  if (!found) return false;
  auto* range = static_cast<TNodRessIEModBusAddRange*>(FindByPath(this, exchange_.RangePath));
  // Marks the range as driven by this master, which is what lets its Process renew imports and
  // exports periodically. ServeRequest clears the mark.
  if (range != nullptr) range->SetPolled(true);
  exchange_.Status = kMBStatusOk;
  exchange_.Pdu.Unit = SlaveAddress();
  exchange_.Transaction = NextModbusTransactionId();
  return true;
}

// Walks the ranges in turn and remembers its place as two paths, which are looked up afresh on
// each call, so a node removed in between is simply not found. Suppose range A has variables 3 and
// 7 pending: the first call sends 3, the second sends 7, the third finds nothing and lets a read
// through, and the fourth begins with range B. A variable of A that lies before 7 and becomes
// pending meanwhile waits until A's turn comes round again.
bool TNodRessIESiteModBus::NextExportRequest() {
  TNod* remembered = write_range_path_.empty() ? nullptr : FindByPath(this, write_range_path_);
  TNodRessIEModBusAddRange* range =
      IsRange(remembered) ? static_cast<TNodRessIEModBusAddRange*>(remembered) : nullptr;
  TNod* after = nullptr;
  if (range != nullptr) {
    after = write_variable_path_.empty() ? nullptr : FindByPath(this, write_variable_path_);
    // Without a valid last variable the remembered range has been finished, so the walk moves on
    // to the next range, and from the last one back to the first.
    if (after == nullptr || after->Parent() != range) {
      after = nullptr;
      range = NextRange(range);
      if (range == nullptr) range = FirstRange();
    }
  } else {
    range = FirstRange();
  }
  // Cleared before the search, so that a search without a result leaves only the range path
  // behind. The next call takes that as the sign to go on to another range.
  write_variable_path_.clear();
  if (range == nullptr) {
    write_range_path_.clear();
    write_pass_ = true;
    return false;
  }
  write_range_path_ = range->GetPath();
  // A range that is held after a refused write, or whose kind has no write function, is passed
  // over for this turn but still counts as visited.
  if (range->InService() && range->WriteHoldPassed() && ModbusKind(range->Kind()).Write != 0) {
    for (TNod* c = after != nullptr ? after->NextSibling() : range->FirstChild(); c != nullptr;
         c = c->NextSibling()) {
      if (!IsVariable(c)) continue;
      auto* v = static_cast<TNodRessImportExport_*>(c);
      if (!v->InService() || !v->HasPendingExport() || v->AddressProp() == nullptr ||
          !v->AddressProp()->IsOfClass(ClassTNodPropIEAddressModBus))
        continue;
      // A variable that cannot be turned into a write is skipped, so it does not block those
      // behind it.
      if (!BuildWrite(*range, *v)) continue;
      write_variable_path_ = v->GetPath();
      exchange_.RangePath = write_range_path_;
      return true;
    }
  }
  write_pass_ = true;
  return false;
}

// Encodes one variable as a write request and keeps the export number, which ApplyReply hands back
// to ExportDone when the reply comes. The function codes are written out here and must agree with
// the Write column of kKinds. Returns false for a variable without a position or a kind that is
// not written.
bool TNodRessIESiteModBus::BuildWrite(TNodRessIEModBusAddRange& range, TNodRessImportExport_& variable) {
  const uint8_t kind = range.Kind();
  const int32_t i = TNodRessIEModBusAddRange::IndexOf(variable);
  if (i <= 0) return false;
  modbus::TPdu& pdu = exchange_.Pdu;
  uint16_t number = 0;
  pdu.Start = range.AddressOf(i);
  if (ModbusBitKind(kind)) {
    bool value = false;
    variable.GetExportBoolean(value, number);
    pdu.Function = 5;
    pdu.Quantity = 1;
    pdu.ByteCount = 2;
    // A single-bit write carries two bytes: FF 00 for on and 00 00 for off.
    pdu.Data[0] = value ? 0xFF : 0;
    pdu.Data[1] = 0;
  } else if (kind == 2 || kind == 3 || Modbus16BitKind(kind)) {
    if (Modbus16BitKind(kind)) {
      Modbus16BitsWordBytes(variable, pdu.Data.data(), number);
    } else {
      ModbusWordBytes(variable, range, pdu.Data.data(), number);
    }
    pdu.Function = 6;
    pdu.Quantity = 1;
    pdu.ByteCount = 2;
  } else if (kind == 12 || kind == 13) {
    ModbusWordBytes(variable, range, pdu.Data.data(), number);
    pdu.Function = 16;
    pdu.Quantity = 1;
    pdu.ByteCount = 2;
  } else if (kind >= 4 && kind <= 7) {
    // A 32-bit value fills two registers, so it goes out with function 16 as four bytes in a
    // single request and the device never gets half of it on its own.
    Modbus32BitBytes(variable, range, pdu.Data.data(), number);
    pdu.Function = 16;
    pdu.Quantity = 2;
    pdu.ByteCount = 4;
  } else {
    return false;
  }
  exchange_.ExportNumber = number;
  return true;
}

// Tries exactly one range per call, the one after the range tried last. The whole range is read if
// at least one variable in service wants an import. For example, ten FLOAT variables at two
// registers each give a quantity of 20, starting at the range's address.
bool TNodRessIESiteModBus::NextImportRequest() {
  write_pass_ = false;
  TNod* remembered = read_range_path_.empty() ? nullptr : FindByPath(this, read_range_path_);
  TNodRessIEModBusAddRange* range = IsRange(remembered) ? NextRange(remembered) : nullptr;
  if (range == nullptr) range = FirstRange();
  if (range == nullptr) return false;
  // Stored before the checks below, so a range that is out of service or on hold is left behind
  // and the next call tries the one after it.
  read_range_path_ = range->GetPath();
  if (!range->InService() || !range->ReadHoldPassed()) return false;
  exchange_.RangePath = read_range_path_;
  bool pending = false;
  uint16_t variables = 0;
  for (TNod* c = range->FirstChild(); c != nullptr; c = c->NextSibling()) {
    // Items holds one number per variable in child order, and ApplyReply pairs them with the reply
    // by the same order. Variables beyond kMBItemsMax are neither recorded nor counted in the
    // quantity.
    if (!IsVariable(c) || exchange_.ItemCount >= kMBItemsMax) continue;
    auto* v = static_cast<TNodRessImportExport_*>(c);
    uint16_t number = 0;
    if (v->InService() && v->GetPendingImport(number)) pending = true;
    // A variable out of service (or not importing) gets number 0, which serves no request of its own.
    exchange_.Items[exchange_.ItemCount++] = v->InService() ? number : 0;
    ++variables;
  }
  if (!pending) return false;
  const TModbusKind& kind = ModbusKind(range->Kind());
  exchange_.Pdu.Function = kind.Read;
  exchange_.Pdu.Start = range->Address();
  exchange_.Pdu.Quantity = static_cast<uint16_t>(variables * kind.Size);
  return true;
}

// ---- master: applying replies

void TNodRessIESiteModBus::ApplyReply() {
  TNod* node = exchange_.RangePath.empty() ? nullptr : FindByPath(this, exchange_.RangePath);
  if (!IsRange(node)) return;
  auto* range = static_cast<TNodRessIEModBusAddRange*>(node);
  modbus::TPdu& pdu = exchange_.Pdu;
  // A device refuses a request by setting the top bit of the function code: 0x83 is a refused
  // function 3. The bit is removed so that the code below can tell reads from writes either way.
  const bool exception = (pdu.Function & 0x80) != 0;
  pdu.Function &= 0x7F;
  const uint8_t f = pdu.Function;
  const bool write = f == 5 || f == 6 || f == 15 || f == 16;
  // A write that timed out leaves the range's status at ok, while a read that timed out shows as
  // such.
  range->SetStatus(write && exchange_.Status == kMBStatusTimeOut ? static_cast<uint8_t>(kMBStatusOk)
                                                                 : exchange_.Status);
  range->SetException(exception);
  if (write) {
    TNodRessImportExport_* v = range->VariableAt(pdu.Start);
    if (exception) {
      // The refused value is put up for export again, and the hold keeps the whole range from
      // writing until its hold delay has passed. Without the hold the same write would be repeated
      // at once.
      if (v != nullptr) v->RequestExport();
      range->HoldWrites();
    } else if (v != nullptr && v->ExportDone(exchange_.ExportNumber)) {
      MarkExchangeDone();
    }
    return;
  }
  size_t i = 0;
  for (TNod* c = range->FirstChild(); c != nullptr && i <= exchange_.ItemCount; c = c->NextSibling()) {
    if (!IsVariable(c)) continue;
    auto* v = static_cast<TNodRessImportExport_*>(c);
    if (exception) {
      // After a refusal no data is applied. The variables ask for their import again, and the hold
      // set after the loop delays the next attempt.
      v->RequestImport();
    } else if (!ApplyReplyItem(*range, *v, i)) {
      break;
    }
    // Variables that do not import still take up a place in the reply, so the position advances
    // for them too.
    ++i;
  }
  if (exception) range->HoldReads();
}

// Takes the value at position i out of the reply. True means carry on with the next variable, even
// if this one took nothing; false means the recorded items or the reply's bytes are used up.
bool TNodRessIESiteModBus::ApplyReplyItem(TNodRessIEModBusAddRange& range, TNodRessImportExport_& variable,
                                          size_t i) {
  if (!variable.Imports()) return true;
  if (i >= exchange_.ItemCount) return false;
  const uint16_t number = exchange_.Items[i];
  const modbus::TPdu& pdu = exchange_.Pdu;
  const uint8_t kind = range.Kind();
  bool done = false;
  if (ModbusBitKind(kind)) {
    // Bits are packed eight to a byte, lowest first: position 10 is bit 2 of byte 1.
    if (i / 8 >= pdu.ByteCount) return false;
    done = variable.ImportBoolean(((pdu.Data[i / 8] >> (i % 8)) & 1) != 0, number);
  } else if (ModbusWordKind(kind) || Modbus16BitKind(kind)) {
    // Both bytes of the register must be present; position 3 uses bytes 6 and 7.
    if (2 * i + 1 >= pdu.ByteCount) return false;
    done = Modbus16BitKind(kind) ? ImportModbus16Bits(variable, &pdu.Data[2 * i], number)
                                 : ImportModbusWord(variable, range, &pdu.Data[2 * i], number);
  } else {
    // All four bytes must be present; position 2 uses bytes 8 to 11.
    if (4 * i + 3 >= pdu.ByteCount) return false;
    done = ModbusFloatKind(kind) ? ImportModbusFloat(variable, range, &pdu.Data[4 * i], number)
                                 : ImportModbusLong(variable, range, &pdu.Data[4 * i], number);
  }
  if (done) MarkExchangeDone();
  return true;
}

// ======== range

void TNodRessIEModBusAddRange::HandleStage(uint8_t stage) {
  TNodRess::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      DeclareProperty(kMBRangeKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kMBRangeFormat, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kMBRangeAddress, ClassTNodPropVirtualString, kNodDeclared, 0);
      DeclareProperty(kMBRangeCount, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kMBRangeImportDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kMBRangeExportDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kMBRangeHoldDelay, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kMBRangeStatus, ClassTNodPropVirtualSmall, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kMBRangeSigned, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
      break;
    case kNodStageStart:
      // Until this stage a new kind, format or count is only stored. The variables are built here
      // once, when the loaded settings are all in place, instead of after each single property.
      started_ = true;
      ConfigureKind();
      break;
    default:
      break;
  }
}

std::string TNodRessIEModBusAddRange::GetChildName(int32_t id) const {
  switch (id) {
    case kMBRangeKind:
      return "Kind";
    case kMBRangeFormat:
      return "Format";
    case kMBRangeAddress:
      return "Address";
    case kMBRangeCount:
      return "Count";
    case kMBRangeImportDelay:
      return "ImportDelay";
    case kMBRangeExportDelay:
      return "ExportDelay";
    case kMBRangeHoldDelay:
      return "HoldDelay";
    case kMBRangeStatus:
      return "Status";
    case kMBRangeSigned:
      return "Signed";
    default:
      return TNodRess::GetChildName(id);
  }
}

bool TNodRessIEModBusAddRange::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kMBRangeKind:
      ValueFromSmall(value, static_cast<int8_t>(kind_));
      return true;
    case kMBRangeFormat:
      ValueFromSmall(value, static_cast<int8_t>(format_));
      return true;
    case kMBRangeAddress:
      // Shown as four hex digits, which ParseHexAddress reads back to the same address.
      ValueFromStr(value, IntToHex(address_, 4));
      return true;
    case kMBRangeCount:
      ValueFromLong(value, count_);
      return true;
    case kMBRangeImportDelay:
      ValueFromLong(value, import_delay_);
      return true;
    case kMBRangeExportDelay:
      ValueFromLong(value, export_delay_);
      return true;
    case kMBRangeHoldDelay:
      ValueFromLong(value, hold_delay_);
      return true;
    case kMBRangeStatus:
      ValueFromSmall(value, static_cast<int8_t>(status_));
      return true;
    case kMBRangeSigned:
      ValueFromBool(value, signed_);
      return true;
    default:
      return TNodRess::GetChildValue(id, value);
  }
}

namespace {

// 365 days in seconds, the longest delay a range accepts.
constexpr int32_t kYear = 31536000;
constexpr TChildRangeRow kNodRessIEModBusAddRangeRanges[] = {
    {kMBRangeCount, 1, 1000},
    {kMBRangeImportDelay, 0, kYear},
    {kMBRangeExportDelay, 0, kYear},
    {kMBRangeHoldDelay, 5, kYear},
};

}  // namespace

bool TNodRessIEModBusAddRange::GetChildRange(int32_t id, TChildRange& range) const {
  return FindChildRange(kNodRessIEModBusAddRangeRanges, id, range) || TNodRess::GetChildRange(id, range);
}

bool TNodRessIEModBusAddRange::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kMBRangeKind:
    case kMBRangeFormat: {
      // Stored whether or not the change is signalled: a tree being loaded signals nothing.
      uint8_t& field = id == kMBRangeKind ? kind_ : format_;
      const auto wanted =
          static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, id == kMBRangeKind ? 13 : 3));
      // Writing the same value again does nothing, which matters because ConfigureKind may destroy
      // and rebuild variables.
      if (wanted != field) {
        field = wanted;
        ChildChanged(id);
        if (started_) ConfigureKind();
      }
      return true;
    }
    case kMBRangeAddress: {
      const int32_t a = ParseHexAddress(ValueAsStr(value));
      // A text that is not a valid address gives -1 and is ignored without notice: the old address
      // stays and the call still returns true.
      if (a >= 0 && a != address_) {
        address_ = static_cast<uint16_t>(a);
        ChildChanged(id);
      }
      return true;
    }
    case kMBRangeCount:
      // The count is first limited to 1000 here and then to the kind's own maximum in
      // ConfigureKind, so a WORD range set to 500 ends up with 64.
      if (StoreChildLongClamped(*this, id, value, count_, 1, 1000) && started_) ConfigureKind();
      return true;
    case kMBRangeImportDelay:
      StoreChildLongClamped(*this, id, value, import_delay_, 0, kYear);
      // The running deadline was set with the old delay, so it is dropped. The same is done for
      // the export delay below.
      read_deadline_ = 0;
      return true;
    case kMBRangeExportDelay:
      StoreChildLongClamped(*this, id, value, export_delay_, 0, kYear);
      write_deadline_ = 0;
      return true;
    case kMBRangeHoldDelay:
      StoreChildLongClamped(*this, id, value, hold_delay_, 5, kYear);
      // Zero means that nothing is held, so changing the hold delay releases a held range at once.
      read_hold_ = write_hold_ = 0;
      return true;
    case kMBRangeStatus: {
      const auto wanted = static_cast<uint8_t>(std::clamp<int32_t>(ValueAsLong(value), 0, kMBStatusOther));
      if (wanted != status_) {
        status_ = wanted;
        ChildChanged(id);
      }
      return true;
    }
    case kMBRangeSigned:
      StoreChildBoolean(*this, id, value, signed_);
      return true;
    default:
      return TNodRess::SetChildValue(id, value);
  }
}

std::string TNodRessIEModBusAddRange::GetStateText() {
  return ModbusStatusText(status_);
}

void TNodRessIEModBusAddRange::SetStatus(uint8_t status) {
  if (status == status_) return;
  status_ = std::min<uint8_t>(status, 7);
  ChildChanged(kMBRangeStatus);
}

void TNodRessIEModBusAddRange::Process() {
  TNodRess::Process();
  // Only a range that a master polls renews its values by time. A delay of 0 switches that renewal
  // off.
  if (polled_) {
    if (export_delay_ > 0 && SecTimerExpired(write_deadline_)) {
      ExportAll();
      SecTimerArm(write_deadline_, export_delay_);
    }
    if (import_delay_ > 0 && SecTimerExpired(read_deadline_)) {
      ImportAll();
      SecTimerArm(read_deadline_, import_delay_);
    }
  }
  // The fault follows the last reply: a refusal raises it and the next reply that is not one
  // clears it.
  SetFault(exception_);
}

bool TNodRessIEModBusAddRange::ReadHoldPassed() const {
  return read_hold_ == 0 || SecTimerExpired(read_hold_);
}
bool TNodRessIEModBusAddRange::WriteHoldPassed() const {
  return write_hold_ == 0 || SecTimerExpired(write_hold_);
}
void TNodRessIEModBusAddRange::HoldReads() {
  SecTimerArm(read_hold_, hold_delay_);
}
void TNodRessIEModBusAddRange::HoldWrites() {
  SecTimerArm(write_hold_, hold_delay_);
}

// The positions start at 1 and the bits at 0: variable 65 is bit 0 of the second 64-bit word.
// Positions outside the array are ignored.
void TNodRessIEModBusAddRange::SetPending(int32_t i, bool on) {
  if (i < 1 || i > static_cast<int32_t>(kMBItemsMax)) return;
  const auto bit = static_cast<size_t>(i - 1);
  if (on) {
    pending_[bit / 64] |= uint64_t{1} << (bit % 64);
  } else {
    pending_[bit / 64] &= ~(uint64_t{1} << (bit % 64));
  }
}

bool TNodRessIEModBusAddRange::AnyPending() const {
  return std::any_of(pending_.begin(), pending_.end(), [](uint64_t w) { return w != 0; });
}

// Takes the position from the digits that end the name: FLOAT007 is variable 8. Returns 0, which
// is no valid position, when there are no digits or more than four.
int32_t TNodRessIEModBusAddRange::IndexOf(const TNod& variable) {
  const std::string name = variable.GetName();
  size_t p = name.size();
  while (p > 0 && name[p - 1] >= '0' && name[p - 1] <= '9') --p;
  if (p == name.size() || name.size() - p > 4) return 0;
  return static_cast<int32_t>(StrToInt(std::string_view(name).substr(p))) + 1;
}

// With address 0x0010 and two registers per variable, variable 3 starts at 0x0014.
uint16_t TNodRessIEModBusAddRange::AddressOf(int32_t i) const {
  return static_cast<uint16_t>(address_ + (i - 1) * ElementSize());
}

TNodRessImportExport_* TNodRessIEModBusAddRange::VariableByName(int32_t i) const {
  const std::string name = std::string(ModbusKind(kind_).Prefix) + IntToStrPad(i - 1, 3);
  TNod* v = FindChildByName(name);
  return IsVariable(v) ? static_cast<TNodRessImportExport_*>(v) : nullptr;
}

void TNodRessIEModBusAddRange::MakeIndex() const {
  // One slot more than the count, so that positions can be used directly as indexes; slot 0 stays
  // empty.
  by_index_.assign(static_cast<size_t>(count_) + 1, TSlot{});
  for (int32_t i = 1; i <= count_; ++i)
    by_index_[static_cast<size_t>(i)] = {VariableByName(i), NodPathChanges};
  index_made_ = true;
}

void TNodRessIEModBusAddRange::ChildAdded(TNod* child) {
  TNodRess::ChildAdded(child);
  // Slots hold bare pointers, so the index has to be dropped whenever the set of children changes.
  // After a removal a slot could otherwise point to a freed variable.
  index_made_ = false;
}

void TNodRessIEModBusAddRange::ChildRemoved(TNod* child) {
  TNodRess::ChildRemoved(child);
  index_made_ = false;
}

TNodRessImportExport_* TNodRessIEModBusAddRange::Variable(int32_t i) const {
  return i >= 1 && i <= count_ ? IndexedVariable(i) : nullptr;
}

// Returns the variable at position i after making sure that its slot is still right. The position
// must lie between 1 and count_, which callers check beforehand.
TNodRessImportExport_* TNodRessIEModBusAddRange::RecheckVariable(int32_t i) const {
  // A changed count shows in the size of the index, so it is rebuilt without anyone having to
  // report the change.
  if (!index_made_ || by_index_.size() != static_cast<size_t>(count_) + 1) MakeIndex();
  TSlot& slot = by_index_[static_cast<size_t>(i)];
  // The slot was checked after the latest change of any path in the tree, so nothing needs
  // comparing.
  if (slot.CheckedAt == NodPathChanges) return slot.Variable;
  slot.CheckedAt = NodPathChanges;
  // An empty slot is looked up by name again (a variable may have been renamed into it since), and so is a
  // slot whose variable was renamed since the index was made. A rename tells the range nothing; freeing,
  // making or moving a child does, and makes the index again.
  if (slot.Variable == nullptr) return slot.Variable = VariableByName(i);
  std::string scratch;
  const std::string_view name = slot.Variable->NameView(scratch);
  const std::string_view prefix = ModbusKind(kind_).Prefix;
  const int32_t n = i - 1;
  // Compares the name with the expected one without building it: for position 43 the three digits
  // must be 0, 4 and 2. Three digits are enough, because a range holds at most 1000 variables,
  // numbered 000 to 999.
  const bool named = name.size() == prefix.size() + 3 && name.substr(0, prefix.size()) == prefix &&
                     name[prefix.size()] == '0' + n / 100 && name[prefix.size() + 1] == '0' + n / 10 % 10 &&
                     name[prefix.size() + 2] == '0' + n % 10;
  if (!named) slot.Variable = VariableByName(i);
  return slot.Variable;
}

// An address in the middle of a value finds the variable that covers it: in a range at 100 with
// two registers per variable, 103 belongs to variable 2.
TNodRessImportExport_* TNodRessIEModBusAddRange::VariableAt(uint16_t address) const {
  if (address < address_) return nullptr;
  const int32_t index = (address - address_) / ElementSize();
  if (index >= count_) return nullptr;
  return Variable(index + 1);
}

// Only bits and registers are told apart here, so a range of kind 2 answers function 4 as well as
// function 3, and writes as well as reads.
TNodRessImportExport_* TNodRessIEModBusAddRange::ServedVariable(uint16_t address, uint8_t function) const {
  // The address's index within the count is its place within the range; the function's kind (bits or
  // registers) must be the range's.
  if (!InService() || address < address_) return nullptr;
  // Most kinds take one register per variable: no division for them (a request reads up to 125 registers).
  const int32_t size = ElementSize();
  const int32_t index = size == 1 ? address - address_ : (address - address_) / size;
  if (index >= count_ || IsBitFunction(function) != ModbusBitKind(kind_)) return nullptr;
  TNodRessImportExport_* v = IndexedVariable(index + 1);
  return v != nullptr && v->InService() ? v : nullptr;
}

// Fills out with the variables that follow one another from the address on and returns how many
// there are. It stops at the first one missing or out of service, so the entries returned can be
// used without a further look-up. The result is 0 for ranges whose variables take more than one
// register.
size_t TNodRessIEModBusAddRange::ServedRun(uint16_t address, uint8_t function,
                                           std::span<TNodRessImportExport_*> out) const {
  if (!InService() || address < address_ || ElementSize() != 1 ||
      IsBitFunction(function) != ModbusBitKind(kind_))
    return 0;
  const int32_t first = address - address_;
  if (first >= count_) return 0;
  const size_t n = std::min(out.size(), static_cast<size_t>(count_ - first));
  size_t served = 0;
  for (; served < n; ++served) {
    TNodRessImportExport_* v = IndexedVariable(first + static_cast<int32_t>(served) + 1);
    if (v == nullptr || !v->InService()) break;
    out[served] = v;
  }
  return served;
}

void TNodRessIEModBusAddRange::ExportAll() {
  for (int32_t i = 1; i <= count_; ++i)
    if (auto* v = Variable(i)) v->ExportValueChanged();
}

void TNodRessIEModBusAddRange::ImportAll() {
  for (int32_t i = 1; i <= count_; ++i)
    if (auto* v = Variable(i)) v->NewImportRequest();
}

// Makes the children match the kind and the count: it removes variables of the wrong sort, limits
// the count, removes the surplus and creates what is missing. Variables that still fit are kept,
// so raising a count from 5 to 8 leaves the first five as they are.
void TNodRessIEModBusAddRange::ConfigureKind() {
  const TModbusKind& k = ModbusKind(kind_);
  const TNodClass& cls = *k.VariableClass();
  TNod* first = nullptr;
  for (TNod* c = FirstChild(); c != nullptr && first == nullptr; c = c->NextSibling())
    if (IsVariable(c)) first = c;
  // The first variable stands for all of them. Both class and prefix are compared, because FLOAT
  // and LONG share a class and the two sorts of WORD share a prefix. Going from kind 2 to 12
  // changes neither, so the variables stay.
  if (first != nullptr &&
      (&first->Class() != &cls || first->GetName().rfind(k.Prefix, 0) != 0 ||
       !std::isdigit(static_cast<unsigned char>(first->GetName()[std::strlen(k.Prefix)])))) {
    for (TNod* c = FirstChild(); c != nullptr;) {
      // The next sibling is fetched before the node is destroyed, since it cannot be asked for
      // afterwards.
      TNod* next = c->NextSibling();
      if (IsVariable(c)) c->Destroy();
      c = next;
    }
  }
  // The count is limited before variables are removed or created, since both steps use it;
  // ChildChanged reports the correction.
  const int32_t clamped = std::clamp(count_, 1, k.Max);
  if (clamped != count_) {
    count_ = clamped;
    ChildChanged(kMBRangeCount);
  }
  for (TNod* c = FirstChild(); c != nullptr;) {
    TNod* next = c->NextSibling();
    // A variable whose name has no usable number counts as position 0 and is therefore kept.
    if (IsVariable(c) && IndexOf(*c) > count_) c->Destroy();
    c = next;
  }
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return;
  for (int32_t i = 1; i <= count_; ++i) {
    const std::string name = std::string(k.Prefix) + IntToStrPad(i - 1, 3);
    if (FindChildByName(name) != nullptr) continue;
    TNod* v = registry->GetOrCreateChild(cls, this, name, i);
    if (v != nullptr) v->SetId(i);
  }
}

// ======== slave

const std::vector<TNodRessIEModBusAddRange*>& TNodRessIESiteModBus::Ranges() {
  // The list is rebuilt when any path in the tree has changed since it was made, so it does not
  // keep pointers to ranges removed in the meantime.
  if (!ranges_made_ || ranges_made_at_ != NodPathChanges) {
    ranges_.clear();
    for (TNodRessIEModBusAddRange* r = FirstRange(); r != nullptr; r = NextRange(r)) ranges_.push_back(r);
    ranges_made_at_ = NodPathChanges;
    ranges_made_ = true;
  }
  return ranges_;
}

// Finds the variable that serves an address, trying the range of the previous hit first, as
// neighbouring addresses mostly lie in the same range. When another range serves the address, hint
// moves there, so a request can run across adjoining ranges. When nothing is found hint stays as
// it was. Where ranges overlap, the hinted one wins, then the first in child order.
TNodRessImportExport_* TNodRessIESiteModBus::FindModbusVariable(uint16_t address, uint8_t function,
                                                                TNodRessIEModBusAddRange*& hint) {
  if (hint != nullptr) {
    if (auto* v = hint->ServedVariable(address, function)) return v;
  }
  for (TNodRessIEModBusAddRange* r : Ranges()) {
    if (r == hint) continue;
    if (auto* v = r->ServedVariable(address, function)) {
      hint = r;
      return v;
    }
  }
  return nullptr;
}

// Answers the request in exchange_ by overwriting it with the reply. The status is set to the
// error that would apply at each step, and a handler changes it to ok as soon as one variable has
// been served. A request that touches at least one usable variable is thus answered normally, and
// one that touches none becomes a refusal.
void TNodRessIESiteModBus::ServeRequest() {
  modbus::TPdu& pdu = exchange_.Pdu;
  exchange_.Status = kMBStatusOther;
  if (!InService()) {
    exchange_.Status = kMBStatusBusy;
  } else {
    TNodRessIEModBusAddRange* range = nullptr;
    exchange_.Status = kMBStatusAddress;
    // The first address must be served by some range, or the request is refused with the address
    // status. The search also sets range, which the handlers rely on as their starting point.
    if (FindModbusVariable(pdu.Start, pdu.Function, range) != nullptr) {
      range->SetPolled(false);
      exchange_.Status = kMBStatusData;
      switch (pdu.Function) {
        case 1:
        case 2:
          ServeReadBits(range);
          break;
        case 3:
        case 4:
        case 17:
        case 20:
          ServeReadRegisters(range);
          break;
        case 5:
        case 15:
          ServeWriteBits(range);
          break;
        case 6:
        case 16:
          ServeWriteRegisters(range);
          break;
        default:
          exchange_.Status = kMBStatusFunction;
          break;
      }
    }
  }
  // A refusal has the top bit of the function code set and a single data byte, the status:
  // function 3 comes back as 0x83.
  if (exchange_.Status != kMBStatusOk) {
    pdu.Function |= 0x80;
    pdu.ByteCount = 1;
    pdu.Data[0] = exchange_.Status;
  }
}

void TNodRessIESiteModBus::ServeReadBits(TNodRessIEModBusAddRange* range) {
  modbus::TPdu& pdu = exchange_.Pdu;
  const uint32_t quantity = std::min<uint32_t>(pdu.Quantity, modbus::kDataMax * 8);
  // The buffer is cleared first because the loop below only sets bits. Addresses without a
  // variable therefore read as 0.
  std::fill(pdu.Data.begin(), pdu.Data.end(), 0);
  for (uint32_t i = 0; i < quantity && pdu.Start + i <= 0xFFFF; ++i) {
    auto* v = FindModbusVariable(static_cast<uint16_t>(pdu.Start + i), pdu.Function, range);
    if (v == nullptr || !v->IsOfClass(ClassTNodRessIEModBusDigital)) continue;
    bool value = false;
    uint16_t number = 0;
    ModbusBitValue(*v, value, number);
    // Being read by the master counts as the export of this value, so it is confirmed with the
    // number that came with it.
    if (v->Exports()) v->ExportDone(number);
    if (value) pdu.Data[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    exchange_.Status = kMBStatusOk;
  }
  // Rounded up to whole bytes: 10 bits take 2.
  pdu.ByteCount = static_cast<uint8_t>((quantity + 7) / 8);
  MarkExchangeDone();
}

// Writes one register to out and confirms the export. If the variable gives no value two zero
// bytes are written, so the registers behind it keep their places in the reply.
void TNodRessIESiteModBus::ServeWord(TNodRessImportExport_& variable, const TNodRessIEModBusAddRange& range,
                                     uint8_t* out) {
  uint16_t number = 0;
  if (variable.IsOfClass(ClassTNodRessIEModBusMOT) && ModbusWordBytes(variable, range, out, number)) {
    if (variable.Exports()) variable.ExportDone(number);
    exchange_.Status = kMBStatusOk;
  } else {
    out[0] = 0;
    out[1] = 0;
  }
}

// Builds the register reply from left to right, with size counting bytes written and offset
// counting addresses covered. Word ranges are served in runs, everything else one variable at a
// time. A register without a variable is sent as zero.
void TNodRessIESiteModBus::ServeReadRegisters(TNodRessIEModBusAddRange* range) {
  modbus::TPdu& pdu = exchange_.Pdu;
  size_t size = 0;
  uint32_t offset = 0;
  std::array<uint8_t, 4> bytes{};
  std::array<TNodRessImportExport_*, modbus::kDataMax / 2> run;
  while (offset < pdu.Quantity && pdu.Start + offset <= 0xFFFF) {
    const auto address = static_cast<uint16_t>(pdu.Start + offset);
    auto* v = FindModbusVariable(address, pdu.Function, range);
    // Word variables of one register each: the range serves the registers from here on by index, as many
    // as it holds in a row, without a look-up per register (a request reads up to 125 of them).
    if (v != nullptr && ModbusWordKind(range->Kind())) {
      // The run may not go beyond the registers asked for, the last address 0xFFFF or the space
      // left in the reply; at address 0xFFFE two registers remain at most.
      const size_t room = std::min({static_cast<size_t>(pdu.Quantity - offset), size_t{0x10000} - address,
                                    (modbus::kDataMax - size) / 2});
      const size_t found = range->ServedRun(address, pdu.Function, std::span(run).first(room));
      // A change of the tree while serving (a variable freed) ends the run: the rest is looked up again.
      const uint32_t changes = NodPathChanges;
      size_t served = 0;
      for (; served < found && NodPathChanges == changes; ++served)
        ServeWord(*run[served], *range, pdu.Data.data() + size + 2 * served);
      size += 2 * served;
      offset += static_cast<uint32_t>(served);
      // If the run gave nothing, the code below handles this one address, so each turn of the loop
      // either moves on or ends it.
      if (served > 0) continue;
    }
    // Bytes and addresses are counted apart, because they do not go together for every kind: kinds
    // 10 and 11 send four bytes for a single address according to the table.
    size_t n = 2;
    uint32_t step = 1;
    bytes.fill(0);
    uint16_t number = 0;
    bool given = false;
    if (v != nullptr) {
      const uint8_t kind = range->Kind();
      if (ModbusWordKind(kind)) {
        ServeWord(*v, *range, bytes.data());
      } else if (Modbus16BitKind(kind)) {
        given = v->IsOfClass(ClassTNodRessIEModBusMOT16B) && Modbus16BitsWordBytes(*v, bytes.data(), number);
      } else {
        n = 4;
        step = range->ElementSize();
        given =
            v->IsOfClass(ClassTNodRessIEModBusAnalog) && Modbus32BitBytes(*v, *range, bytes.data(), number);
      }
    }
    if (given) {
      if (v->Exports()) v->ExportDone(number);
      exchange_.Status = kMBStatusOk;
    }
    // A value that does not fit whole ends the reply, so none is cut in two.
    if (size + n > modbus::kDataMax) break;
    std::copy_n(bytes.begin(), n, pdu.Data.begin() + static_cast<ptrdiff_t>(size));
    size += n;
    offset += step;
  }
  pdu.ByteCount = static_cast<uint8_t>(size);
  MarkExchangeDone();
}

// Stores the bits written by the master as imports. Addresses without a digital variable are
// skipped, and one accepted bit is enough for an ok reply.
void TNodRessIESiteModBus::ServeWriteBits(TNodRessIEModBusAddRange* range) {
  modbus::TPdu& pdu = exchange_.Pdu;
  const size_t count = pdu.Function == 5 ? 1 : pdu.ByteCount;
  for (uint32_t i = 0; i < pdu.Quantity && i / 8 < count && pdu.Start + i <= 0xFFFF; ++i) {
    auto* v = FindModbusVariable(static_cast<uint16_t>(pdu.Start + i), pdu.Function, range);
    if (v == nullptr || !v->IsOfClass(ClassTNodRessIEModBusDigital)) continue;
    // Function 5 carries its value as a whole byte, 0xFF for on, while function 15 packs eight
    // bits to a byte, lowest first, so bit 10 is bit 2 of byte 1.
    const bool value = pdu.Function == 5 ? pdu.Data[0] == 0xFF : ((pdu.Data[i / 8] >> (i % 8)) & 1) != 0;
    uint16_t number = 0;
    v->GetPendingImport(number);
    if (v->ImportBoolean(value, number)) exchange_.Status = kMBStatusOk;
  }
  MarkExchangeDone();
}

// Stores the registers written by the master, with i counting registers and k counting data bytes.
// Both must advance together, also over registers that nobody serves, or later values would be
// taken from the wrong bytes.
void TNodRessIESiteModBus::ServeWriteRegisters(TNodRessIEModBusAddRange* range) {
  modbus::TPdu& pdu = exchange_.Pdu;
  uint32_t i = 0;
  size_t k = 0;
  while (i < pdu.Quantity && k + 1 < pdu.ByteCount && pdu.Start + i <= 0xFFFF) {
    auto* v = FindModbusVariable(static_cast<uint16_t>(pdu.Start + i), pdu.Function, range);
    uint16_t number = 0;
    // The number of a waiting import is fetched first, so that the value handed over below can be
    // matched to that request.
    if (v != nullptr) v->GetPendingImport(number);
    if (v == nullptr) {
      ++i;
      k += 2;
    } else if (ModbusWordKind(range->Kind()) || Modbus16BitKind(range->Kind())) {
      const bool word16 = Modbus16BitKind(range->Kind());
      bool done = false;
      if (word16 && v->IsOfClass(ClassTNodRessIEModBusMOT16B))
        done = ImportModbus16Bits(*v, &pdu.Data[k], number);
      if (!word16 && v->IsOfClass(ClassTNodRessIEModBusMOT))
        done = ImportModbusWord(*v, *range, &pdu.Data[k], number);
      if (done) exchange_.Status = kMBStatusOk;
      ++i;
      k += 2;
    } else {
      const uint32_t size = range->ElementSize();
      // A 32-bit value is written whole: its registers must all be in the request.
      if (i + size > pdu.Quantity || k + 3 >= pdu.ByteCount) break;
      if (v->IsOfClass(ClassTNodRessIEModBusAnalog)) {
        const bool done = ModbusFloatKind(range->Kind()) ? ImportModbusFloat(*v, *range, &pdu.Data[k], number)
                                                         : ImportModbusLong(*v, *range, &pdu.Data[k], number);
        if (done) exchange_.Status = kMBStatusOk;
      }
      i += size;
      k += 4;
    }
  }
  MarkExchangeDone();
}
