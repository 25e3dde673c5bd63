// Appointment-based stations on the manual clock: the appointment text, a station's publication with the
// code "2E" (its site, appointment and variables, its credentials), the appointment's programming, kept and
// lost appointments and their counters, and the appointment agent (its settings, its cycle, the slots per
// receiving modem, the initialisation SMS, a missed appointment and the reinitialisation).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "net/core/modem_link.h"
#include "net/dialup/modem_network.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"
#include "services/alarms/agents_folder.h"
#include "services/alarms/morla_agent.h"
#include "services/alarms/morla_appointment.h"
#include "services/alarms/morla_site.h"
#include "services/alarms/morla_texts.h"
#include "services/zop/subscription.h"
#include "testing/alarms.h"
#include "testing/values.h"
#include "tree/attributes/attributes.h"
#include "tree/process/process_root.h"

namespace morla_test {

// 2026-06-18 00:00:00 UTC, a day start.
constexpr int32_t kDay = 835056000;

// Modem networks whose line is up without a port: a receiving modem and a GSM modem.
class TLineUpModem : public TNodNetU {
 public:
  const TNodClass& Class() const override;
  // Reports the line as up or down straight from the run command, with error 0, so a modem counts
  // as running once it is switched on and no port is opened.
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override {
    status = run ? 1 : 0;
    error = 0;
  }
  // Does nothing, so an SMS put on the modem's stack stays there until a test takes it off.
  void Poll() override {}
};
ORVO_NOD_CLASS_DEFINE(TLineUpModem, TNodNetU, NodInfoDefault(kKindBoolean, 0));

class TLineUpGsmModem : public TNodNetModemGSM {
 public:
  const TNodClass& Class() const override;
  void ApplyRunState(bool run, uint8_t& status, uint8_t& error) override {
    status = run ? 1 : 0;
    error = 0;
  }
  void Poll() override {}
};
ORVO_NOD_CLASS_DEFINE(TLineUpGsmModem, TNodNetModemGSM, NodInfoDefault(kKindBoolean, 0));

// ======== the text

TEST(AppointmentText, WritesAndReadsTheFields) {
  MorlaAppointment a;
  // Format 8 is the compact form, year to second in 14 digits. The same format is used for the
  // date field and for the updating time.
  a.Date = ParseDateTime("20240305102500", 8);
  a.Priority = 1;
  a.Label = "APsud";
  a.Phone = "0123456789";
  a.Status = 6;
  // Without the tail the text has six fields. Duration was not set and is written as two digits,
  // "00".
  EXPECT_EQ(FormatAppointment(a, false), "20240305102500;1;00;APsud;0123456789;6");
  a.SMS = true;
  a.Updating = ParseDateTime("20240305090000", 8);
  // The tail adds two fields, the word SMS and the time of the last update.
  EXPECT_EQ(FormatAppointment(a, true), "20240305102500;1;00;APsud;0123456789;6;SMS;20240305090000");
  a.SMS = false;
  // With SMS off its field is left empty but keeps its separator, so the updating time stays the
  // eighth field.
  EXPECT_EQ(FormatAppointment(a, true), "20240305102500;1;00;APsud;0123456789;6;;20240305090000");
  // A record without a date is written as an empty text, even when the tail is asked for, and not
  // as a row of zeros and separators.
  EXPECT_EQ(FormatAppointment(MorlaAppointment(), true), "");

  // Each row gives a text and the record expected from it. Out-of-range numbers are pulled to the
  // limit: priority 7 becomes 2, duration 150 becomes 99 and status 300 becomes 99. A label of 26
  // letters is cut to 20. Dates count seconds from 2000-01-01, so "20000101000000" gives 0, the
  // value that marks an empty record.
  const struct {
    const char* Text;
    bool Tail;
    int32_t Date;
    int Priority, Duration, Status;
    const char* Label;
    bool Sms;
  } cases[] = {
      {"20240305102500;1;05;APsud;0123456789;6;SMS;20240305090000", true, a.Date, 1, 5, 6, "APsud", true},
      {"20240305102500;7;150;Lab;1;300", false, a.Date, 2, 99, 99, "Lab", false},  // clamped
      {"20240305102500;1;00;ABCDEFGHIJKLMNOPQRSTUVWXYZ;1;1", false, a.Date, 1, 0, 1, "ABCDEFGHIJKLMNOPQRST",
       false},
      {";1;00;L;1;1", false, 0, 0, 0, 0, "", false},          // no date: empty
      {"tomorrow;1;00;L;1;1", false, 0, 0, 0, 0, "", false},  // unreadable date: empty
      {"20000101000000;1;00;L;1;1", false, 0, 0, 0, 0, "", false},
      {"", true, 0, 0, 0, 0, "", false},
  };
  for (const auto& c : cases) {
    // The second argument is the reading time. It becomes Updating when the text has no tail to
    // supply one.
    const MorlaAppointment r = ParseAppointment(c.Text, 1234, c.Tail);
    EXPECT_EQ(r.Date, c.Date) << c.Text;
    EXPECT_EQ(r.Priority, c.Priority) << c.Text;
    EXPECT_EQ(r.Duration, c.Duration) << c.Text;
    EXPECT_EQ(r.Status, c.Status) << c.Text;
    EXPECT_EQ(r.Label, c.Label) << c.Text;
    EXPECT_EQ(r.SMS, c.Sms) << c.Text;
    // Empty records are left out because they carry no updating time to compare, and the row with
    // a tail because its time comes from the text.
    if (r.Date != 0 && !c.Tail) {
      EXPECT_EQ(r.Updating, 1234) << c.Text;
    }
  }
  EXPECT_EQ(AppointmentStatusText(0), "00:---");
  // The text starts with the status as two digits and a colon. What follows depends on the
  // language table, so it is not compared here.
  EXPECT_EQ(AppointmentStatusText(6).substr(0, 3), "06:");
  // Dropping the two digits leaves the wording, which must be the same for any two unknown
  // statuses such as 42 and 99.
  EXPECT_EQ(AppointmentStatusText(42).substr(2), AppointmentStatusText(99).substr(2));  // "Error"
}

// ======== the station and its appointment

// Counts the change notifications of a node.
struct TCounter {
  int Count = 0;
  void Heard(TNod*, int kind) {
    // Other kinds of event also reach a listener, so they are filtered out to make Count the
    // number of value changes.
    if (kind == kNodChanged) ++Count;
  }
};

// Runs each test on a rig with a manual clock. Stations come into being the way they do in
// service, by a publication handed to the subscription folder, and time moves when a test runs the
// rig or sets the clock.
class Station : public ::testing::Test {
 protected:
  // The clock starts at 08:00 of the test day. kDay is 9665 days of 86400 s counted from
  // 2000-01-01, and 8 * 3600 is added to it.
  Station() : rig_(kDay + 8 * 3600) {}
  void SetUp() override { rig_.RunSeconds(4); }

