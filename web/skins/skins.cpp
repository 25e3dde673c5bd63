/*
 * Gives a web skin its pictures, colours and panel width, and keeps track of the one skin in use.
 * A skin node declares its properties from a single table when it is created, offers itself as the
 * active skin when it starts and withdraws when it stops. Page code asks for a property through
 * the active skin: a picture comes back as a web address, anything else as its text. The picture
 * nodes then serve those addresses, from their own data if some was set, else from an embedded
 * default file.
 */
#include "web/skins/skins.h"

#include <array>

#include "kernel/clock.h"
#include "kernel/escaping.h"
#include "kernel/resource_store.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "web/files/web_files.h"

ORVO_NOD_CLASS_DEFINE(TNodVarSkinImg, TNodPropVirtualBLOB, NodInfoDefault(kKindBlob, 0));
ORVO_NOD_CLASS_DEFINE(TNodGUISkin, TNodVarBoolean, NodInfoDefault(kKindBoolean, 81));

// Not owned here. Readers must expect nullptr, as there is no active skin before the first
// selection or after the active one stops.
TNodGUISkin* ActiveSkin = nullptr;

namespace {

// The properties of a skin: a picture with its default file, a colour with its default text, or the
// panel width.
enum class TSkinKind : uint8_t { kPicture, kColour, kWidth };
struct TSkinProperty {
  int32_t Id;
  const char* Name;
  TSkinKind Kind;
  // Used for pictures only. The title keeps 0, which makes DefaultFile choose by language.
  int32_t DefaultPicture;
  const char* DefaultColour;
};
constexpr TSkinProperty kSkinProperties[] = {
    {kSkinTitle, "Title", TSkinKind::kPicture, 0, nullptr},
    {kSkinTitleBG, "TitleBG", TSkinKind::kColour, 0, "#336dc1"},
    {kSkinWelcome, "Welcome", TSkinKind::kPicture, 8758, nullptr},
    {kSkinBGColor, "BGColor", TSkinKind::kColour, 0, "#FFFFFF"},
    {kSkinBGChoice, "BGChoice", TSkinKind::kPicture, 2135653, nullptr},
    {kSkinChoiceBV, "ChoiceBV", TSkinKind::kPicture, 2137046, nullptr},
    {kSkinChoiceBH, "ChoiceBH", TSkinKind::kPicture, 2136919, nullptr},
    {kSkinMenuBack, "MenuBack", TSkinKind::kPicture, 2131152, nullptr},
    {kSkinMenuTColor, "MenuTColor", TSkinKind::kColour, 0, "#4176B2"},
    {kSkinMenuTColorOver, "MenuTColorOver", TSkinKind::kColour, 0, "#FFFFFF"},
    {kSkinMenuSL, "MenuSL", TSkinKind::kPicture, 2128392, nullptr},
    {kSkinMenuSR, "MenuSR", TSkinKind::kPicture, 2130219, nullptr},
    {kSkinMenuSM, "MenuSM", TSkinKind::kPicture, 2129325, nullptr},
    {kSkinMenuSColor, "MenuSColor", TSkinKind::kColour, 0, "#FFFFFF"},
    {kSkinSubMenuBack, "SubMenuBack (osbolete)", TSkinKind::kPicture, 2132046, nullptr},
    {kSkinSubMenuBackColor, "SubMenuBackColor", TSkinKind::kColour, 0, "#346EC2"},
    {kSkinSubMenuBorderColor, "SubMenuBorderColor", TSkinKind::kColour, 0, "#749ADC"},
    {kSkinSubMenuSeparatorColor, "SubMenuSeparatorColor", TSkinKind::kColour, 0, "#F5F5F5"},
    {kSkinSubMenuColor, "SubMenuColor", TSkinKind::kColour, 0, "#C0CBD6"},
    {kSkinSubMenusColor, "SubMenusColor", TSkinKind::kColour, 0, "#FFFFFF"},
    {kSkinSubTitle, "SubTitle", TSkinKind::kPicture, 2131152, nullptr},
    {kSkinTreeBack, "TreeBack", TSkinKind::kPicture, 2132108, nullptr},
    {kSkinRessTitle, "RessTitle", TSkinKind::kPicture, 2132958, nullptr},
    {kSkinActBar, "ActBar", TSkinKind::kPicture, 2134196, nullptr},
    {kSkinActBarSep, "ActBarSep", TSkinKind::kPicture, 2134260, nullptr},
    {kSkinVGris, "VGris", TSkinKind::kPicture, 2135108, nullptr},
    {kSkinGrisBack, "GrisBack", TSkinKind::kColour, 0, "#C0C0C0"},
    {kSkinSlideGroup, "SlideGroup", TSkinKind::kPicture, 2137173, nullptr},
    {kSkinSlideBack, "SlideBack", TSkinKind::kPicture, 2135653, nullptr},
    {kSkinRightPanelWidth, "RightPanelWidth", TSkinKind::kWidth, 0, nullptr},
};

// Linear search where nullptr means the id is not a skin property; GetChildName then falls back to
// the base class.
const TSkinProperty* SkinPropertyOf(int32_t id) {
  for (const TSkinProperty& p : kSkinProperties)
    if (p.Id == id) return &p;
  return nullptr;
}

// Title pictures by language slot (French, English, German, Italian, Spanish, Catalan).
constexpr int32_t kTitleByLanguage[] = {2162686, 2184852, 2206870, 2228329, 2252125, 2162686};
constexpr uint32_t kGrowStep = 512;
constexpr int32_t kPictureTitleStrip = 2128207;
constexpr uint8_t kKindOctets = 1;

// The copy of a default picture that a value read hands out (one for all skins).
TBuffer& ScratchPicture() {
  static TBuffer scratch(0, 4096);
  return scratch;
}

std::string SkinTextHook(int32_t property) {
  return SkinPropertyText(property);
}

// Reads the pointer at each call, so the installed hook follows a change of skin without being
// installed again.
TNod* ActiveSkinNode() {
  return ActiveSkin;
}

bool TreeIsSaving(const TNod& node) {
  const TNodTreeState* tree = node.TreeState();
  return tree != nullptr && tree->Saving;
}

}  // namespace

