// What a person types into the program's pages, posted as the browser posts a form: a link typed as a
// page address or as a node path, a value that a field clamps, a connection made with its protocol in one
// post, a value that a rule of the point keeps, and the notes the pages show about each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_pages_fixture.h"

namespace typed_fields_e2e {

class TypedFields : public TProgramPagesFixture {
 protected:
  TypedFields() : TProgramPagesFixture("typed-fields", "Typed-Field-Pw1") {}

  // The notes box of a page answer, "" without one.
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Whether the page's check box of the name is ticked.
  static bool CheckBoxChecked(const std::string& page, const std::string& name) {
    const size_t input = page.find("name=\"" + name + "\" value=\"1\"");
    if (input == std::string::npos) return false;
    const size_t open = page.rfind("<input", input);
    return page.substr(open, input - open).find(" checked") != std::string::npos;
  }
  static std::string NotesOf(const std::string& page) {
    const size_t box = page.find("id=\"ZPostNotes\"");
    if (box == std::string::npos) return {};
    const size_t from = page.find('>', box) + 1;
    return page.substr(from, page.find("</div>", from) - from);
  }
  // The value attribute of the input of the name, "?" when the page has no such input.
  static std::string InputValue(const std::string& page, const std::string& name) {
    const size_t input = page.find("name=\"" + name + "\"");
    if (input == std::string::npos) return "?";
    const size_t end = page.find('>', input);
    const size_t value = page.find(" value=\"", input);
    if (value == std::string::npos || value > end) return "";
    return page.substr(value + 8, page.find('"', value + 8) - value - 8);
  }
};

// A point's input linked to another point's output by typing its path into the link cell of the diagram:
// a page address and a node path name the same node; a path that names no node is refused with a note and
// the link keeps what it had.
TEST_F(TypedFields, ALinkTypedAsAnAddressOrAPathIsStoredOrRefusedWithANote) {
  Get("/orvo/RESS-36?ZODClass=558");
  Get("/orvo/RESS-36?ZODClass=559");
  Post("/orvo/RESS/R00001-8", {":orvo.RESS.R00001.InLink=1"});
  const std::string field = ":orvo.RESS.R00002.InLink.Link";
  const std::string refused = "Lien refus\xe9, aucun \xe9l\xe9ment \xe0 ce chemin : &quot;";
  struct TCase {
    std::string Typed;
    std::string Shown;  // the field's value on the answer
    std::string Note;   // the answer's notes
  };
  const std::vector<TCase> cases = {
      {"/orvo/RESS/R00003/Index", "", refused + "/orvo/RESS/R00003/Index&quot;"},
      {"/orvo/RESS/R00001/InLink", ":orvo.RESS.R00001.InLink", ""},
      {"", "", ""},
      {":orvo.RESS.R00001.InLink", ":orvo.RESS.R00001.InLink", ""},
      {":orvo.RESS.R00003.Index", ":orvo.RESS.R00001.InLink", refused + ":orvo.RESS.R00003.Index&quot;"},
      {"/orvo/RESS/R00001/Nothing", ":orvo.RESS.R00001.InLink", refused + "/orvo/RESS/R00001/Nothing&quot;"},
  };
  for (const TCase& c : cases) {
    const std::string answer = Post("/orvo/RESS/R00002-8", {field + "=" + c.Typed});
    EXPECT_EQ(InputValue(answer, field), c.Shown) << c.Typed;
    EXPECT_EQ(NotesOf(answer), c.Note) << c.Typed;
    // Read again, the page shows what was stored and no note.
    const std::string again = Get("/orvo/RESS/R00002-8");
    EXPECT_EQ(InputValue(again, field), c.Shown) << c.Typed;
    EXPECT_EQ(NotesOf(again), "") << c.Typed;
  }
}

// The pager agent's counts and the appointment agent's interval are brought into their ranges: each field
// shows its range, and a post out of it answers with the kept value in the field and a note.
TEST_F(TypedFields, AClampedFieldShowsItsRangeAndAnOutOfRangePostSaysWhatItKept) {
  Post("/orvo/Telegestion-2?ZIRClass=122");
  Post("/orvo/Telegestion-2?ZIRClass=125");
  const std::string espa = Get("/orvo/Telegestion/T001");
  EXPECT_EQ(Occurrences(espa, "de 1 \xe0 9"), 2) << espa;
  EXPECT_NE(Get("/orvo/Telegestion/T002").find("de 1800 \xe0 3456000"), std::string::npos);
  const std::string kept =
      "Valeur saisie hors de sa plage, valeur gard\xe9"
      "e : ";
  struct TCase {
    std::string Page, Field, Typed, Shown, Note;
  };
  const std::vector<TCase> cases = {
      {"/orvo/Telegestion/T001", "orvo.Telegestion.T001.SendCount", "12", "9",
       kept + "T001.SendCount = 9 (12 saisi)"},
      {"/orvo/Telegestion/T001", "orvo.Telegestion.T001.SendCount", "0", "1",
       kept + "T001.SendCount = 1 (0 saisi)"},
      {"/orvo/Telegestion/T001", "orvo.Telegestion.T001.SendCount", "4", "4", ""},
      {"/orvo/Telegestion/T002", "orvo.Telegestion.T002.APTInterval", "600", "1800",
       kept + "T002.APTInterval = 1800 (600 saisi)"},
      {"/orvo/Telegestion/T002", "orvo.Telegestion.T002.APTInterval", "3600", "3600", ""},
  };
  for (const TCase& c : cases) {
    const std::string answer = Post(c.Page, {c.Field + "=" + c.Typed});
    EXPECT_EQ(InputValue(answer, ":" + c.Field), c.Shown) << c.Field << " " << c.Typed;
    EXPECT_EQ(NotesOf(answer), c.Note) << c.Field << " " << c.Typed;
    EXPECT_EQ(NotesOf(Get(c.Page)), "") << c.Field << " " << c.Typed;
  }
}

// Modbus TCP connections made on the LAN's page, each with its protocol, its switch and AutoStart in the one
// post the connection's form sends: AutoStart stays as posted, also when the page is read again; a post that
// only switches a connection on turns its AutoStart on.
TEST_F(TypedFields, AConnectionMadeWithItsProtocolInOnePostKeepsAutoStartAsPosted) {
  struct TCase {
    std::string Switch, AutoStart;  // "" = not posted
    bool Stored;
  };
  const std::vector<TCase> cases = {{"0", "0", false}, {"0", "1", true}, {"1", "0", false}, {"1", "1", true}};
  int n = 0;
  for (const TCase& c : cases) {
    Post("/Net/LAN", {"BP_13="});
    const std::string cnx = "Net.LAN.Cnx_" + std::to_string(++n);
    const std::string page = "/Net/LAN/Cnx_" + std::to_string(n);
    Post(page, {":" + cnx + "=" + c.Switch, ":" + cnx + ".AutoStart=" + c.AutoStart, ":" + cnx + ".Kind=1",
                ":" + cnx + ".DestIP=127.0.0.1", ":" + cnx + ".Protocol=17"});
    for (int read = 0; read < 2; ++read) {
      const std::string shown = Get(page);
      EXPECT_NE(shown.find("<option value=\"17\" selected>"), std::string::npos) << cnx;
      EXPECT_EQ(CheckBoxChecked(shown, ":" + cnx + ".AutoStart"), c.Stored) << cnx << " read " << read;
      EXPECT_EQ(CheckBoxChecked(shown, ":" + cnx), c.Switch == "1") << cnx << " read " << read;
    }
  }
  // Switched on alone, from a post that gives no AutoStart: the connection starts by itself.
  Post("/Net/LAN/Cnx_1", {":Net.LAN.Cnx_1=1"});
  EXPECT_TRUE(CheckBoxChecked(Get("/Net/LAN/Cnx_1"), ":Net.LAN.Cnx_1.AutoStart"));
}

// A local point forced on by hand: its value is computed by its cycle from the forcing, so a posted value
// is not taken; the answer says so and shows the kept value, the forcing itself is taken.
TEST_F(TypedFields, AValueThePointsRuleKeepsIsNotTakenAndTheAnswerSaysSo) {
  Get("/orvo/RESS-36?ZODClass=558");
  Post("/orvo/RESS/R00001-8", {":orvo.RESS.R00001.Manual=1"});
  const std::string answer = Post("/orvo/RESS/R00001-8", {":orvo.RESS.R00001.Value=0"});
  EXPECT_EQ(NotesOf(answer).rfind("Valeur non prise, gard\xe9"
                                  "e par son \xe9l\xe9ment : R00001.Value = ",
                                  0),
            0u)
      << answer;
  EXPECT_EQ(NotesOf(Get("/orvo/RESS/R00001-8")), "");
  EXPECT_EQ(NotesOf(Post("/orvo/RESS/R00001-8", {":orvo.RESS.R00001.Manual=2"})), "");
}

// The System page says beside the site's label that its blanks are stored as "_", and a label typed with
// blanks is shown so.
TEST_F(TypedFields, TheSystemPageSaysThatTheLabelsBlanksBecomeUnderscores) {
  const std::string note = "les blancs deviennent \xab _ \xbb";
  EXPECT_NE(Get("/System").find(note), std::string::npos);
  const std::string answer = Post("/System", {":System.Label=Chaufferie nord"});
  EXPECT_EQ(InputValue(answer, ":System.Label"), "Chaufferie_nord");
  const size_t field = answer.find("name=\":System.Label\"");
  ASSERT_NE(field, std::string::npos);
  EXPECT_NE(answer.substr(field, 400).find(note), std::string::npos) << answer.substr(field, 400);
}

}  // namespace typed_fields_e2e