  // Wraps the text in a record as a received message would be and hands it to the folder without a
  // connection. The result is 0 when the publication is taken and 3 when its credentials are
  // refused.
  uint8_t Deliver(const std::string& message) {
    TBuffer buffer(static_cast<uint32_t>(message.size()) + 1, 64);
    buffer.Append(message.data(), static_cast<uint32_t>(message.size()));
    TZODValue record;
    ValueFromBlob(record, &buffer);
    return SubscriptionFolder()->HandlePublication(nullptr, nullptr, record);
  }
  TNodRessIESiteMorla* Site(const std::string& identity) {
    // Gives null both when the identity is unknown and when the site found is of another class, so
    // callers check the result before using it.
    return dynamic_cast<TNodRessIESiteMorla*>(SubscriptionFolder()->FindSiteByIdentity(identity));
  }
  // A station "ST<n>" made by its first publication, with a telephone number.
  TNodRessIESiteMorla* MakeStation(int n) {
    const std::string id = "ST" + std::to_string(n);
    // A header with no variable lines is enough to make the site and its appointment. It carries
    // the delivered credentials SYSTEM:0.
    Deliver(id + "\tSYSTEM:0\t2E\t0\tFalse\t\r");
    TNodRessIESiteMorla* site = Site(id);
    // A failed publication leaves site null. It is returned as it is, so that the calling test
    // stops at its own ASSERT_NE.
    if (site != nullptr)
      SetChildText(*site, TNodRessIESiteTele::kPhoneNumber, "06000000" + std::to_string(n));
    return site;
  }
  int32_t Now() { return NowUtc(); }
  // The clock set to the UTC time, read by one scheduler pass.
  void SetNow(int32_t utc) {
    rig_.Clock().SetUtcSecs(utc);
    // Moving the clock alone runs nothing. This short pass lets the scheduler work once at the new
    // time before the test goes on.
    rig_.RunMs(10);
  }

