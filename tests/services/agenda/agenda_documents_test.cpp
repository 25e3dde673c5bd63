// The agenda's JSON documents: the texts the agenda writes (their byte form, the null rules, valid JSON for
// a standard reader), the posted periods text it reads (deleting the periods it omits, parse results and
// errors, labels that round-trip) and the agenda's own route with its command-group check.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/encodings.h"
#include "kit/page_buffer.h"
#include "nodes/attrib_set.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "services/agenda/agenda.h"
#include "services/agenda/agenda_documents.h"
#include "services/users/user.h"
#include "services/users/user_folder.h"
#include "testing/clock.h"
#include "testing/resources.h"
#include "testing/web_client.h"
#include "tree/attributes/attributes.h"
#include "web/http_server.h"

namespace agenda_documents_test {

int32_t At(int day, int hour) {
  return EncodeDateTime(2024, 3, day, hour, 0, 0);
}

// The session hook of the route tests: level 2 with a session and the test's user.
TNod* SessionUser = nullptr;
void BindUser(THTMLBuffer& page, int32_t id) {
  page.UserLevel = static_cast<uint8_t>(id);
  page.SessionId = 1000 + id;
  page.User = SessionUser;
}

class AgendaDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.Root().SetReadLevel(0);
    rig_.RunSeconds(4);
    agenda_ = dynamic_cast<TNodRessSetPointsPlannedList*>(
        rig_.AddResource("Heating", nullptr, ClassTNodRessSetPointsPlannedList));
    ASSERT_NE(agenda_, nullptr);
    // Nodes made from now on get serial numbers, as in a running program.
    rig_.Root().NumberUnnumbered();
    for (int i = 1; i <= 2; ++i) SetAsDouble(*agenda_->ChildById(kAgendaFirstInput + i - 1), 18.5 + i);
    rig_.RunSeconds(1);
  }
  std::string Periods() {
    TBuffer out;
    WriteAgendaPeriods(out, *agenda_);
    return std::string(out.View());
  }
  TNodPeriod* Added(std::string_view label) {
    TNodPeriod* p = agenda_->AddPeriod(agenda_->NewPeriod());
    p->Label = label;
    p->DateStart = At(6, 0);
    p->DateEnd = kAgendaOpenEnd;
    p->Priority = 5;
    return p;
  }
  // A posted period text keeping the listed periods as they are written by the keys of a post.
  static std::string Keep(const TNodPeriod& p, std::string_view set_points = "[]") {
    return "{\"p.id\":" + std::to_string(p.Serial()) + ",\"p.t\":\"" + p.Label +
           "\",\"p.d\":\"\",\"p.p\":5,\"p.b\":\"2024-03-06T00:00:00Z\",\"p.e\":0,\"p.ecd\":null,\"p.r\":null,"
           "\"p.cc\":0,\"p.c\":" +
           std::string(set_points) + "}";
  }
  static std::string Post(int count, const std::string& periods) {
    return "{\"pc\":" + std::to_string(count) + ",\"p\":[" + periods + "]}";
  }

  TPlainLocalTime local_time_;
  TResourceRig rig_{At(6, 6)};
  TNodRessSetPointsPlannedList* agenda_ = nullptr;
};