// ---- a skin picture

int32_t TNodVarSkinImg::DefaultFile() const {
  // Only a title without a fixed default depends on the language. Slot 2 gives 2206870, while a
  // slot outside 0 to 5, such as -1 or 7, falls back to slot 0 and gives 2162686.
  if (DefaultPosition != 0 || Id() != kSkinTitle) return DefaultPosition;
  int language = CurrentLanguage();
  return kTitleByLanguage[language >= 0 && language < 6 ? language : 0];
}

bool TNodVarSkinImg::GetValue(TZODValue& value) {
  if (own_) {
    ValueFromBlob(value, own_.get());
    return true;
  }
  TBuffer& scratch = ScratchPicture();
  // The buffer is shared and the file is appended, so without this reset the picture would follow
  // the one read before.
  scratch.Reset();
  // While the tree is saved a default picture reads as empty: only own pictures are stored.
  if (!TreeIsSaving(*this)) AppendEmbeddedFile(DefaultFile(), &scratch);
  ValueFromBlob(value, &scratch);
  return true;
}

bool TNodVarSkinImg::SetValue(const TZODValue& value) {
  const TBuffer* blob = value.Kind == kKindBlob ? value.Value.Blob : nullptr;
  // A value holding this node's own buffer matches neither branch, so the data stays and only the
  // change is announced. A null or empty blob, or a value of another kind, drops the own picture
  // and brings the default back.
  if (blob != nullptr && blob->Size() > 0 && blob != own_.get()) {
    // Only a picture the browser can show replaces the default: anything else is refused.
    if (!IsPictureKind(FileKindOfContent(*blob))) return false;
    // The node keeps its own copy, filled before it replaces the old picture, so the caller's blob
    // stays the caller's.
    auto copy = std::make_unique<TBuffer>(blob->Size(), kGrowStep);
    copy->Append(blob->Data(), blob->Size());
    own_ = std::move(copy);
  } else if (blob == nullptr || blob->Size() == 0) {
    own_.reset();
  }
  Changed();
  return true;
}

void TNodVarSkinImg::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  page->BeginRawAnswer();
  if (own_)
    page->Append(own_->Data(), own_->Size());
  else
    AppendEmbeddedFile(DefaultFile(), page);
  // The kind is recognised from the bytes just appended, so this must follow them. Unrecognised
  // content (0) goes out as plain octets.
  uint8_t kind = FileKindOfContent(*page);
  page->ContentKind = kind != 0 ? kind : kKindOctets;
  page->CharsetKind = 0;
  page->SetExpiresInFourWeeks();
  // A stamp of 0 means no known change and must stay 0 instead of being shifted by the time zone.
  page->LastModifiedStamp = ChangeStamp() != 0 ? LocalToUtc(static_cast<int32_t>(ChangeStamp())) : 0;
  page->EndRawAnswer();
}

// ---- a skin

TNodInfo TNodGUISkin::GetInfo() const {
  return NodInfoDefault(kKindBoolean, 81);
}

std::string TNodGUISkin::GetChildName(int32_t id) const {
  const TSkinProperty* p = SkinPropertyOf(id);
  return p != nullptr ? p->Name : TNodVarBoolean::GetChildName(id);
}