  TAlarmRig rig_;
};

TEST_F(Station, APublicationWithCode2EMakesAStationWithItsAppointmentAndVariables) {
  ASSERT_NE(SubscriptionFolder(), nullptr);
  // The header, kept apart because every later publication to this site must repeat the same
  // identity and credentials.
  const std::string head = "Pumping-3\tSYSTEM:0\t2E\t0\tFalse\t\r";
  // The lines between BuildBegin and BuildEnd declare the site's variables. A station text holds
  // kind, class, code, value and information separated by "|", so "3|2|A|12.5|Pressure" must come
  // back as 3, 2, 'A', "12.5" and "Pressure".
  ASSERT_EQ(Deliver(head + "20260618080000\tSITE\tPumping 3\tV7.R.\tBuildBegin\r"
                           "20260618080000\t:Station.Status1\tPressure\tV7.R.\t3|2|A|12.5|Pressure\r"
                           "20260618080000\t:Station.Status2\tLevel\tV7.R.\t\r"
                           "20260618080000\t:Station.Count\tCount\tV7.R.\t5\r"
                           "20260618080000\tSITE\tPumping 3\tV7.R.|3\tBuildEnd\r"),
            0);
  // The identity was published as "Pumping-3", so finding it in lower case shows that the search
  // ignores case.
  TNodRessIESiteMorla* site = Site("pumping-3");
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(GetChildSmall(*site, TNodRessIESiteTele::kKind), 5);
  EXPECT_TRUE(GetChildBoolean(*site, kIESiteBuild));
  EXPECT_TRUE(site->UsesDefaultCredentials());
  TNodRessIEMorlaAppointment* appointment = site->Appointment();
  ASSERT_NE(appointment, nullptr);
  EXPECT_EQ(appointment->Id(), TNodRessIESiteMorla::kAppointment);
  EXPECT_EQ(appointment->GetName(), "Appoint");
  EXPECT_EQ(appointment->GetLabel(), GetText(kTextMorlaAppointmentOf) + " \"Pumping-3\"");

  auto* status1 =
      dynamic_cast<TNodRessIEMorla*>(SubscriptionFolder()->FindVariableByAddress(site, ":Station.Status1"));
  // Published as ":Station.Status2": addresses are matched without regard to case too.
  auto* status2 =
      dynamic_cast<TNodRessIEMorla*>(SubscriptionFolder()->FindVariableByAddress(site, ":station.status2"));
  ASSERT_NE(status1, nullptr);
  ASSERT_NE(status2, nullptr);
  // A text variable whose path has no ".Status" stays a plain text variable.
  TNodRessImportExport_* count = SubscriptionFolder()->FindVariableByAddress(site, ":Station.Count");
  ASSERT_NE(count, nullptr);
  // The class is chosen from the address, so this variable must not be a TNodRessIEMorla although
  // it arrived in the same publication with the same type text.
  EXPECT_EQ(dynamic_cast<TNodRessIEMorla*>(count), nullptr);
  // The raw state and the state texts are compared after this half second of scheduling. The table
  // further down reads kind, class, code and direction right after the delivery, with no run in
  // between.
  rig_.RunSeconds(0.5);
  EXPECT_EQ(status1->VJKind(), 3);
  EXPECT_EQ(GetChildLong(*status1, kRessClass), 2);
  EXPECT_EQ(status1->VJCode(), 'A');
  EXPECT_EQ(status1->VJValue(), "12.5");
  EXPECT_EQ(status1->VJInfo(), "Pressure");
  EXPECT_TRUE(status1->RawState());
  EXPECT_EQ(status1->GetStateText(), "12.5 Pressure");
  // The short status is padded with blanks to 16 characters: "12.5 Pressure" has 13, so three
  // follow.
  EXPECT_EQ(status1->GetShortStatus(), "12.5 Pressure   ");
  // An empty text: kind 0, class 0, a blank code, empty value and info; raw state off.
  EXPECT_EQ(status2->VJKind(), 0);
  EXPECT_EQ(GetChildLong(*status2, kRessClass), 0);
  EXPECT_EQ(status2->VJCode(), ' ');
  EXPECT_EQ(status2->VJValue(), "");
  EXPECT_FALSE(status2->RawState());

  // Clamps; a change of kind to 769 makes a remote control, any other kind import only.
  const struct {
    const char* Text;
    int Kind, Class;
    char Code;
    uint8_t Direction;
  } cases[] = {
      {"99999|42|-|x|y", 10000, 9, '-', kIEImportOnly},
      {"-5|-1|+|x|y", 0, 0, '+', kIEImportOnly},
      {"769|1|.|ON|Valve", 769, 1, '.', kIEBoth},
      {"770|1|.|3|Week", 770, 1, '.', kIEImportOnly},
  };
  // The rows go to the same variable one after the other, so their order matters: 769 opens it in
  // both directions and 770 must then take it back to import only. The status1 pointer stays good
  // because a repeated publication updates the node it finds.
  for (const auto& c : cases) {
    ASSERT_EQ(Deliver(head + "20260618080100\t:Station.Status1\tPressure\tV7.R.\t" + c.Text + "\r"), 0);
    EXPECT_EQ(status1->VJKind(), c.Kind) << c.Text;
    EXPECT_EQ(GetChildLong(*status1, kRessClass), c.Class) << c.Text;
    EXPECT_EQ(status1->VJCode(), c.Code) << c.Text;
    // Kind() is the direction of exchange of the variable, not the kind number carried in the
    // text, which VJKind() gives.
    EXPECT_EQ(status1->Kind(), c.Direction) << c.Text;
  }
  // Wrong credentials are refused; a second publication finds the same site and appointment.
  for (const char* credentials : {"SYSTEM:1", "OTHER:0", "", "SYSTEM:"})
    EXPECT_EQ(Deliver(std::string("Pumping-3\t") + credentials + "\t2E\t0\tFalse\t\r"), 3) << credentials;
  EXPECT_EQ(Deliver(head), 0);
  int sites = 0;
  // IsOfClass adds 1 for each site of the class, so a repeated or refused publication that had
  // made a second site would show here.
  for (TNod* node : ResourceRegistry()->RegisteredNodes()) sites += node->IsOfClass(ClassTNodRessIESiteMorla);
  EXPECT_EQ(sites, 1);
  // Compares the pointers: the appointment must be the same node, since a new one would have lost
  // its counters and its agreed date.
  EXPECT_EQ(site->Appointment(), appointment);
  // Once the installer gives the site its own password, the delivered one is refused.
  site->SetPassword("x7-Long&Secret");
  EXPECT_FALSE(site->UsesDefaultCredentials());
  EXPECT_EQ(Deliver(head), 3);
  EXPECT_EQ(Deliver("Pumping-3\tSYSTEM:x7-Long&Secret\t2E\t0\tFalse\t\r"), 0);
}

// An appointment is taken when its date lies strictly between now and the 40-day limit, its label
// is not empty and the station is not on hold. A refusal must leave no trace, neither in ToMake
// nor in the export number.
TEST_F(Station, AppointmentsAreProgrammedOnlyAheadWithALabelAndWithoutHold) {
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  // Read once for all rows. Nothing runs the clock inside the loop, so limits such as one second
  // ahead stay exact.
  const int32_t now = Now();
  const struct {
    // Both ends of the window are excluded: now itself and now + kAheadMax are refused, while now
    // + 1 and now + kAheadMax - 1 are taken.
    int32_t Date;
    const char* Label;
    bool Hold;
    bool Taken;
  } cases[] = {
      {0, "AP", false, false},
      {now, "AP", false, false},
      {now - 60, "AP", false, false},
      {now + TNodRessIEMorlaAppointment::kAheadMax, "AP", false, false},  // 40 days ahead
      {now + 50 * 86400, "AP", false, false},
      {now + 600, "", false, false},
      {now + 600, "AP", true, false},
      {now + TNodRessIEMorlaAppointment::kAheadMax - 1, "AP", false, true},
      {now + 1, "AP", false, true},
  };
  for (const auto& c : cases) {
    // Clears what an earlier row programmed, so that a date found in ToMake can only come from the
    // row under test.
    apt.ResetAppointments();
    SetChildBoolean(apt, TNodRessIEMorlaAppointment::kHold, c.Hold);
    // Taken after the reset and the hold setting, so that any change seen later is due to
    // ProgramAppointment.
    const uint16_t export_no = apt.ExportNo();
    EXPECT_EQ(apt.ProgramAppointment(c.Date, 1, false, "0102030405", c.Label, 0), c.Taken) << c.Date - now;
    EXPECT_EQ(apt.ToMake().Date, c.Taken ? c.Date : 0) << c.Date - now;
    EXPECT_EQ(apt.HasPendingExport(), c.Taken) << c.Date - now;
    if (!c.Taken) {
      // The export number identifies what waits for the station, so a refused appointment must not
      // move it on.
      EXPECT_EQ(apt.ExportNo(), export_no);
    }
  }
  SetChildBoolean(apt, TNodRessIEMorlaAppointment::kHold, false);
  // The record as the pins and the station see it.
  ASSERT_TRUE(
      apt.ProgramAppointment(now + 3600, 1, false, "0102030405060708090", "A-label-longer-than-20", 0));
  // Labels keep 20 characters and telephone numbers 15, here cut from 22 and 18.
  EXPECT_EQ(apt.ToMake().Label, "A-label-longer-than-");
  EXPECT_EQ(apt.ToMake().Phone, "010203040506070");
  // Status 6 belongs to an appointment still to be taken by the station. It turns into 1 when the
  // export is done.
  EXPECT_EQ(apt.ToMake().Status, 6);
  EXPECT_EQ(apt.GetExportAddressText(), ":Appoint.Cmd");
  EXPECT_EQ(apt.GetExportValueText(), FormatAppointment(apt.ToMake(), false));
  // The station's own list has not been read yet, so its entries are still blank.
  EXPECT_EQ(GetChildText(apt, TNodRessIEMorlaAppointment::kAPT0 + 2), "");
  // The station's list read back: APT0..APT4, one after the other.
  EXPECT_EQ(apt.GetAddressText(), ":Appoint.APT0");
  uint16_t number = 0;
  for (int i = 0; i < 5; ++i) {
    // GetPendingImport hands out a number that must be given back to ImportString, which ties the
    // answer to the request it was made for.
    ASSERT_TRUE(apt.GetPendingImport(number)) << i;
    EXPECT_EQ(apt.GetAddressText(), ":Appoint.APT" + std::to_string(i));
    // The index becomes the last digit of the seconds, 12:00:00 to 12:00:04, so a record stored in
    // the wrong place would be noticed.
    EXPECT_TRUE(apt.ImportString("2026061812000" + std::to_string(i) + ";1;00;AP;1;2", number));
  }
  // The list is finished after APT4, and reading does not start over by itself.
  EXPECT_FALSE(apt.GetPendingImport(number));
  // Record counts the station's list from index 2, so APT4 is record 6.
  EXPECT_EQ(apt.Record(2 + 4).Date, ParseDateTime("20260618120004", 8));
  // The list texts carry no tail, so the time of reading is noted. The clock has not moved since.
  EXPECT_EQ(apt.Record(2 + 4).Updating, Now());
}

// Walks through the exchange ProgramAppointment, then ExportDone when the station takes the new
// date. ExportDone compares the clock with the appointment agreed before and counts it as kept
// when they differ by less than 300 s.
TEST_F(Station, AnAcknowledgementWithin300SecondsCountsAKeptAppointment) {
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  // Lets the counter notify its listeners, which the table below relies on.
  SetChildBoolean(apt, TNodRessIEMorlaAppointment::kEventOnAck, true);
  const int32_t t0 = Now();
  // The first appointment agreed: nothing to count yet.
  ASSERT_TRUE(apt.ProgramAppointment(t0 + 3600, 1, false, "1", "AP", 0));
  // Acknowledges the current export by its number, as when the station has taken the command.
  // ToMake then moves into Schedule.
  ASSERT_TRUE(apt.ExportDone(apt.ExportNo()));
  EXPECT_EQ(apt.CptAck(), 0u);
  EXPECT_EQ(apt.Schedule().Date, t0 + 3600);
  EXPECT_EQ(apt.Schedule().Status, 1);
  EXPECT_TRUE(apt.ToMake().Empty());
  // After an export the appointment goes back to reading the command address, to see what the
  // station recorded, before it would read the list.
  EXPECT_EQ(apt.ImportStep(), TNodRessIEMorlaAppointment::kToMake);
  EXPECT_EQ(apt.GetAddressText(), ":Appoint.Cmd");

  // Calls late by 299 and by 300 s; early by 299 s; at 999999999 the counter stays.
  const struct {
    int32_t Late;
    uint32_t Before, After;
  } cases[] = {{299, 0, 1}, {300, 1, 1}, {-299, 1, 2}, {0, 999999999, 999999999}};
  // The rows form a chain: the appointment taken in one row is the agreed one of the next, a day
  // later each time.
  for (const auto& c : cases) {
    SetChildLong(apt, TNodRessIEMorlaAppointment::kCptAck, static_cast<int32_t>(c.Before));
    const int32_t agreed = apt.Schedule().Date;
    ASSERT_NE(agreed, 0);
    // The station calls at this moment. At 299 s the counter goes from 0 to 1, at 300 s it stays
    // at 1, and at -299 s it goes from 1 to 2.
    SetNow(agreed + c.Late);
    // A new appointment must be waiting before the call, because ExportDone is what both judges
    // the old one and takes the new one.
    ASSERT_TRUE(apt.ProgramAppointment(agreed + 86400, 1, false, "1", "AP", 0));
    TNod* counter = apt.ChildById(TNodRessIEMorlaAppointment::kCptAck);
    TCounter heard;
    // Subscribed after the counter was preset, so that the preset is not heard as a change.
    ASSERT_TRUE(counter->Subscribe(TNodListener::Bind<&TCounter::Heard>(&heard)));
    ASSERT_TRUE(apt.ExportDone(apt.ExportNo()));
    // heard is local to this row, so the counter must forget it before it goes out of scope.
    counter->Unsubscribe(TNodListener::Bind<&TCounter::Heard>(&heard));
    EXPECT_EQ(apt.CptAck(), c.After) << c.Late;
    // A notification goes with a real change: a late call, or a counter already at its ceiling of
    // 999999999, stays silent.
    EXPECT_EQ(heard.Count, c.After != c.Before ? 1 : 0) << c.Late;
    // Whatever the lateness, the appointment taken becomes the agreed one.
    EXPECT_EQ(apt.Schedule().Date, agreed + 86400) << c.Late;
    EXPECT_TRUE(apt.ToMake().Empty()) << c.Late;
  }
  // A call that is 300 s late is not kept, yet ExportDone does not count it as lost either. That
  // counter moves through MarkLost.
  EXPECT_EQ(apt.CptLost(), 0u);
}

TEST_F(Station, ALostAppointmentCountsAndBreaksTheCycle) {
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  ASSERT_TRUE(apt.ProgramAppointment(Now() + 3600, 1, false, "1", "AP", 0));
  ASSERT_TRUE(apt.ExportDone(apt.ExportNo()));
  // The station confirms the appointment it recorded (command state 1).
  uint16_t number = 0;
  ASSERT_TRUE(apt.GetPendingImport(number));
  // The answer "1" on the command address is a bare state and not an appointment text. With it the
  // cycle is whole.
  ASSERT_TRUE(apt.ImportString("1", number));
  EXPECT_FALSE(apt.CycleBroken());
  rig_.RunSeconds(0.5);
  EXPECT_FALSE(apt.RawState());
  // Adds one to the lost counter, breaks the cycle and empties the agreed appointment. The raw
  // state follows after a run of the scheduler.
  apt.MarkLost();
  EXPECT_EQ(apt.CptLost(), 1u);
  EXPECT_TRUE(apt.CycleBroken());
  EXPECT_TRUE(apt.Schedule().Empty());
  rig_.RunSeconds(0.5);
  EXPECT_TRUE(apt.RawState());
  // The fault text is reduced to unaccented letters and padded to 16 characters, the width of the
  // short status.
  EXPECT_EQ(apt.GetShortStatus(), PadRight(StripAccents(GetText(kTextMorlaFault)), 16));
  SetChildLong(apt, TNodRessIEMorlaAppointment::kCptLost, 1234567890);
  // A larger number can be stored in the child, but reading it stops at the counter's ceiling.
  EXPECT_EQ(apt.CptLost(), 999999999u);
  // Resetting clears the counters together with the appointments, so the state text goes back to
  // dashes.
  apt.ResetAppointments();
  EXPECT_EQ(apt.CptLost(), 0u);
  EXPECT_EQ(apt.GetStateText(), "---");
}

// ======== the agent

class Agent : public Station {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the agent is created in a tree that has already run.
    Station::SetUp();
    agent_ = dynamic_cast<TNodAgentTeleMorla*>(rig_.Folder().CreateAgent(TNodAgentTeleMorla::kClassId));
    ASSERT_NE(agent_, nullptr);
    SetAsBoolean(*agent_, true);
  }
  void TearDown() override {
    // The modems hang from the rig's root and not from the agents folder. They are destroyed here,
    // while the rig still exists.
    for (TNod* modem : modems_) modem->Destroy();
  }
  // A modem network of the root with its own number, switched on and reporting a running line.
  TNodNetU* AddModem(const TNodClass& cls, const std::string& name, const std::string& number) {
    auto* modem = static_cast<TNodNetU*>(rig_.Root().FindOrCreateChild(&cls, name, true));
    SetChildText(*modem, kModemNetModemNumber, number);
    SetAsBoolean(*modem->ChildById(kModemNetSmsTxEnabled), true);
    SetAsBoolean(*modem->ChildById(kModemNetHayes), false);
    // Switched on last, when the number and the SMS settings are in place.
    modem->SetValue(Bool(true));
    modems_.push_back(modem);
    return modem;
  }
  void Link(TNod& site) { SetChildText(site, TNodRessIESiteMorla::kAPTAgent, agent_->GetPath()); }
  // The SMS the GSM modem would send, taken off its stack.
  std::vector<TSmsRecord> TakeSms(TNodNetU& gsm) {
    // Empties the stack as a sending modem would. A test that leaves an SMS there keeps the modem
    // busy and stops the agent from programming.
    std::vector<TSmsRecord> out;
    TSmsRecord record;
    while (gsm.SmsServices().PopSms(record)) out.push_back(record);
    return out;
  }

