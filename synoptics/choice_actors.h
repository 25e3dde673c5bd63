// The graph actor (537), the drop-down list (688) and the site list (679) of a synoptic page.
//
// Purpose: the graph actor shows history traces the way the system's graph mode asks (GraphMode(),
// services/graphs): mode 3 the grapher web application at the address BuildGrapherUrlHook gives, or a
// message box while no grapher is installed; modes 1 and 2 a browser control object with its parameter
// string and a message box for browsers that cannot run it. The drop-down list posts the chosen value of
// its typed item list ("caption=value|..."); the site list posts the serial number of a site of its groups
// and remembers the choice in the web session ("<name>_ListItem").
//
// Contract: JURL holds the five trace-address wildcards JURL1..JURL5 as comma-separated fields; writing a
// field pads the text to five fields first, and a field takes no comma of its own (it would shift the
// others). Values in the control's "|"-separated parameter string take no "|" (a stored value cannot add a
// parameter). A select's options are HTML-escaped.
//
// Example:
//   drop->SetItemList("Low=1|High=2|Off");
//   drop->WriteContent(kActModeView, style);   // <option value="1">Low</option>... ; a post of "2" stores
//   "2"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "synoptics/web_actor.h"

enum : int32_t {
  kActGraphKind = 14,
  kActGraphGrpp = 15,
  kActGraphGrpps = 16,
  kActGraphOgrph = 17,
  kActGraphGropl = 18,
  kActGraphMotra = 19,
  kActGraphJurl1 = 20,
  kActGraphJurl5 = 24,
  kActGraphGrhl = 25,
  kActGraphGrhn = 26,
  kActGraphGrff = 27,
  kActChoiceAutoValid = 14,
  kActDropItemList = 15,
  kActDropValue = 16,
  kActSiteGroup = 15,
  kActSiteId = 16,
};

// One item of a drop-down list: "caption=value", or a text that is both; both trimmed.
struct TChoiceItem {
  std::string Caption;
  std::string Value;
};
std::vector<TChoiceItem> ParseChoiceItems(std::string_view list);
// Field n (1..5) of a comma-separated JURL text, and the text with field n replaced (padded to five fields,
// commas of the value dropped).
std::string JurlField(std::string_view jurl, int n);
std::string SetJurlField(std::string_view jurl, int n, std::string_view value);

class TNodWebActGrph : public TNodWebActeur {
 public:
  TNodWebActGrph() { Options = kActNoStyle + kActNoLibAlign + kActNoHint + kActNoStates + kActNoStateLinks; }
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  // The parameter string of the browser control for a user of the level.
  std::string ControlParams(int level) const;
  // The grapher application's address (the hook's, with this actor's parameters); empty without a hook.
  std::string GrapherUrl() const;
  bool Kind = false;
  std::string Grpp, Grpps;
  bool Ogrph = true;
  bool Gropl = true;
  std::string Motra;
  std::string Jurl;
  bool Grhl = false, Grhn = false;
  uint8_t Grff = 0;

 private:
  void WriteControl(THTMLBuffer& p, int kind, const TTextStyle& style);
};

class TNodWebActDropDownList : public TNodWebActeur {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  void WriteRefreshScript(const TTextStyle& style) override;
  // Value := text, whatever the role.
  void SetParam(int32_t role, std::string_view text) override;
  std::string ItemList() const;
  void SetItemList(std::string_view text);
  bool AutoValid = false;
  std::string Value;

 private:
  TNod* items_ = nullptr;
};

class TNodWebActSiteList : public TNodWebActeur {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void PreparePage() override;
  void WriteContent(uint8_t mode, const TTextStyle& style) override;
  // SiteID := the text as a number; the session's choice := the text.
  void SetParam(int32_t role, std::string_view text) override;
  // The session variable that keeps the choice.
  std::string SessionKey() const { return GetName() + "_ListItem"; }
  bool AutoValid = true;
  int32_t SiteId = 0;

 private:
  TNod* group_ = nullptr;
};

// The onChange attribute that submits the live page's form with the element as its item.
std::string AutoSubmitAttribute(const TNodWebActeur& actor);

ORVO_NOD_CLASS(TNodWebActGrph);
ORVO_NOD_CLASS(TNodWebActDropDownList);
ORVO_NOD_CLASS(TNodWebActSiteList);
