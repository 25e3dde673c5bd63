// The synoptic page and the synoptic folder: a picture of a given work size with web actors placed on it at
// pixel positions, watched live by operators and edited by installers in a two-frame editor.
//
// Purpose: TNodSynoptique is one node whose page operation serves every page of a synoptic view (the page
// codes kSynPage...): the view with its inner live page and hidden refresh page, the editor frameset with
// the edit and layout pages on the left and the panel on the right, the activation of an actor's element,
// the actor moves, deletions, duplications and downloads. TNodFolderSynoptique ("SYN", the process root's
// child) lists the pages and adds, moves, duplicates and frees them.
//
// Contract:
//   - A page is seen by installers (level 3) and by users whose view groups meet its Group set; anyone else
//     gets the text kSynAccessRefused and nothing else.
//   - Every editing request (actor moves, deletions, duplications, drops, layout posts, page deletion; the
//     folder's page moves, deletions, duplications and creations) needs level 3 and the request's write
//     permission, and acts only on actors of the page it is sent to. Deleting and duplicating also need a
//     POST (RequestMayAct). Posts of the live page's controls (page 5, role 3 and up) and activations (page
//     7) stay open to viewers: the actors' targets check their own levels. On page 0 a post may write only
//     for level 2 and up.
//   - The live page (5) loads the refresh page (6) every Refresh x 4 quarter seconds into a hidden frame;
//     the refresh page ends with "parent.WVDOk();" (synoptic_view.js).
//
// Example:
//   TNod* page = TNod::Create(ClassTNodSynoptique, "SYN_1", SynopticFolder());
//   page->RunStage(kNodStageStart);
//   TNod::Create(ClassTNodWebActStatic, "ACT_1", page)->RunStage(kNodStageStart);
//   // GET <page>-0 shows the view; <page>-6 is its refresh answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/text_style.h"
#include "nodes/named.h"
#include "nodes/variables.h"

class THTMLBuffer;
class TNodWebActeur;
class TNodScriptSyn;
class TNodPropAttribSet;

// Property ids of a synoptic page.
enum : int32_t {
  kSynIdentity = 1,
  kSynWorkWidth = 2,
  kSynWorkHeight = 3,
  kSynPictUrl = 4,
  kSynPictStretch = 5,
  kSynRefresh = 6,
  kSynStyle = 7,
  kSynGroup = 8,
  kSynScript = 9,
};

// Page codes of a synoptic page.
enum : int32_t {
  kSynPageView = 0,
  kSynPageEditor = 1,
  kSynPageEdit = 2,
  kSynPageEditInner = 3,
  kSynPageLayout = 4,
  kSynPageLive = 5,
  kSynPageRefresh = 6,
  kSynPageActivate = 7,
  kSynPagePanel = 8,
  kSynPageActorEarlier = 9,
  kSynPageActorLater = 10,
  kSynPageActorDelete = 11,
  kSynPageActorDuplicate = 12,
  kSynPageActorDownload = 13,
};

// Posted actions of a synoptic page besides the kit's (kActionField 7, kActionCancel 10, kActionEnable 12,
// kActionAdd 13 the drop, kActionDelete 15 the page's deletion).
enum : int {
  kSynActionAsLayout = 25,
  kSynActionAsEdit = 26,
};

// Page codes of the synoptic folder.
enum : int32_t {
  kSynFolderList = 0,
  kSynFolderPageEarlier = 1,
  kSynFolderPageLater = 2,
  kSynFolderPageDelete = 3,
  kSynFolderFirstPage = 4,
  kSynFolderPageDuplicate = 5,
  kSynFolderUrlExplorer = 6,
};

// Script events of a synoptic page's script.
enum : uint8_t {
  kSynScriptView = 2,
  kSynScriptLive = 3,
  kSynScriptRefresh = 4,
  kSynScriptPost = 5,
  kSynScriptClick = 6,
};

// Limits.
constexpr int16_t kSynRefreshMax = 900;
constexpr int32_t kSynPositionLimit = 2000;
constexpr int32_t kSynLabelMax = 63;
constexpr size_t kSynTextMax = 255;
constexpr int32_t kSynDuplicateShift = 20;
constexpr int32_t kSynEditLevel = 3;
// The refresh page's answer when the live page's period passes without it: after this many quarter seconds
// the live page reloads whole (synoptic_view.js).
constexpr int32_t kSynReloadQuarters = 120;