  TNodAgentTeleMorla* agent_ = nullptr;
  std::vector<TNod*> modems_;
};

TEST_F(Agent, SettingsAreReadAndClamped) {
  // The default start is midnight of the current day, although the clock reads 08:00.
  EXPECT_EQ(agent_->APTStart(), kDay);
  // Without a label of its own the agent uses "AP" followed by its name.
  EXPECT_EQ(agent_->APTLabel(), "AP" + agent_->GetName());
  // Settings are written as text and read back as stored numbers. A start may be a date, a plain
  // number of seconds or dashes for none. The slot length is held between 60 and 1800 s, the
  // interval between 1800 s and 3456000 s, which is 40 days.
  const struct {
    int32_t Id;
    const char* Text;
    int32_t Stored;
  } cases[] = {
      {TNodAgentTeleMorla::kAPTStart, "05/03/2024 10:00:00", ParseDateTime("20240305100000", 8)},
      {TNodAgentTeleMorla::kAPTStart, "1234", 1234},
      {TNodAgentTeleMorla::kAPTStart, "--/--/----", 0},
      {TNodAgentTeleMorla::kAPTDelay, "100", 100},
      {TNodAgentTeleMorla::kAPTDelay, "10", 60},
      {TNodAgentTeleMorla::kAPTDelay, "99999", 1800},
      {TNodAgentTeleMorla::kAPTInterval, "10000000", 3456000},
      {TNodAgentTeleMorla::kAPTInterval, "-3", 1800},
  };
  for (const auto& c : cases) {
    SetChildText(*agent_, c.Id, c.Text);
    EXPECT_EQ(GetChildLong(*agent_, c.Id), c.Stored) << c.Text;
  }
  SetChildText(*agent_, TNodAgentTeleMorla::kAPTLabel, "A-label-of-more-than-twenty");
  EXPECT_EQ(agent_->APTLabel(), "A-label-of-more-than");
}

