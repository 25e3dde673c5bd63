/*
 * Keeps users' files and folders as nodes of the web tree, serves them and finds them again from
 * URL paths. A file name is either derived from the node name or, when the two can't match, held
 * in file_name_; GetFileName hides the difference, and the create functions and look-ups rely on
 * it. Creation picks a node name and class and then sets the file name; look-ups try the node name
 * first and compare file names after that. WritePage answers with a picture view, an information
 * page or the raw content, depending on the page code.
 */
#include "web/files/user_files.h"

#include "kernel/clock.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kernel/zod.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "web/files/web_files.h"

ORVO_NOD_CLASS_DEFINE(TNodForWEB, TNodVarBLOB, NodInfoDefault(kKindBlob, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodPropWEBFileName, TNodPropVirtualString, NodInfoDefault(kKindString, 0));
ORVO_NOD_CLASS_DEFINE(TNodWEBFolder, TNodForWEB, NodInfoDefault(0, 356));
ORVO_NOD_CLASS_DEFINE(TNodWEBFile, TNodForWEB, NodInfoDefault(0, 355));
ORVO_NOD_CLASS_DEFINE(TNodWEBFileImg, TNodWEBFile, NodInfo(8, 71, kNodDefaultIcon, 0));

namespace {

constexpr size_t kFileNameMax = 127;
constexpr size_t kLabelMax = 63;
constexpr int32_t kTextWebFolder = 962020;
constexpr int32_t kTextWebFile = 962021;
constexpr int32_t kTextPictureFile = 962022;
constexpr int32_t kTextInformation = 962023;
constexpr int32_t kTextSize = 962024;
constexpr int32_t kTextDate = 962025;
constexpr int32_t kTextFileError = 962026;
constexpr int32_t kIconFile = 4201;
constexpr int kDateFormat = 2;  // DD/MM/YYYY HH:MM:SS

// A file or folder name as it arrives from outside: never a path of its own or a control character.
bool SafeSegment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  // The cast matters where char is signed: bytes from 128 up, as in UTF-8 names, would be negative
  // there and be refused as control characters.
  for (char c : segment)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return true;
}

// "a/b.txt" gives "b.txt" and a path without a slash is returned whole. A path ending in a slash
// gives an empty name, which SafeSegment then refuses.
std::string LastSegment(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// ---- the base

std::string TNodForWEB::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {"Name", "Size", "Date", "Expires"};
  // The names stand in the order of the ids 1..4, so a new id needs its name at the matching
  // place.
  if (id >= kWebFileName && id <= kWebFileExpires) return kNames[id - kWebFileName];
  return TNodVarBLOB::GetChildName(id);
}

// Turns a node name back into a file name: "logo~gif" becomes "logo.gif". Every "~" is replaced,
// not just the last.
std::string TNodForWEB::GetFileName() const {
  std::string name = GetName();
  for (char& c : name)
    if (c == '~') c = '.';
  return name;
}

// ---- folders

TNodInfo TNodWEBFolder::GetInfo() const {
  return NodInfo(0, 356, kNodDefaultIcon, kTextWebFolder);
}

void TNodWEBFolder::HandleStage(uint8_t stage) {
  TNodForWEB::HandleStage(stage);
  if (stage == kNodStageCreate) DeclareProperty(kWebFileName, ClassTNodPropWEBFileName, kNodDeclared, 0);
}

std::string TNodWEBFolder::GetLabel() const {
  return CutText(file_name_, kLabelMax);
}

bool TNodWEBFolder::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kWebFileName) return TNodForWEB::GetChildValue(id, value);
  ValueFromStr(value, file_name_);
  return true;
}

bool TNodWEBFolder::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kWebFileName) return TNodForWEB::SetChildValue(id, value);
  // Storing an empty name is allowed and makes GetFileName derive the name from the node again.
  file_name_ = CutText(ValueAsStr(value), kFileNameMax);
  ChildChanged(id);
  return true;
}

