// The page buffer, its page frame, the emit helpers and the request parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "kit/emit.h"
#include "kit/html_control.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/param_show_hide.h"
#include "testing/clock.h"
#include "testing/process.h"
#include "testing/values.h"

namespace {

// Got is computed while the table is being built, before the loop runs, so a row can't depend on
// state changed later; that is why the custom colour has its own checks below the loop. No page is
// made current here, so MakePageUrl adds no session prefix: "/x/WEB/LI" comes back as it is, while
// the test with a session gets a prefix for the same path.
TEST(Emit, BuildersGiveTheSystemsForms) {
  struct Case {
    std::string Got, Want;
  } cases[] = {
      {Escape("<a b>", kEscapeHtmlText), "&lt;a&nbsp;b&gt;"},
      {Escape("x\"&'\\\r\t\x01y", kEscapeHtmlText), "x&quot;&amp;&#39;&#92;<br>\ty"},
      {Escape("it's", kEscapeScriptString), "it\\'s"},
      {Escape("a\r</script>\\n", kEscapeScriptString), "a\\M<\\/script>\\n"},
      {UrlDecode("%41%2"), "A"},
      {UrlDecode("a+b%A0c%zz"), "a+b c%zz"},
      {AppendUrlParam("  a", "x y/\xFC"), "a=x%20y%2F%FC&"},
      {AppendUrlParam("a", "a:b"), "a=a:b&"},
      {AppendUrlParam("", "v"), ""},
      {MakeControlName(12, 3), "C_00120003"},
      {WidthAttribute(1), " width=\"1%\""},
      {WidthAttribute(2), " width=\"2px\""},
      {WidthAttribute(-100), " width=\"100%\""},
      {HeightAttribute(5), " height=\"5px\""},
      {WidthStyle(160), "width:160px;"},
      {HeightStyle(-32768), "height:32768%;"},
      {HeightAttribute(32767), " height=\"32767px\""},
      {WidthAttribute(0), ""},
      {PaletteColor(24), "#E9F1F9"},
      {InversePaletteColor(1), "#FFFFFF"},
      {LibFileUrlOfKind(0, 2), ""},
      {LibFileUrlOfKind(5, 6), "/WEB/LIB.js-5"},
      {MakePageUrl("//x/y"), "//x/y"},
      {MakePageUrl("/web/lib.gif-5"), "/web/lib.gif-5"},
      {LibFileUrlOfKind(2147483647, 9), "/WEB/LIB.htm-2147483647"},
      {LibFileUrlOfKind(7, 10), "/WEB/LIB-7"},
      {MakePageUrl("/Web/Lib.css-3"), "/Web/Lib.css-3"},
      {MakePageUrl("/x/WEB/LI"), "/x/WEB/LI"},
      {SessionPrefixOf(123), "/WSID0000000123"},
      {SessionPrefixOf(2147483647), "/WSID2147483647"},
      {SessionPrefixOf(0), ""},
      {SessionPrefixOf(-5), ""},
      {AlignAttribute(3), " align=\"right\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);
  // Index 25 is the slot of the custom colour. The inverse takes each byte from 255: 0A, 0B, 0C
  // give F5, F4, F3.
  SetCustomPaletteColor(0x0A0B0C);
  EXPECT_EQ(PaletteColor(25), "#0A0B0C");
  EXPECT_EQ(InversePaletteColor(25), "#F5F4F3");
  // The custom colour is set by a free function and belongs to no page, so it would stay set for
  // the tests that run after this one.
  ResetCustomPaletteColor();
  // The prefix matches in either case, and the eight digits split into four for the page and four
  // for the field: 0012 and 0003 give 12 and 3. With seven digits the name is refused.
  int32_t page = 0, field = 0;
  EXPECT_TRUE(ParseControlName("c_00120003", page, field));
  EXPECT_EQ(page, 12);
  EXPECT_EQ(field, 3);
  EXPECT_FALSE(ParseControlName("C_0012000", page, field));
}

TEST(Emit, ALinksFontTagShowsItsColourAndTheCustomColourAsItIsNow) {
  // A fresh buffer for each link, so the returned text is that link's markup and nothing else.
  auto link = [](int colour) {
    THTMLBuffer b;
    b.WriteLink("/x", "X", colour, false, 0, 0, "");
    return std::string(b.View());
  };
  // The expected font tag holds its colour twice, as the shown colour and as the one put back when
  // the mouse leaves; the hover colour is the inverse, so 800000 goes with 7FFFFF.
  auto tag = [](const std::string& colour, const std::string& over) {
    return "<a href=\"/x\" style=\"\" ><font color=" + colour + " OnMouseOut=\"this.color='" + colour +
           "'\" OnMouseOver=\"this.color='" + over + "'\">X</Font></a>";
  };
  // The two rows with colour 25 differ only in the custom colour, so a font tag kept from the
  // first would fail the second. Colour 0 writes the link without a font tag, even with a custom
  // colour set.
  const struct {
    int Colour;
    uint32_t Custom;  // the custom colour set before the link
    std::string Want;
  } cases[] = {
      {7, 0, tag("#800000", "#7FFFFF")},
      {7, 0, tag("#800000", "#7FFFFF")},  // a second time, from the tag formed once
      {24, 0, tag("#E9F1F9", "#160E06")},
      {25, 0x0A0B0C, tag("#0A0B0C", "#F5F4F3")},
      {25, 0x123456, tag("#123456", "#EDCBA9")},
      {0, 0x123456, "<a href=\"/x\" style=\"\" >X</a>"},
  };
  for (const auto& c : cases) {
    SetCustomPaletteColor(static_cast<int32_t>(c.Custom));
    EXPECT_EQ(link(c.Colour), c.Want) << c.Colour;
  }
  ResetCustomPaletteColor();
}

TEST(Emit, UrlsCarryTheSessionOfTheCurrentPage) {
  THTMLBuffer b;
  // MakePageUrl and EmitAttribute take no page argument; they reach the buffer through the current
  // page, so the scope must be open before the calls below.
  TCurrentPageScope scope(&b);
  b.SessionId = 123;
  // The session number is padded to ten digits. A path that already carries a session keeps its
  // own, and an absolute address is left alone.
  EXPECT_EQ(MakePageUrl("/a/b"), "/WSID0000000123/a/b");
  EXPECT_EQ(MakePageUrl("/WSID0000000001/a"), "/WSID0000000001/a");
  EXPECT_EQ(MakePageUrl("http://h/a"), "http://h/a");
  EXPECT_EQ(MakePageUrl("/x/WEB/LI"), "/WSID0000000123/x/WEB/LI");
  EmitAttribute("title", "<\"x\">");
  EXPECT_EQ(Content(b), " title=\"&lt;&quot;x&quot;&gt;\"");
}

TEST(RequestParams, LookupSplitsFirstAndDecodesOnce) {
  THTMLBuffer b;
  // The fields are split before they are decoded, so the encoded & and = in B end up inside its
  // value. Decoding runs once: %2541 becomes %41, not A. The value of c ends at its second =, and
  // the empty field between the two & ends the lookup, so e is not found.
  b.Query = "a=1&B=x%26y%3Dz&c=p=q&d=%2541&&e=after";
  struct Case {
    const char* Name;
    bool Found;
    const char* Value;
  } cases[] = {
      {"A", true, "1"},   {"b", true, "x&y=z"}, {"c", true, "p"},
      {"d", true, "%41"}, {"e", false, ""},     {"zz", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts empty for each name, so the rows that are not found also check that no text was left
    // in it.
    std::string v;
    EXPECT_EQ(b.GetParam(c.Name, v), c.Found);
    EXPECT_EQ(v, c.Value);
  }
  b.Query = "a=1&b=2&";
  // SetParam returns true when the name was there, whatever its case, and replaces the value in
  // place, encoded. A new name is added at the end with a closing & and gives false.
  EXPECT_TRUE(b.SetParam("A", "x y"));
  EXPECT_EQ(b.Query, "a=x%20y&b=2&");
  EXPECT_FALSE(b.SetParam("new", "3"));
  EXPECT_EQ(b.Query, "a=x%20y&b=2&new=3&");
  EXPECT_TRUE(b.RemoveParam("b"));
  EXPECT_EQ(b.Query, "a=x%20y&new=3&");
  // Setting an empty value removes the field instead of leaving "new=" behind.
  EXPECT_TRUE(b.SetParam("new", ""));
  EXPECT_EQ(b.Query, "a=x%20y&");
  // The value is "x y", which is no number and reads as 0.
  EXPECT_EQ(b.GetParamInt("a"), 0);
  b.SetParamInt("n", 42);
  // TakeParamInt reads the value and removes the field, so the next lookup finds nothing.
  EXPECT_EQ(b.TakeParamInt("N"), 42);
  EXPECT_FALSE(b.HasParam("n"));
}

TEST(PostedFields, ActionsRefreshAndPaging) {
  THTMLBuffer b;
  // The posted body is put into the buffer that also takes the page's output, then scanned there.
  // Clear has to come first, or the fields of the body before would be scanned again.
  auto post = [&](const std::string& body) {
    b.Clear(true);
    b.AppendStr(body);
    b.ScanPostedFields();
  };
  post("C_00010002=a+b%21&BP_8=1");
  EXPECT_FALSE(b.BeginPostedActions());  // a posted refresh drops every other field
  EXPECT_EQ(b.Size(), 0u);

  // An image button posts its x and y separately, yet the pair counts as one action. Codes 41 and
  // 0 are passed over, so four BP_ fields give a single action with code 5.
  post("BP_5.x=3&BP_5.y=4&BP_41=1&BP_0=1&WLVID=|k=v|w=2");
  EXPECT_EQ(b.ViewState, "|k=v|w=2");
  std::string v;
  // The last entry of the view state needs no closing bar to be found.
  EXPECT_TRUE(b.GetViewStateValue("w", v, 255));
  EXPECT_EQ(v, "2");
  EXPECT_TRUE(b.BeginPostedActions());
  int code = 0, actions = 0;
  while (b.NextPostedAction(v, code)) {
    EXPECT_EQ(code, 5);
    ++actions;
  }
  EXPECT_EQ(actions, 1);

  // Code 22 carries a page number and is not reported as an action: it sets CurrentPage and the
  // PAGE parameter, and the action found is 12.
  post("BP_22=3&BP_12=1");
  EXPECT_EQ(b.LastPostedAction(), 12);
  EXPECT_EQ(b.CurrentPage, 3);
  EXPECT_EQ(b.GetParamInt("PAGE"), 3);

  // A body of 1 MiB made only of page-number fields is walked without growing the stack.
  std::string pages;
  while (pages.size() < (1u << 20)) pages += "BP_22=7&";
  // Each copy of the page-number field is 8 bytes, so 131072 of them come before the one real
  // action.
  post(pages + "BP_13=1");
  EXPECT_EQ(b.LastPostedAction(), 13);
  EXPECT_EQ(b.CurrentPage, 7);
  post(pages);
  // With page-number fields alone there is no action to report, which gives 0.
  EXPECT_EQ(b.LastPostedAction(), 0);

  post("C_00070001=x%3Cy&BP_5.x=1");
  // The field was posted as BP_5.x but is found by the button's plain name. The control is looked
  // up by its page and field numbers, 7 and 1, and its value comes back decoded.
  EXPECT_TRUE(b.FindPostedField("BP_5", v, 255));
  EXPECT_TRUE(b.FindPostedControl(7, 1, v, 255));
  EXPECT_EQ(v, "x<y");
  // A control field counts as code 7 by its prefix alone, without valid digits after it; a BP_
  // name gives its own number.
  EXPECT_EQ(THTMLBuffer::PostedActionCode("C_x"), 7);
  EXPECT_EQ(THTMLBuffer::PostedActionCode("BP_40"), 40);
}

TEST(PageFrame, HeadBodyScriptsAndSmallScreen) {
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.Clear(true);
  b.BeginPage("T<1>", 25, false, 3);
  // The page has already begun, so this call changes neither the title nor the background; the
  // checks below still find the first ones.
  b.BeginPage("ignored", 0, false, 3);
  b.Write("BODY");
  // Asked for after body text was written, and still linked in the head: the front of the page is
  // put together when the page ends. The custom colour set next shows in the body tag for the same
  // reason.
  b.AddScriptFeature(kScriptCalendar);
  SetCustomPaletteColor(0x123456);
  b.EndPage();
  std::string page = Content(b);
  // rfind with position 0 can match only at the start, so this tests a prefix without searching
  // the whole page.
  EXPECT_EQ(page.rfind("<!DOCTYPE HTML", 0), 0u);
  EXPECT_NE(page.find("<title>T&lt;1&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("charset=windows-1252"), std::string::npos);
  for (const char* lib : {"/WEB/LIB.js-30249?_=9.8.1_594691200", "/WEB/LIB.js-506689", "/WEB/LIB.js-575806",
                          "/WEB/LIB.js-594782"})
    EXPECT_NE(page.find(lib), std::string::npos) << lib;
  EXPECT_NE(page.find("background-color:#123456\""), std::string::npos);
  EXPECT_NE(page.find("onDragStart=\"WFnctScript4(event);\""), std::string::npos);
  EXPECT_LT(page.find("<BODY"), page.find("BODY</body></html>"));
  EXPECT_FALSE(b.PageBegun());
  b.EndPage();  // a second end does nothing
  EXPECT_EQ(Content(b), page);

  // A small screen page leaves out scripts and META tags but keeps its style block.
  b.Clear(true);
  b.SmallScreen = true;
  b.BeginPage("S", 1, false, 3);
  b.EndPage();
  std::string small = Content(b);
  EXPECT_EQ(small.find("<script"), std::string::npos);
  EXPECT_EQ(small.find("<META"), std::string::npos);
  EXPECT_NE(small.find("<style type=\"text/css\">"), std::string::npos);

  // Without BeginPage there is no frame to close, so EndPage leaves the text as it was written.
  b.Clear(true);
  b.Write("plain");
  b.EndPage();
  EXPECT_EQ(Content(b), "plain");
  b.Clear(false);
  EXPECT_EQ(b.ContentKind, 4);
}

// A page finished apart holds in its head buffer and its buffer, one after the other, the bytes of the same
// page finished whole: its front (doctype to body tag) in the head buffer, the body and its end in the
// buffer. Every clear drops both.
TEST(PageFrame, APageFinishedApartIsThePageFinishedWholeInTwoParts) {
  // The front of a page carries the site time, so the clock is held still: a second passing
  // between the two runs would make their bytes differ.
  TManualClock clock(1700000000);
  struct Case {
    const char* Name;
    std::function<void(THTMLBuffer&)> Write;
  } cases[] = {
      {"plain", [](THTMLBuffer& b) { b.Write("BODY"); }},
      {"small screen",
       [](THTMLBuffer& b) {
         b.SmallScreen = true;
         b.Write("<p>small</p>");
       }},
      {"refresh, focus and scripts",
       [](THTMLBuffer& b) {
         b.RefreshPeriod = 30;
         b.SetFocusElement("Field\"1");
         b.FocusWindowOnLoad();
         b.AddScriptFeature(kScriptGui);
         b.AddScriptFeature(kScriptVkBoard);
         b.AddLoadScript("Loaded();");
         b.AddHeadLine("<meta name=\"x\">");
         b.Write(std::string(20000, 'x'));
       }},
      {"header form with open tables",
       [](THTMLBuffer& b) {
         b.BeginHeaderForm("Form", 0, nullptr, 0, HeaderButtons({kActionEnable}), false);
         b.BeginFieldset("Set", 0);
         b.Write("<table><tr><td>cell");
       }},
  };
  for (const Case& c : cases) {
    std::string whole;
    // The order matters: the whole page is written first and kept as the reference that the page
    // finished apart is compared with.
    for (TPageEnd end : {TPageEnd::kWhole, TPageEnd::kApart}) {
      THTMLBuffer b;
      TCurrentPageScope scope(&b);
      b.Clear(true);
      b.BeginPage("Title", 1, false, 3);
      c.Write(b);
      b.EndPage(end);
      if (end == TPageEnd::kWhole) {
        whole = Content(b);
        EXPECT_EQ(b.Head.Size(), 0u) << c.Name;
        continue;
      }
      const std::string front(b.Head.View()), body(b.View());
      EXPECT_EQ(front + body, whole) << c.Name;
      EXPECT_EQ(front.rfind("<!DOCTYPE HTML", 0), 0u) << c.Name;
      EXPECT_EQ(front.find("</body>"), std::string::npos) << c.Name;
      // The last character of the front is the carriage return that ends the body tag, which
      // places the cut exactly there.
      EXPECT_EQ(front.substr(front.rfind("<BODY")).back(), '\r') << c.Name;
      EXPECT_EQ(body.find("<BODY"), std::string::npos) << c.Name;
      EXPECT_TRUE(body.ends_with("</body></html>")) << c.Name;
      b.Clear(false);
      EXPECT_EQ(b.Head.Size() + b.Size(), 0u) << c.Name;
    }
  }
}

// The front of a page (script libraries, page scripts, body tag) is copied from one formed before while the
// script features, the script sections and the background are the same, with the site time written in:
// pages of many states, more than the fronts kept, each show what their own state asks for and the time of
// their second, in whatever order they come.
TEST(PageFrame, APageFrontShowsItsOwnScriptsBackgroundAndTimeWhateverPagesCameBefore) {
  TManualClock clock(1700000000);
  struct Case {
    const char* Name;
    int Background;
    std::function<void(THTMLBuffer&)> Write;
    std::string Colour;              // the body's background colour
    // Each text must belong to one row only, because every page is also searched for the texts of
    // the other rows. The two load scripts have the same length, so a front matched by size alone
    // would show the wrong one.
    std::vector<std::string> Shows;  // in this page, and in no other page of the table
    std::string Event = "";          // a body event this page has
  } cases[] = {
      {"white", 1, [](THTMLBuffer&) {}, "#FFFFFF;", {}},
      {"transparent", 0, [](THTMLBuffer&) {}, "transparent;", {}},
      {"the palette's page colour", 25, [](THTMLBuffer&) { SetCustomPaletteColor(0x123456); }, "#123456", {}},
      {"another page colour", 25, [](THTMLBuffer&) { SetCustomPaletteColor(0x654321); }, "#654321", {}},
      {"a calendar",
       1,
       [](THTMLBuffer& b) { b.AddScriptFeature(kScriptCalendar); },
       "#FFFFFF;",
       {"/WEB/LIB.js-575806?"}},
      {"a load script",
       1,
       [](THTMLBuffer& b) { b.AddLoadScript("LoadedA();"); },
       "#FFFFFF;",
       {"function WFnctScript1(event){\rLoadedA();\r}"},
       " onLoad=\"WFnctScript1(event);\""},
      {"another load script of the same size",
       1,
       [](THTMLBuffer& b) { b.AddLoadScript("LoadedB();"); },
       "#FFFFFF;",
       {"function WFnctScript1(event){\rLoadedB();\r}"},
       " onLoad=\"WFnctScript1(event);\""},
      {"a field to focus",
       1,
       [](THTMLBuffer& b) { b.SetFocusElement("Field\"1"); },
       "#FFFFFF;",
       {"getElementByIdOrName(\"Field\\\"1\")"},
       " onLoad=\"WFnctScript1(event);\""},
      {"the window kit",
       1,
       [](THTMLBuffer& b) { b.AddScriptFeature(kScriptGui); },
       "#FFFFFF;",
       {"/WEB/LIB.js-563124?", "WGUIInit();"},
       " onLoad=\"WFnctScript1(event);\""},
  };
  std::vector<std::string> first(std::size(cases));
  auto write = [&](size_t i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Name);
    // Every page gets a second of its own, so a front reused with its old time fails the time
    // check below.
    clock.AdvanceMs(1000);
    UpdateClock();
    THTMLBuffer b;
    TCurrentPageScope scope(&b);
    b.Clear(true);
    b.BeginPage("Title", c.Background, false, 3);
    c.Write(b);
    b.Write("BODY");
    b.EndPage();
    std::string page = Content(b);
    // The event follows directly on the style's closing quote and carriage return. For rows
    // without an event this checks the colour alone.
    const std::string body = "background-color:" + c.Colour + "\"\r" + c.Event;
    EXPECT_NE(page.find(body), std::string::npos) << body << page;
    for (const std::string& shown : c.Shows) EXPECT_NE(page.find(shown), std::string::npos) << shown << page;
    for (size_t j = 0; j < std::size(cases); ++j)
      for (const std::string& other : cases[j].Shows)
        if (j != i) {
          EXPECT_EQ(page.find(other), std::string::npos) << other << page;
        }
    const std::string time = "gWSiteTime=\"" + Escape(FormatSecs(NowLocal(), 2), kEscapeScriptString) + "\";";
    EXPECT_NE(page.find(time), std::string::npos) << time << page;
    // The same state gives the same page but for the time.
    page.erase(page.find("gWSiteTime="), time.size());
    // The first visit stores the page with the time cut out; later visits must match it, whatever
    // pages were written between.
    if (first[i].empty()) first[i] = page;
    EXPECT_EQ(page, first[i]);
  };
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) write(i);
  // Going backwards starts with the case just written, an immediate repeat, and then meets the
  // others in a new order. The test sits before the decrement, so the unsigned index stops after 0
  // without wrapping into the loop.
  for (size_t i = std::size(cases); i-- > 0;) write(i);
  ResetCustomPaletteColor();
}

TEST(HtmlControl, IdsAreUniqueAndThePageEndFreesTheRest) {
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  // A control made while a page is current registers itself with that page, which then owns it:
  // FreeControls frees those not deleted before.
  auto* one = new THTMLControl(nullptr, nullptr);
  auto* two = new THTMLControl(nullptr, nullptr);
  EXPECT_NE(one->ElementId(), two->ElementId());
  EXPECT_EQ(one->ElementId(), "HC00000000_1");
  EXPECT_EQ(b.ControlCount(), 2);
  // Deleting a control by hand takes it off the page's list, so it is not freed a second time
  // later.
  delete one;
  EXPECT_EQ(b.ControlCount(), 1);
  EXPECT_EQ(b.FirstControl(), two);
  for (int i = 0; i < 10000; ++i) new THTMLControl(nullptr, nullptr);
  EXPECT_EQ(static_cast<THTMLControl*>(b.FirstControl()->Next())->ElementId().size(), 12u);
  // Frees the 10001 controls left, which are the second one and the 10000 from the loop.
  b.FreeControls();
  EXPECT_EQ(b.ControlCount(), 0);
  CurrentPageBuffer = nullptr;
  // With no current page the control belongs to no buffer. It can therefore live on the stack,
  // with nobody else to free it.
  THTMLControl loose(nullptr, nullptr);
  EXPECT_EQ(loose.PageBuffer(), nullptr);
  CurrentPageBuffer = &b;
}

}  // namespace

// A page with the parameters button defines the function the button calls, and the script is valid.
TEST(PageFrame, TheParametersButtonCallsAFunctionThePageDefines) {
  THTMLBuffer b;
  TCurrentPageScope scope(&b);
  b.Clear(true);
  WriteParamShowHideScript(b, 300, 40);
  WriteParamShowHideScript(b, 300, 40);  // a second call adds nothing
  b.BeginHeaderForm("Parameters", 0, nullptr, 0, HeaderButtons({kActionEnable}), false);
  b.EndPage();
  std::string page = Content(b);
  EXPECT_NE(page.find("WParamShowHide(event);"), std::string::npos);
  ASSERT_NE(page.find("function WParamShowHide(event, TheMode)"), std::string::npos) << page;
  // The first and last places found are the same, so the function is defined once although the
  // writer was called twice.
  EXPECT_EQ(page.find("function WParamDoShowHide("), page.rfind("function WParamDoShowHide("));
  EXPECT_NE(page.find("WParamDoShowHide(elBtns[elBtns.length -1]);"), std::string::npos);
  EXPECT_NE(page.find("fr.style.height = '300px'"), std::string::npos);
  EXPECT_NE(page.find("fr.style.height = '40px'"), std::string::npos);
  // Every inline script of the page parses.
  if (::access("/usr/bin/node", X_OK) != 0) return;
  std::string scripts;
  // Walks the script elements and gathers the text between tags for those whose opening tag has no
  // src; the linked libraries have no text to check.
  for (size_t at = 0; (at = page.find("<script", at)) != std::string::npos;) {
    const size_t body = page.find('>', at) + 1;
    const size_t end = page.find("</script>", body);
    if (page.compare(at, 40, "<script type=\"text/javascript\" src=") != 0 &&
        page.substr(at, body - at).find(" src=") == std::string::npos)
      scripts += page.substr(body, end - body) + "\n";
    at = end;
  }
  for (char& c : scripts)
    if (c == '\r') c = '\n';
  const std::string file = ::testing::TempDir() + "param_show_hide.js";
  // The unnamed stream is closed at the end of this statement, so the file is complete before node
  // reads it. The check option parses the script without running it.
  std::ofstream(file) << scripts;
  TCaptured check = RunCaptured({"/usr/bin/node", "--check", file});
  EXPECT_EQ(check.Status, 0) << check.Err << scripts;
}