// A start that has passed is moved on by whole intervals until it is at least 900 s away. At 23:50
// midnight is 600 s off, so the day after is chosen; at 23:44 it is 960 s off and is kept.
TEST_F(Agent, TheNextCycleStartsAtLeast15MinutesAhead) {
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTStart, kDay);
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTInterval, 86400);
  const struct {
    int32_t Now;
    int32_t Next;
  } cases[] = {
      {kDay + 23 * 3600 + 50 * 60, kDay + 2 * 86400},  // tomorrow 00:00 is less than 900 s ahead
      {kDay + 23 * 3600 + 44 * 60, kDay + 86400},
      {kDay - 60, kDay},  // a start ahead is kept, however close
      {kDay, kDay},
  };
  for (const auto& c : cases) {
    SetNow(c.Now);
    EXPECT_EQ(agent_->NextCycleStart(), c.Next) << c.Now - kDay;
  }
  // Asked while the agent has no receiving modem and no station; 0 stands for no date.
  EXPECT_EQ(agent_->AppointmentTime(0), 0);
  SetAsBoolean(*agent_, false);
  // A disabled agent has no next cycle, whatever its start and interval.
  EXPECT_EQ(agent_->NextCycleStart(), 0);
}

// Stations are spread over the receiving modems in turn, and a new slot begins when each modem has
// one. With two modems, station i counted from 0 gets t + (i / 2) * 300 and modem i % 2, so the
// fifth station falls at t + 600 on the first modem.
TEST_F(Agent, StationsShareSlotsPerModemAndGetTheirFirstAppointmentBySms) {
  TNodNetU* rx1 = AddModem(ClassTLineUpModem, "Rx1", "0140000001");
  TNodNetU* rx2 = AddModem(ClassTLineUpModem, "Rx2", "0140000002");
  TNodNetU* gsm = AddModem(ClassTLineUpGsmModem, "Gsm", "0600000000");
  SetChildText(*agent_, TNodAgentTeleMorla::kModemRx1, rx1->GetPath());
  // The settings of the receiving modems have consecutive ids, so the second is the first plus
  // one.
  SetChildText(*agent_, TNodAgentTeleMorla::kModemRx1 + 1, rx2->GetPath());
  SetChildText(*agent_, TNodAgentTeleMorla::kModemSMS, gsm->GetPath());
  SetChildText(*agent_, TNodAgentTeleMorla::kAPTLabel, "APsud");
  // The cycle starts at 10:00 today (the clock reads 08:00); slots of 300 s.
  const int32_t t = kDay + 10 * 3600;
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTStart, t);
  std::vector<TNodRessIESiteMorla*> stations;
  for (int n = 1; n <= 5; ++n) {
    // The order of creation is the order in which slots are given out, which the expected tables
    // below depend on.
    stations.push_back(MakeStation(n));
    ASSERT_NE(stations.back(), nullptr);
    Link(*stations.back());
  }
  // One station per tick; the SMS stack must be empty for the next SMS (the modem sends it meanwhile).
  std::vector<TSmsRecord> sent;
  ASSERT_TRUE(rig_.RunUntil(
      [&] {
        // Taking the SMS off inside the condition frees the modem on each pass. Without it the
        // agent would stop after the first station.
        for (const TSmsRecord& r : TakeSms(*gsm)) sent.push_back(r);
        return sent.size() >= 5;
      },
      5000));
  // The GSM modem sends SMS but does not receive station calls, so it is not counted.
  EXPECT_EQ(agent_->ModemCount(), 2);
  const int32_t expected[] = {t, t, t + 300, t + 300, t + 600};
  const char* modem[] = {"0140000001", "0140000002", "0140000001", "0140000002", "0140000001"};
  for (size_t i = 0; i < 5; ++i) {
    TNodRessIEMorlaAppointment& apt = *stations[i]->Appointment();
    EXPECT_EQ(apt.Schedule().Date, expected[i]) << i;
    EXPECT_TRUE(apt.Schedule().SMS) << i;
    EXPECT_EQ(apt.Schedule().Phone, modem[i]) << i;
    // An appointment sent by SMS is agreed at once, without waiting for the station to call and
    // take it.
    EXPECT_TRUE(apt.ToMake().Empty()) << i;
    EXPECT_EQ(sent[i].Recipient(), "06000000" + std::to_string(i + 1)) << i;
    // After its prefix the SMS carries the appointment text without the tail: date, priority 1,
    // duration 00, label, the modem to call and status 6.
    EXPECT_EQ(sent[i].Text(), "ZIP>APT!;" + FormatSecs(expected[i], 8) + ";1;00;APsud;" + modem[i] + ";6")
        << i;
    EXPECT_EQ(sent[i].Kind(), 1) << i;
  }
  EXPECT_EQ(GetChildLong(*agent_, 0), 1);  // still enabled
  // With the agreed slots ahead and no later slot computed, the stations are left alone.
  rig_.RunSeconds(2);
  EXPECT_TRUE(TakeSms(*gsm).empty());
  for (TNodRessIESiteMorla* s : stations) EXPECT_TRUE(s->Appointment()->ToMake().Empty());
}