std::string TNodWEBFolder::GetFileName() const {
  return file_name_.empty() ? TNodForWEB::GetFileName() : file_name_;
}

void TNodWEBFolder::SetFileName(std::string_view name) {
  file_name_ = CutText(name, kFileNameMax);
  ChildChanged(kWebFileName);
}

// ---- files

TNodInfo TNodWEBFile::GetInfo() const {
  return NodInfo(0, 355, kNodDefaultIcon, kTextWebFile);
}

TNodInfo TNodWEBFileImg::GetInfo() const {
  return NodInfo(8, 71, kNodDefaultIcon, kTextPictureFile);
}

void TNodWEBFile::HandleStage(uint8_t stage) {
  TNodForWEB::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  DeclareProperty(kWebFileName, ClassTNodPropWEBFileName, kNodDeclared, 0);
  DeclareProperty(kWebFileSize, ClassTNodPropVirtualLong, 0x97, 0);
  DeclareProperty(kWebFileDate, ClassTNodPropVirtualLong, kNodDeclared, 0);
  DeclareProperty(kWebFileExpires, ClassTNodPropVirtualLong, kNodDeclared, 0);
}

std::string TNodWEBFile::GetLabel() const {
  return CutText(file_name_, kLabelMax);
}

// A date of 0 means none was set, and the node's change stamp stands in; writing 0 to the date
// property returns to that.
int32_t TNodWEBFile::Date() const {
  return date_ != 0 ? date_ : static_cast<int32_t>(ChangeStamp());
}

bool TNodWEBFile::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kWebFileName:
      ValueFromStr(value, file_name_);
      return true;
    case kWebFileSize:
      // The size is taken from the content at each read and has no field of its own that could
      // fall out of step.
      ValueFromLong(value, static_cast<int32_t>(ContentSize()));
      return true;
    case kWebFileDate:
      ValueFromLong(value, Date());
      return true;
    case kWebFileExpires:
      ValueFromLong(value, expires_);
      return true;
    default:
      return TNodForWEB::GetChildValue(id, value);
  }
}

// The three stored properties leave the switch by break and share the change notice below; other
// ids return the base's answer directly, without it.
bool TNodWEBFile::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kWebFileName:
      file_name_ = CutText(ValueAsStr(value), kFileNameMax);
      break;
    case kWebFileDate:
      date_ = ValueAsLong(value);
      break;
    case kWebFileExpires:
      expires_ = ValueAsLong(value);
      break;
    default:
      return TNodForWEB::SetChildValue(id, value);  // the size is read only
  }
  ChildChanged(id);
  return true;
}

bool TNodWEBFile::SetValue(const TZODValue& value) {
  // New content clears the result of the last transfer, so the information page does not show an
  // old result beside it.
  ResultCode = 0;
  return TNodForWEB::SetValue(value);
}

// The buffer object stays and is emptied in place. False means there is no buffer to write into.
bool TNodWEBFile::OpenContent() {
  TBuffer* b = Buffer();
  if (b == nullptr) return false;
  b->Reset();
  b->Shrink(true);
  return true;
}

std::string TNodWEBFile::GetFileName() const {
  return file_name_.empty() ? TNodForWEB::GetFileName() : file_name_;
}

void TNodWEBFile::SetFileName(std::string_view name) {
  file_name_ = CutText(name, kFileNameMax);
  ChildChanged(kWebFileName);
}

// Only the part after the last dot counts, at most 15 characters of it: "a.tar.gz" is judged by
// "gz". A name without a dot or with an unknown extension leaves the decision to the content, if
// there is a buffer.
uint8_t WebFileContentKind(std::string_view file_name, const TBuffer* content) {
  size_t dot = file_name.rfind('.');
  uint8_t kind = dot == std::string::npos ? 0 : FileKindOfExt(file_name.substr(dot + 1, 15));
  if (kind == 0 && content != nullptr) kind = FileKindOfContent(*content);
  return kind;
}