// The text a user outside the page's groups gets instead of any page.
constexpr const char* kSynAccessRefused = "Erreur: Accès non autorisé";
// Session variables.
constexpr const char* kSynLastZodClassVar = "ActLastZODClass";

// Embedded scripts of the synoptic pages (assets/scripts/manifest.txt).
enum : int32_t {
  kFileSynopticView = 990601,    // the live page's refresh loop
  kFileSynopticLayout = 990602,  // drop of new actors, move and resize in layout edit
};

class TNodSynoptique : public TNodVarBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  // The named web style of property 7 (aliases followed); nullptr when none.
  TNod* StyleNode() const;
  // The style record the actors of the page start from.
  TTextStyle PageStyle() const;
  // Installers see every page; other users the pages whose Group set meets their view groups.
  bool IsVisibleToUser(const THTMLBuffer& page) const;
  // The page's actors numbered 1, 2, 3... in child order.
  void RenumberActors();
  TNodWebActeur* FindActorByNumber(int32_t number) const;
  // The actor of an element id "C_<role><number>" of this page, and the role; nullptr when none.
  TNodWebActeur* ActorFromItem(std::string_view item, int32_t& role) const;
  // A drop of "<top>.<left>.<height>.<width>.<text>": a new actor of a class-tree id or bound to the node
  // the text names; nullptr when nothing was made.
  TNodWebActeur* CreateDroppedActor(THTMLBuffer& page, std::string_view value);
  // Top, Left, Height, Width from the first four "."-separated fields, each clamped to +-2000.
  static void ApplyPlacement(TNodWebActeur& actor, std::string_view value);
  TNodScriptSyn* Script() const { return script_; }
  uint32_t ActorCount() const;
  bool Visible() const { return value_; }

  std::string Identity;
  int16_t WorkWidth = 800;
  int16_t WorkHeight = 500;
  std::string PictUrl;
  bool PictStretch = false;
  int16_t Refresh = 0;

 private:
  // Steps of WritePage (synoptic_page.cpp).
  bool ApplyActorEdits(THTMLBuffer& p, int32_t& code);
  void ApplyKill(THTMLBuffer& p);
  // The posted fields; true when the script's answer navigated away (the page is written).
  bool ApplyPostedFields(THTMLBuffer& p, int32_t& code, const std::string& arg_script, bool resource_click);
  bool FollowScriptAnswer(THTMLBuffer& p, const std::string& answer);
  void RunScriptEvent(uint8_t code, TNodWebActeur* actor, const std::string& arg, std::string& text,
                      int32_t role);
  // The pages (synoptic_page.cpp and synoptic_editor.cpp).
  void WriteOuterPage(THTMLBuffer& p, int32_t code, const std::string& arg_script);
  void WriteInnerEditPage(THTMLBuffer& p, int32_t code);
  void WriteLivePage(THTMLBuffer& p, const std::string& click_script);
  void WriteRefreshPage(THTMLBuffer& p);
  void WriteActorDivs(uint8_t mode);
  void WriteEditorFrameset(THTMLBuffer& p);
  void WriteEditorPanel(THTMLBuffer& p, int32_t code);
  void WriteBoardRow(THTMLBuffer& p);
  void WriteActorClassTree(THTMLBuffer& p);
  void WritePropertiesPanel(THTMLBuffer& p);

  TNod* group_ = nullptr;
  TNodScriptSyn* script_ = nullptr;
};

class TNodFolderSynoptique : public TNodMajor {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  void WritePage() override;
};

ORVO_NOD_CLASS(TNodSynoptique);
ORVO_NOD_CLASS(TNodFolderSynoptique);

// The synoptic folder, nullptr while there is none.
TNodFolderSynoptique* SynopticFolder();
// Whether the node is a web actor class's descriptor (descends from TNodWebActeur).
bool IsActorClass(const TNodClass& cls);
// The select of a synoptic page for a node whose value is a page's path ("---" and the pages of the
// folder in pre-order, visible ones only when asked); read-only: the page's label. Nothing without the
// node or the folder.
void SynopticSelect(TNod* node, bool only_visible);
void SynopticSelectRow(std::string_view label, TNod* node, bool only_visible);
// The synoptic page a node's path text designates, nullptr when none.
TNodSynoptique* SynopticOfPath(std::string_view path);
// A text kept to identifier characters and dots (a frame or window name written into a script).
std::string ScriptIdentifier(std::string_view text);