// Follows one station through three cycles an hour apart: programmed by SMS for 10:00, kept and
// renewed by its call for 11:00, then lost and programmed again by SMS for 12:00.
TEST_F(Agent, AMissedSlotIsLostAndAKeptOneCounts) {
  TNodNetU* rx = AddModem(ClassTLineUpModem, "Rx1", "0140000001");
  TNodNetU* gsm = AddModem(ClassTLineUpGsmModem, "Gsm", "0600000000");
  SetChildText(*agent_, TNodAgentTeleMorla::kModemRx1, rx->GetPath());
  SetChildText(*agent_, TNodAgentTeleMorla::kModemSMS, gsm->GetPath());
  const int32_t t = kDay + 10 * 3600;
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTStart, t);
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTInterval, 3600);
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  Link(*site);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  SetChildBoolean(apt, TNodRessIEMorlaAppointment::kEventOnLost, true);
  ASSERT_TRUE(rig_.RunUntil([&] { return apt.Schedule().Date == t; }, 2000));
  // Checks that one SMS went out, and also frees the modem for the one expected later.
  ASSERT_EQ(TakeSms(*gsm).size(), 1u);

  // 10:02, the station's slot running: the next cycle (11:00) lies beyond the agreed 10:00, so that
  // appointment waits for the station's call, without SMS.
  SetNow(t + 120);
  // Waits for the agent itself to prepare the next appointment; the test does not call
  // ProgramAppointment.
  ASSERT_TRUE(rig_.RunUntil([&] { return !apt.ToMake().Empty(); }, 2000));
  EXPECT_EQ(apt.ToMake().Date, t + 3600);
  EXPECT_FALSE(apt.ToMake().SMS);
  EXPECT_TRUE(apt.HasPendingExport());
  EXPECT_TRUE(TakeSms(*gsm).empty());
  // The station calls at 10:04:59 and takes it: kept.
  SetNow(t + 299);
  // Stands for the station's call. At 299 s after the agreed time it is still inside the 300 s
  // allowed.
  ASSERT_TRUE(apt.ExportDone(apt.ExportNo()));
  EXPECT_EQ(apt.CptAck(), 1u);
  EXPECT_EQ(apt.Schedule().Date, t + 3600);

  // It does not call at 11:00: at 11:05 the slot is lost, the cycle broken, and an SMS programs it again.
  SetNow(t + 3600 + 300);
  // The agent notices the loss by itself once the full slot of 300 s has passed without a call.
  ASSERT_TRUE(rig_.RunUntil([&] { return apt.CptLost() == 1; }, 2000));
  rig_.RunSeconds(0.5);
  EXPECT_TRUE(apt.CycleBroken());
  EXPECT_TRUE(apt.RawState());
  const std::vector<TSmsRecord> again = TakeSms(*gsm);
  ASSERT_EQ(again.size(), 1u);
  // At 11:05 the next start is 55 minutes away, well beyond the 15 minutes required, so no cycle
  // is skipped.
  EXPECT_EQ(apt.Schedule().Date, t + 2 * 3600);  // the next cycle start, 12:00
  EXPECT_TRUE(apt.Schedule().SMS);
  // The lost appointment leaves the count of kept ones as it was.
  EXPECT_EQ(apt.CptAck(), 1u);
}