// Uses GetFileName rather than the node name, so that "logo~gif" is judged as "logo.gif".
uint8_t TNodWEBFile::ContentKind() {
  return WebFileContentKind(GetFileName(), Buffer());
}

// Called from WritePage, which has checked that CurrentPageBuffer is set. The page holds no
// picture data: its image points to this node's page code 0, and that second request reaches the
// default branch of WritePage.
void TNodWEBFile::WritePicturePage(int32_t code) {
  THTMLBuffer& p = *CurrentPageBuffer;
  if (p.LastPostedAction() == kActionBack && Parent() != nullptr) {
    p.RenderNodePage(Parent(), 0);
    return;
  }
  p.Clear(true);
  p.BeginHeaderForm(GetName(), kIconFile, this, code, HeaderButtons({kActionRefresh, kActionBack}), true);
  std::string size = code == kWebFilePagePictureFull ? " width=\"100%\" height=\"100%\"" : "";
  p.Write("<img border=0" + size + " src=\"" + Escape(NodePageUrl(this, 0), kEscapeHtmlAttribute) +
          "\"><br>");
  p.WriteEscaped(FormatSecs(Date(), kDateFormat));
}

void TNodWEBFile::WriteInfoPage() {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.Clear(true);
  p.MarkGridPresent();
  p.BeginHeaderForm(GetLabel(), kIconFile, this, kWebFilePageInfo,
                    HeaderButtons({kActionRefresh, kActionCancel, kActionDelete}), true);
  p.BeginTitledSection(kTextInformation, 0);
  p.WriteLabelNoteRowById(kTextSize, std::to_string(ContentSize()));
  p.WriteLabelNoteRowById(kTextDate, FormatSecs(Date(), kDateFormat));
  p.WriteLabelNoteRowById(kTextFileError, ResultCodeText(ResultCode));
  p.EndTitledSection();
}

void TNodWEBFile::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  switch (p.PageCode) {
    case kWebFilePagePicture:
    case kWebFilePagePictureFull:
      WritePicturePage(p.PageCode);
      break;
    case kWebFilePageInfo:
      WriteInfoPage();
      break;
    // Sends the blob's bytes unchanged; a file without a buffer gives an empty body.
    default: {
      const uint8_t kind = ContentKind();
      p.BeginRawAnswer();
      if (Buffer() != nullptr) p.Append(Buffer()->Data(), Buffer()->Size());
      p.ContentKind = kind;
      p.CharsetKind = 0;
      p.EndRawAnswer();
      break;
    }
  }
  // The browser keeps the file until it expires; an unchanged one is answered 304.
  p.ExpiresStamp = LocalToUtc(expires_);
  // A date of 0 is passed on as 0 rather than converted, since a shift between time zones could
  // turn it into another stamp.
  p.LastModifiedStamp = Date() != 0 ? LocalToUtc(Date()) : 0;
}

// ---- names and look-ups

std::string FreeFolderNodeName(const TNod* parent) {
  // Takes the lowest free number, so gaps left by removed folders are filled again. The parent
  // must not be null.
  for (int n = 1; n <= 99; ++n) {
    std::string name = std::string("FOLDER") + (n < 10 ? "0" : "") + std::to_string(n);
    if (parent->FindChildByName(name) == nullptr) return name;
  }
  return std::string();
}

std::string FreeFileNodeName(const TNod* parent, std::string_view extension) {
  for (int n = 1; n <= 9999; ++n) {
    std::string digits = std::to_string(n);
    // 7 with "gif" gives "FILE0007~gif". The loop's limit of 9999 keeps the padding length from
    // going below zero, and as the number stands in front, cutting to the node name limit shortens
    // only the extension.
    std::string name = CutText(
        "FILE" + std::string(4 - digits.size(), '0') + digits + "~" + MakeNodeName(extension), kNodeNameMax);
    if (parent->FindChildByName(name) == nullptr) return name;
  }
  return std::string();
}