// Whether a standard JSON reader accepts the text.
bool PythonReads(const std::string& text) {
  const std::string path = ::testing::TempDir() + "agenda_doc.json";
  std::ofstream(path, std::ios::binary) << text;
  return std::system(("/usr/bin/python3 -m json.tool " + path + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(AgendaDocuments, PeriodsTextKeepsItsByteFormAndNullRules) {
  TNodPeriod* p = Added("Week");
  p->DateEnd = At(20, 0);
  p->HasRecurence = true;
  TNodRecurrence* rule = p->MakeRule();
  rule->Type = kRecWeekly;
  rule->NbOnType = 1;
  TNodSetPoint* sp = p->AddSetPoint();
  sp->StartOffset = 3600;
  sp->Duration = kAgendaOpenEnd;
  sp->Index = 2;
  sp->Label = "Eco";
  p->AddToList(sp);
  const std::string text = Periods();
  const std::string serial = std::to_string(p->Serial());
  EXPECT_EQ(text.substr(0, 12), "{\"periods\":[");
  // Members separated by "," and CR; the open end of the default period is null, the recurrence with
  // zeros has nulls, the set-point without end has no "d", the period without creator "Unknown_User" and
  // no "m" while never updated.
  for (const std::string& part :
       {std::string("\"e\":null"),
        "{\"id\":" + serial + ",\r\"t\":\"Week\",\r\"d\":\"\",\r\"b\":\"2024-03-06T00:00:00Z\"",
        std::string(
            "\"e\":\"2024-03-20T00:00:00Z\",\r\"p\":5,\r\"r\":{\"t\":\"WEEKLY\",\r\"n\":1,\r\"m\":null,\r"
            "\"s\":null,\r\"ym\":null,\r\"d\":null,\r\"ecc\":0,\r\"ec\":{}},\r\"mc\":20"),
        std::string("\"o\":3600,\r\"v\":\"2\",\r\"t\":\"Eco\",\r\"de\":\"\"}]"),
        std::string("\"nc\":\"Unknown_User\",\r\"dc\":"), std::string("\"m\":{}}")})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("\"nm\""), std::string::npos);
  // The events period comes last, with "r" null.
  EXPECT_NE(text.rfind("\"id\":" + std::to_string(agenda_->EventsPeriod()->Serial())), std::string::npos);
  EXPECT_TRUE(PythonReads(text)) << text;
}

TEST_F(AgendaDocuments, TheRouteServesTheThreeTextsAsJson) {
  webtest::TWebClient client(&rig_.Root());
  WebSessionHooks.BindSession.Install(&webtest::BindLevel);
  Added(Utf8ToAnsi("Un, \"deux\" été"));
  for (int code : {60, 61, 62}) {
    webtest::TAnswer a = client.Get(GetUrlPath(agenda_) + "-" + std::to_string(code), 3);
    EXPECT_NE(a.Field("Content-Type").find("application/json"), std::string::npos) << code << a.Head;
    EXPECT_TRUE(PythonReads(a.Body)) << code << "\n" << a.Body;
  }
  const std::string info = client.Get(GetUrlPath(agenda_) + "-60", 3).Body;
  EXPECT_EQ(info.substr(0, info.find("\"ro\":")), "{\"id\":" + std::to_string(agenda_->Serial()) +
                                                      ",\r\"l\":\"Heating\",\r\"t\":\"LIST\",\r\"mp\":21,\r");
  EXPECT_NE(info.find("\"m\":{\"1\":{\"v\":19.5,\r\"t\":\"Consigne 1\"},\r\"2\":{\"v\":20.5"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("\"vd\":true,\r\"d\":null,\r\"c\":\"#AAAAAA\"}"), std::string::npos) << info;
  const std::string instructions = client.Get(GetUrlPath(agenda_) + "-62", 3).Body;
  EXPECT_EQ(instructions.substr(0, 17), "{\"instructions\":[") << instructions;
  // The label with a comma, quotes and an accent is escaped and in UTF-8.
  EXPECT_NE(
      client.Get(GetUrlPath(agenda_) + "-61", 3).Body.find("\"t\":\"Un, \\\"deux\\\" \xC3\xA9t\xC3\xA9\""),
      std::string::npos);
}

TEST_F(AgendaDocuments, APostOmittingAPeriodDeletesItButNeverTheDefaultOrEvents) {
  TNodPeriod* kept = Added("Kept");
  Added("Gone");
  ASSERT_EQ(agenda_->Periods().size(), 3u);
  const int32_t events = agenda_->EventsPeriod()->Serial();
  EXPECT_EQ(agenda_->ReadAgendaPeriods(Post(1, Keep(*kept))), 0);
  ASSERT_EQ(agenda_->Periods().size(), 2u);
  EXPECT_EQ(agenda_->Periods()[0]->Type, kPeriodDefault);
  EXPECT_EQ(agenda_->Periods()[1], kept);
  EXPECT_EQ(agenda_->EventsPeriod()->Serial(), events);
  // "p.e" 0 is the open end, written back as null.
  EXPECT_EQ(kept->DateEnd, kAgendaOpenEnd);
}

TEST_F(AgendaDocuments, UnreadableTextsChangeNothing) {
  Added("Kept");
  const struct {
    const char* Text;
    int Result;
  } cases[] = {
      {"", 1},
      {"not json", 1},
      {"{\"pc\":1,\"p\":[{\"p.id\":", 1},  // cut short
      {"{}", 1},                           // no period count
      {"[1,2]", 1},
      {"{\"pc\":0,\"p\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
       1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agenda_->ReadAgendaPeriods(c.Text), c.Result) << c.Text;
    EXPECT_EQ(agenda_->Periods().size(), 2u) << c.Text;
  }
  // A period without a priority and without a recurrence type is not read.
  EXPECT_EQ(agenda_->ReadAgendaPeriods(Post(1, "{\"p.id\":0,\"p.t\":\"x\",\"p.r\":null,\"p.c\":[]}")), 1);
  EXPECT_EQ(agenda_->Periods().size(), 1u) << "the omitted period went before the period was refused";
  // An empty set-point id stops the reading.
  EXPECT_EQ(
      agenda_->ReadAgendaPeriods(Post(1, "{\"p.id\":0,\"p.p\":1,\"p.r\":null,\"p.c\":[{\"c.id\":\"\"}]}")),
      1);
}

TEST_F(AgendaDocuments, NewPeriodsAndSetPointsAreReadAndRoundTrip) {
  const std::string label = "Un, \"deux\" \xC3\xA9t\xC3\xA9";
  const std::string text = Post(
      1,
      "{\"p.id\":0,\"p.t\":\"" + std::string("Un, \\\"deux\\\" \xC3\xA9t\xC3\xA9") +
          "\",\"p.d\":null,\"p.p\":3,\"p.b\":\"2024-03-06T00:00:00Z\",\"p.e\":null,\"p.ecd\":null,"
          "\"p.r\":{\"r.t\":\"DAILY\",\"r.n\":1,\"r.m\":0,\"r.s\":0,\"r.ym\":0,\"r.d\":0,\"r.ecc\":0,\"r."
          "ec\":{}},"
          "\"p.cc\":2,\"p.c\":[{\"c.id\":0,\"c.o\":28800,\"c.v\":\"2\",\"c.c\":\"#FF0000\",\"c.t\":"
          "\"Confort\","
          "\"c.de\":null,\"c.d\":7200},{\"c.id\":0,\"c.o\":3600,\"c.v\":\"7\",\"c.c\":null,\"c.t\":\"a,b\","
          "\"c.de\":\"\",\"c.d\":1893455999}]}");
  EXPECT_EQ(agenda_->ReadAgendaPeriods(text), 0);
  ASSERT_EQ(agenda_->Periods().size(), 2u);
  TNodPeriod* p = agenda_->Periods()[1];
  EXPECT_EQ(p->Label, Utf8ToAnsi(label));
  EXPECT_EQ(p->Type, kPeriodAdded);
  EXPECT_EQ(p->Priority, 3);
  EXPECT_EQ(p->DateStart, At(6, 0));
  ASSERT_NE(p->Rule(), nullptr);
  EXPECT_EQ(p->Rule()->Type, kRecDaily);
  const auto sps = p->SortedSetPoints();
  ASSERT_EQ(sps.size(), 2u);
  EXPECT_EQ(sps[0]->Label, "a,b");
  EXPECT_EQ(sps[0]->Value, 0) << "number 7 has no value";
  EXPECT_EQ(sps[0]->Color, -1);
  EXPECT_EQ(sps[1]->Value, 20.5);
  EXPECT_EQ(sps[1]->Color, 0xFF0000);
  EXPECT_EQ(sps[1]->Duration, 7200);
  EXPECT_TRUE(agenda_->ValuesToResend());
  // The next periods text carries the values table, and writing it clears the flag.
  const std::string written = Periods();
  EXPECT_NE(written.find("\"m\":{\"1\":{\"v\":19.5"), std::string::npos) << written;
  EXPECT_FALSE(agenda_->ValuesToResend());
  EXPECT_NE(written.find("\"t\":\"a,b\""), std::string::npos);
  EXPECT_NE(written.find("\"c\":\"#FF0000\""), std::string::npos);
  // Posting back what was read by its ids changes nothing; a rule of type NONE drops the recurrence.
  const std::string again =
      Post(1, "{\"p.id\":" + std::to_string(p->Serial()) +
                  ",\"p.t\":\"x\",\"p.p\":3,\"p.r\":{\"r.t\":\"NONE\"},\"p.c\":[{\"c.id\":" +
                  std::to_string(sps[0]->Serial()) + ",\"c.o\":3600,\"c.v\":1,\"c.t\":\"a,b\",\"c.d\":60}]}");
  EXPECT_EQ(agenda_->ReadAgendaPeriods(again), 0);
  EXPECT_EQ(p->Rule(), nullptr);
  EXPECT_FALSE(p->HasRecurence);
  EXPECT_EQ(p->SetPoints().size(), 2u) << "the other set-point stays";
  EXPECT_EQ(sps[0]->Value, 19.5);
  EXPECT_NE(Periods().find("\"r\":null"), std::string::npos);
}

TEST_F(AgendaDocuments, FullTablesRecordParseErrors) {
  SetChildSmall(*agenda_, kAgendaNbMaxPeriods, 2);
  TNodPeriod* kept = Added("Kept");
  // No free period for the new one: code 2 with the agenda's label; the rest is still read.
  std::string sps;
  for (int i = 0; i < 21; ++i)
    sps += std::string(i ? "," : "") + "{\"c.id\":0,\"c.o\":" + std::to_string(i * 60) +
           ",\"c.v\":1,\"c.d\":60}";
  const int result = agenda_->ReadAgendaPeriods(
      Post(2, "{\"p.id\":0,\"p.p\":1,\"p.r\":null,\"p.c\":[]}," + Keep(*kept, "[" + sps + "]")));
  ASSERT_EQ(agenda_->ParseErrors().size(), 2u);
  EXPECT_EQ(agenda_->ParseErrors()[0].Code, 2);
  EXPECT_EQ(agenda_->ParseErrors()[0].Text, "Heating");
  EXPECT_EQ(agenda_->ParseErrors()[0].IdOrigin, -1);
  // 20 set-points fit; the 21st is refused with code 3 and the period's label.
  EXPECT_EQ(agenda_->ParseErrors()[1].Code, 3);
  EXPECT_EQ(agenda_->ParseErrors()[1].Text, "Kept");
  // The text was read to its end: 0, with the errors listed.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kept->SetPoints().size(), 20u);
  // The count of the post must match its periods, else the timeline is left as it is.
  EXPECT_EQ(agenda_->ReadAgendaPeriods(Post(5, Keep(*kept))), 0);
  agenda_->ClearParseErrors();
  EXPECT_TRUE(agenda_->ParseErrors().empty());
}

TEST_F(AgendaDocuments, PostsNeedACommandGroupOfTheAgenda) {
  auto* users = static_cast<TNodFolderUser*>(rig_.Add(ClassTNodFolderUser, "User", &rig_.Root()));
  TNodUser* user = users->CreateUser("operator1", kUserKindUser, false);
  SessionUser = user;
  TAttribSet first;
  AttribSetInclude(first, 0, true);
  static_cast<TNodPropAttribSet*>(agenda_->ChildById(kRessGroup))->SetSet(first);
  static_cast<TNodPropAttribSet*>(user->ChildById(kUserGroupView))->SetSet(first);
  Added("Gone");
  webtest::TWebClient client(&rig_.Root());
  WebSessionHooks.BindSession.Install(&BindUser);
  const std::string url = GetUrlPath(agenda_) + "-61";
  // Without the command group: "ro" true, and the post is refused (nothing deleted).
  EXPECT_NE(client.Get(GetUrlPath(agenda_) + "-60", 2).Body.find("\"ro\":true"), std::string::npos);
  webtest::TAnswer a = client.Post(url, "{\"pc\":0}", 2);
  EXPECT_EQ(a.Status().substr(9, 3), "403");
  EXPECT_EQ(agenda_->Periods().size(), 2u);
  // With it: "ro" false, the post is read and answered with the periods text.
  static_cast<TNodPropAttribSet*>(user->ChildById(kUserGroupCmd))->SetSet(first);
  EXPECT_NE(client.Get(GetUrlPath(agenda_) + "-60", 2).Body.find("\"ro\":false"), std::string::npos);
  a = client.Post(url, "{\"pc\":0}", 2);
  EXPECT_EQ(a.Status().substr(9, 3), "200") << a.Head << a.Body;
  EXPECT_EQ(a.Body.substr(0, 12), "{\"periods\":[");
  EXPECT_EQ(agenda_->Periods().size(), 1u);
  // An unreadable post is answered 400.
  EXPECT_EQ(client.Post(url, "{\"pc\"", 2).Status().substr(9, 3), "400");
  // A period refused for want of room is answered with the error list.
  SetChildSmall(*agenda_, kAgendaNbMaxPeriods, 1);
  a = client.Post(url, Post(1, "{\"p.id\":0,\"p.p\":1,\"p.r\":null,\"p.c\":[]}"), 2);
  EXPECT_EQ(a.Body, "{\"errors\":[{\"code\":2,\r\"text\":\"Heating\",\r\"idOrigin\":-1,\r\"idItem\":0}]}");
  SessionUser = nullptr;
}

}  // namespace agenda_documents_test