// Sets up the obstacles one after the other and removes each in turn. The next obstacle is in
// place before the scheduler runs again, so at each stage a single cause explains why nothing is
// programmed.
TEST_F(Agent, NothingIsProgrammedWithoutModemNumberSmsModemOrWhileHeld) {
  TNodNetU* rx = AddModem(ClassTLineUpModem, "Rx1", "");
  TNodNetU* gsm = AddModem(ClassTLineUpGsmModem, "Gsm", "0600000000");
  SetChildText(*agent_, TNodAgentTeleMorla::kModemRx1, rx->GetPath());
  SetChildText(*agent_, TNodAgentTeleMorla::kModemSMS, gsm->GetPath());
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTStart, kDay + 10 * 3600);
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  Link(*site);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->ModemCount(), 0);  // a receiving modem without its number is not usable
  EXPECT_TRUE(apt.Schedule().Empty());
  SetChildText(*rx, kModemNetModemNumber, "0140000001");
  // Set before the next run, since the modem has just become usable and the station would
  // otherwise be programmed.
  SetChildBoolean(apt, TNodRessIEMorlaAppointment::kHold, true);
  rig_.RunSeconds(1);
  EXPECT_EQ(agent_->ModemCount(), 1);
  EXPECT_TRUE(apt.Schedule().Empty());
  SetChildBoolean(apt, TNodRessIEMorlaAppointment::kHold, false);
  // A GSM modem with an SMS waiting is busy.
  TSmsRecord waiting;
  waiting.SetText("other");
  // The waiting SMS is pushed right after the hold is lifted, with no run in between.
  ASSERT_TRUE(gsm->SmsServices().PushSms(waiting));
  rig_.RunSeconds(1);
  EXPECT_TRUE(apt.Schedule().Empty());
  // Takes off the waiting SMS. Finding exactly one also shows that the agent added none of its
  // own.
  ASSERT_EQ(TakeSms(*gsm).size(), 1u);
  // A station without a telephone number is never programmed.
  SetChildText(*site, TNodRessIESiteTele::kPhoneNumber, "");
  rig_.RunSeconds(1);
  EXPECT_TRUE(apt.Schedule().Empty());
  SetChildText(*site, TNodRessIESiteTele::kPhoneNumber, "0600000001");
  // With the number back, and nothing else changed, the station is programmed. The earlier refusal
  // was therefore due to the missing number.
  ASSERT_TRUE(rig_.RunUntil([&] { return !apt.Schedule().Empty(); }, 2000));
  EXPECT_EQ(TakeSms(*gsm).size(), 1u);
}