// WebFileStoreOf can name a store above the parent as well; casting it back to a node and
// comparing tells whether the parent is that store itself.
TNod* CreateWebFileNode(std::string_view path, TNod* parent) {
  const std::string segment = LastSegment(path);
  if (parent == nullptr || !SafeSegment(segment)) return nullptr;
  // A store makes its own files (the flash disk its flash files), and holds no folders to make them in.
  if (TWebFileStore* store = WebFileStoreOf(parent))
    return dynamic_cast<TNod*>(store) == parent ? store->StoreFile(segment) : nullptr;
  std::string name, extension;
  const bool clean = WebFileNameToNodeName(segment, name, extension);
  // The extension is used even when the name does not map, both for the numbered node name and for
  // the choice of class below.
  if (!clean) name = FreeFileNodeName(parent, extension);
  if (name.empty()) return nullptr;
  const TNodClass* cls = IsPictureKind(FileKindOfExt(extension)) ? &ClassTNodWEBFileImg : &ClassTNodWEBFile;
  TNod* node = parent->FindOrCreateChild(cls, name, true);
  // A clean name is passed on as empty, which clears any name kept by a node that already existed
  // and lets GetFileName derive it. A child of some other class is returned untouched.
  if (auto* web = dynamic_cast<TNodForWEB*>(node)) web->SetFileName(clean ? std::string_view() : segment);
  return node;
}

TNod* CreateWebFolderNode(std::string_view name, TNod* parent) {
  if (parent == nullptr || !SafeSegment(name) || WebFileStoreOf(parent) != nullptr) return nullptr;
  // Names of 20 characters or more exceed the node name limit of 19 and get a number. Unlike
  // files, a folder keeps its given name in either case.
  std::string node_name = name.size() >= 20 ? FreeFolderNodeName(parent) : MakeNodeName(name);
  if (node_name.empty()) return nullptr;
  TNod* node = parent->FindOrCreateChild(&ClassTNodWEBFolder, node_name, true);
  if (auto* folder = dynamic_cast<TNodWEBFolder*>(node)) folder->SetFileName(name);
  return node;
}

TNodForWEB* FindWebFileNode(std::string_view path, TNod* parent) {
  const std::string segment = LastSegment(path);
  if (parent == nullptr || !SafeSegment(segment)) return nullptr;
  std::string name, extension;
  // The quick way, by node name. If the child found is not a web node, the search goes on below.
  if (WebFileNameToNodeName(segment, name, extension)) {
    if (auto* web = dynamic_cast<TNodForWEB*>(parent->FindChildByName(name))) return web;
  }
  // Finds numbered nodes, whose names say nothing of the file name, and names that differ only in
  // case; the first match in child order wins.
  for (TNod* child = parent->FirstChild(); child != nullptr; child = child->NextSibling()) {
    auto* web = dynamic_cast<TNodForWEB*>(child);
    if (web != nullptr && SameText(web->GetFileName(), segment)) return web;
  }
  return nullptr;
}

TNod* FindWebPathNode(std::string_view path, TNod* top) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  TNod* node = top;
  // An empty path, or one of slashes only, never enters the loop and gives the top itself.
  while (node != nullptr && !path.empty()) {
    size_t slash = path.find('/');
    // Decoded only after the split, so an encoded slash can't add a level: "a%2Fb" becomes one
    // segment "a/b", which SafeSegment refuses.
    const std::string segment = UrlDecode(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // Checked here although FindWebFileNode checks too, because the look-up by node name comes
    // first.
    if (!SafeSegment(segment)) return nullptr;
    std::string name, extension;
    TNod* next = nullptr;
    // Accepts a child of any class, so a path can lead through folders that are not web folders;
    // the fallback finds web nodes only.
    if (WebFileNameToNodeName(segment, name, extension)) next = node->FindChildByName(name);
    if (next == nullptr) next = FindWebFileNode(segment, node);
    // A segment that names nothing makes node null, which ends the walk and is the result.
    node = next;
  }
  return node;
}