// The base class handles each stage first. Creation sets the defaults of all properties, so they
// exist before the start stage can make this skin active.
void TNodGUISkin::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  if (stage == kNodStageCreate) {
    for (const TSkinProperty& p : kSkinProperties) {
      switch (p.Kind) {
        case TSkinKind::kPicture:
          if (auto* img =
                  dynamic_cast<TNodVarSkinImg*>(DeclareProperty(p.Id, ClassTNodVarSkinImg, kNodDeclared, 0)))
            img->DefaultPosition = p.DefaultPicture;
          break;
        case TSkinKind::kColour:
          if (TNod* c = DeclareProperty(p.Id, ClassTNodPropStr15, kNodDeclared, 0))
            SetAsText(*c, p.DefaultColour);
          break;
        case TSkinKind::kWidth:
          if (TNod* w = DeclareProperty(p.Id, ClassTNodPropShort, kNodDeclared, 0))
            SetAsLong(*w, kSkinDefaultPanelWidth);
          break;
      }
    }
  } else if (stage == kNodStageStart) {
    SelectActiveSkin(Parent());
  } else if (stage == kNodStageStop) {
    // Only the active skin clears the pointer, so stopping another one changes nothing. Until the
    // next selection, property texts are empty and the header height is the default.
    if (ActiveSkin == this) ActiveSkin = nullptr;
  }
}

// Installs the hooks even when there is nothing to select, then leaves an already active skin
// alone. Otherwise the first usable child whose value is true wins, else the first usable one:
// with A false, B true and C true it takes B, with all false A.
void SelectActiveSkin(TNod* folder) {
  if (!SkinHooks.ValueText) SkinHooks.ValueText.Install(&SkinTextHook);
  if (!SkinHooks.Active) SkinHooks.Active.Install(&ActiveSkinNode);
  if (ActiveSkin != nullptr || folder == nullptr) return;
  TNodGUISkin* first = nullptr;
  for (TNod* child = folder->FirstChild(); child != nullptr; child = child->NextSibling()) {
    auto* skin = dynamic_cast<TNodGUISkin*>(child);
    if (skin == nullptr || skin->State() == kNodStateStopped || skin->State() == kNodStateFreed) continue;
    if (first == nullptr) first = skin;
    if (skin->Value()) {
      ActiveSkin = skin;
      return;
    }
  }
  ActiveSkin = first;
}

namespace {

// An image's address: its web path, and the size of its own data when it has some. Kept for the image
// while no path in any tree changed (a rename, a move, a node created or freed) and its data stayed the same.
std::string SkinImageUrl(const TNodVarSkinImg& img) {
  struct TKeptUrl {
    const TNodVarSkinImg* Image = nullptr;
    uint32_t Changes = 0;
    bool Own = false;
    uint32_t Size = 0;
    std::string Url;
  };
  static std::array<TKeptUrl, 8> kept;
  // Each image maps to one of eight slots by its address without the low four bits: 0x1230 gives
  // 291, hence slot 3. Images sharing a slot just displace each other, since the kept pointer is
  // compared before the text is used.
  TKeptUrl& k = kept[(reinterpret_cast<uintptr_t>(&img) >> 4) % kept.size()];
  const bool own = img.HasOwnData();
  const uint32_t size = img.OwnSize();
  if (k.Image != &img || k.Changes != NodPathChanges || k.Own != own || k.Size != size) {
    k.Url = GetUrlPath(&img);
    // The size makes the address change when a picture of another size is set, although browsers
    // may keep the old one for four weeks. Path "p" with 5120 bytes becomes "p-5120".
    if (own) k.Url += "-" + std::to_string(size);
    k.Image = &img;
    k.Changes = NodPathChanges;
    k.Own = own;
    k.Size = size;
  }
  return k.Url;
}

}  // namespace

std::string SkinPropertyText(int32_t property) {
  if (ActiveSkin == nullptr) return std::string();
  TNod* child = ActiveSkin->ChildById(property);
  if (child == nullptr) return std::string();
  if (auto* img = dynamic_cast<TNodVarSkinImg*>(child)) return SkinImageUrl(*img);
  return GetAsText(*child);
}

std::string SkinTitleUrl(bool& own) {
  own = false;
  if (ActiveSkin != nullptr) {
    if (auto* img = dynamic_cast<TNodVarSkinImg*>(ActiveSkin->ChildById(kSkinTitle));
        img != nullptr && img->HasOwnData()) {
      own = true;
      return SkinPropertyText(kSkinTitle);
    }
  }
  // The default title is linked as a library file, which has a separate address per language; the
  // node's own page chooses the language only when it is served. This also works without an active
  // skin.
  int language = CurrentLanguage();
  return LibFileUrl(kTitleByLanguage[language >= 0 && language < 6 ? language : 0]);
}

int16_t SkinHeaderHeight() {
  if (ActiveSkin == nullptr) return kSkinDefaultPanelWidth;
  TNod* width = ActiveSkin->ChildById(kSkinRightPanelWidth);
  return width != nullptr ? static_cast<int16_t>(GetAsLong(*width)) : kSkinDefaultPanelWidth;
}

// The caller must already have opened a tag and its double-quoted style attribute: the text starts
// inside that attribute, then closes both before adding the title image.
void WriteTitleStripBody() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  bool own = false;
  page->Write("background-image:url('" + Escape(LibFileUrl(kPictureTitleStrip), kEscapeHtmlAttribute) +
              "'); background-repeat: repeat;\"><img src=\"" +
              Escape(SkinTitleUrl(own), kEscapeHtmlAttribute) + "\" />");
}