TEST_F(Agent, SettingsStationsAndAgreedAppointmentsComeBackFromTheApplicationFile) {
  SetChildText(*agent_, TNodAgentTeleMorla::kAPTLabel, "APest");
  SetChildLong(*agent_, TNodAgentTeleMorla::kAPTDelay, 120);
  TNodRessIESiteMorla* site = MakeStation(1);
  ASSERT_NE(site, nullptr);
  // A password of its own, since the delivered one would come back by default and prove nothing.
  site->SetPassword("Own-Station-Pw3");
  Link(*site);
  TNodRessIEMorlaAppointment& apt = *site->Appointment();
  ASSERT_TRUE(apt.ProgramAppointment(Now() + 3600, 1, true, "0140000001", "APest", 0));
  // Agrees the first appointment. The next call leaves a second one waiting in ToMake, to show
  // that it is not kept over a reload.
  ASSERT_TRUE(apt.ExportDone(apt.ExportNo()));
  ASSERT_TRUE(apt.ProgramAppointment(Now() + 7200, 1, false, "0140000001", "APest", 0));
  SetChildLong(apt, TNodRessIEMorlaAppointment::kCptAck, 12);
  SetChildLong(apt, TNodRessIEMorlaAppointment::kCptLost, 3);
  // Paths and names outlive the reload, pointers into the tree do not.
  const std::string site_path = site->GetPath();
  // The reload frees the agent: its name is taken before.
  const std::string agent_name = agent_->GetName();
  // A copy, not a reference, because the appointment it comes from is gone after the reload.
  const MorlaAppointment agreed = apt.Schedule();
  TZOD stream;
  ASSERT_TRUE(rig_.Save(stream));
  ASSERT_TRUE(rig_.Reload(stream));
  rig_.RunSeconds(4);
  auto* agent = dynamic_cast<TNodAgentTeleMorla*>(rig_.Folder().FindChildByName(agent_name));
  ASSERT_NE(agent, nullptr);
  // Replaces the fixture's pointer, which would otherwise still point to the freed agent.
  agent_ = agent;
  EXPECT_EQ(agent->APTLabel(), "APest");
  EXPECT_EQ(agent->APTDelay(), 120);
  auto* again = dynamic_cast<TNodRessIESiteMorla*>(FindByPath(&rig_.Root(), site_path));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Password(), "Own-Station-Pw3");
  // The link from the station to its agent is stored as a path, so it still leads to the reloaded
  // agent.
  EXPECT_EQ(GetChildText(*again, TNodRessIESiteMorla::kAPTAgent), agent->GetPath());
  // One appointment child, found again; the agreed appointment and the counters kept, ToMake emptied.
  int appointments = 0;
  // The site makes its appointment itself, so a reload could end up with both a new and a restored
  // one. Counting the children shows that there is just one.
  for (TNod* c = again->FirstChild(); c != nullptr; c = c->NextSibling())
    appointments += c->IsOfClass(ClassTNodRessIEMorlaAppointment);
  EXPECT_EQ(appointments, 1);
  TNodRessIEMorlaAppointment* kept = again->Appointment();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Schedule().Date, agreed.Date);
  EXPECT_TRUE(kept->Schedule().SMS);
  EXPECT_EQ(kept->Schedule().Label, "APest");
  EXPECT_TRUE(kept->ToMake().Empty());
  EXPECT_EQ(kept->CptAck(), 12u);
  EXPECT_EQ(kept->CptLost(), 3u);
}
}  // namespace morla_test
