/*
 * Turns a configured resource subtree into a stored stream of node records and back into live
 * nodes. Creating a model saves the source to a stream, drops or rewrites single records, and puts
 * the result into the data child of a new model; instantiating imports that data under a
 * destination and refreshes the companions of the resources in it. A node file takes a third way
 * in: its flat record list is read once, with the nesting worked out from the level bits. The
 * pages run in sub-windows, so the handlers that change something end by closing the window and
 * reloading what lies behind it.
 */
#include "resources/resource_models.h"

#include <unordered_map>
#include <vector>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/hard.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/node_download.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/node_files.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_pages.h"

namespace {

enum : uint32_t {
  kTextModelLabel = 951500,      // "Libellé"
  kTextIncludeDescent = 951501,  // "Inclure la descendance"
  kTextKeepExternal = 951502,    // "Conserver tous les liens extérieurs"
  kTextKeepAbsolute = 951503,    // "Conserver les adresses extérieures en absolu"
  kTextModification = 951505,    // "Modification du modèle"
  kTextModelsFolder = 951506,    // "Modèles"
};

constexpr uint32_t kTextFile = 938104;   // "Fichier"
constexpr uint32_t kTextError = 938106;  // "Erreur"
constexpr uint32_t kModelStreamCapacity = 128;
constexpr int16_t kUploadWidth = 220;
constexpr int kRecordButton = 1;

// CreateModel leaves out nodes without this flag, and their subtrees with them, so that its node
// list can be paired one to one with the records of the saved stream.
bool Persistent(const TNod* node) {
  return (node->Flags() & kNodPersistent) != 0;
}

// Whether an alias text names its target from the root (kept with the absolute-address option).
bool AbsoluteText(std::string_view text) {
  // For example "A.B" and "{A.B" count as absolute, while ".B", "{.B" and an empty text do not: a
  // leading dot, also behind an opening brace, marks a relative path.
  return !text.empty() && text[0] != '.' && !(text.size() > 1 && text[0] == '{' && text[1] == '.');
}

// The sub-window closes: a pop-up window shows the node's page in its opener and closes; a sub-window over
// a page (the menu frame's) loads that page again (without posting its form again), which closes it.
void CloseAndReload(THTMLBuffer& p, const TNod* node) {
  // Whatever was written to the page before is dropped, since the answer is nothing but a form
  // with a load script.
  p.Clear(false);
  p.BeginPlainForm("", nullptr, 0, 0, false, false);
  // Without a node the target stays empty, and a pop-up window then closes without moving its
  // opener. The URL is escaped because it is placed between quotes inside the script.
  std::string target = node != nullptr ? Escape(NodePageUrl(node, 0), kEscapeScriptString) : std::string();
  p.AddLoadScript("if(window.opener){" +
                  (target.empty() ? std::string() : "window.opener.location.href='" + target + "';") +
                  "window.close();}else if(parent!==window){parent.location.replace(parent.location.href);}");
}

// The upload form of a model file. Its answer stays in the window that shows the form (a sub-window over
// the menu frame), which closes itself once the models are added.
void WriteImportForm(THTMLBuffer& p, TNod& folder) {
  p.BeginPage("", 0, false, 3);
  p.WriteUploadForm(static_cast<int32_t>(kTextFile), &folder, kModelPageImport, kRecordButton, 0, 0, 0, false,
                    kUploadWidth, "");
  p.Write("</form>");
}

// The page's error line under the upload form.
void WriteImportError(THTMLBuffer& p, uint8_t status) {
  p.Write("<div class=\"w-error\">");
  p.WriteEscaped(GetText(kTextError) + ": " + NodeFileStatusText(status));
  p.Write("</div>");
}

// The resource or resource folder that "NOD" names by its path from the registry.
TNod* SourceOfRequest(THTMLBuffer& p) {
  TNodFolderRessource* registry = ResourceRegistry();
  std::string path;
  // A missing or empty "NOD" means no source. The callers take nullptr as an ordinary answer: the
  // form opens with an empty label, and the create page makes no model.
  if (registry == nullptr || !p.GetParam("NOD", path, 127) || path.empty()) return nullptr;
  // The leading dot makes the path relative to the registry, from which FindByPath starts: "A.B"
  // is looked up as ".A.B".
  if (path[0] != '.') path.insert(0, ".");
  TNod* node = FindByPath(registry, path);
  // A relative path can also lead upwards, so the node found must still lie inside the registry.
  if (node == nullptr || !NodeInside(node, registry)) return nullptr;
  return node->IsOfClass(ClassTNodRess) || node->IsOfClass(ClassTNodRessFolder) ? node : nullptr;
}

}  // namespace

ORVO_NOD_CLASS_DEFINE(TNodRessModel, TNodVarString,
                      NodInfo(kKindString, kClassIdRessModel, kNodDefaultIcon, 0));
ORVO_NOD_CLASS_DEFINE(TNodFolderRessModel, TNodFolder,
                      NodInfoSystemOnly(kKindNil, 2, kNodDefaultIcon, kTextModelsFolder));

// ---- the model

void TNodRessModel::HandleStage(uint8_t stage) {
  TNodVarString::HandleStage(stage);
  // The data child is declared while the model is being created, so CreateModel can call Data() on
  // the new model at once, and an import finds the child by its name "Data".
  if (stage == kNodStageCreate) DeclareNamedChild(kModelData, ClassTNodVarBLOB, kNodDeclared, "Data");
}

std::string TNodRessModel::GetLabel() const {
  // The value of the model is its label, which is why renaming and importing just set the value.
  // An empty value falls back to the node name, such as "RM" with its number.
  return Value().empty() ? GetName() : CutText(Value(), 63);
}

TNodVarBLOB* TNodRessModel::Data() const {
  // The class is checked before the cast. A missing child or one of another class gives nullptr,
  // which CreateModel and InstantiateModel both test for.
  TNod* data = ChildById(kModelData);
  return data != nullptr && data->IsOfClass(ClassTNodVarBLOB) ? static_cast<TNodVarBLOB*>(data) : nullptr;
}

void TNodRessModel::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  // Below level 3 the export request is not answered with a file but runs on to the edit form at
  // the end.
  if (p.PageCode == kModelPageModelExport && UserLevelAtLeast(3)) {
    AnswerNodeFile(p, this, NodeFileSuffix(*this));
    return;
  }
  if (p.PageCode == kModelPageRename && p.WritePermission) {
    std::string label;
    // A post without the label control leaves the value alone, yet the window still closes below.
    if (p.FindPostedControl(kModelPageEdit, 0, label, 63)) {
      KeepValue(CutText(label, 63));
      Changed();
    }
    CloseAndReload(p, this);
    return;
  }
  p.LastPostedAction();
  p.Clear(false);
  p.BeginHeaderForm(GetText(kTextModification), static_cast<int32_t>(GetIconPos()), this, kModelPageRename, 0,
                    false);
  p.BeginTableRightCol(150, 23);
  p.WriteLabelControlInputRow(static_cast<int32_t>(kTextModelLabel), kModelPageEdit, 0, GetLabel(),
                              p.WritePermission, 63);
  p.EndTable();
  p.WriteSubmitButton(kRecordButton, GetText(kTextRecord));
}

// ---- making a model

bool TNodFolderRessModel::CreateModel(TNod* source, std::string_view label, const TModelOptions& options) {
  if (source == nullptr || source->IsSystemOwned() || (source->Flags() & kNodBuiltIn) != 0) return false;
  // The nodes in the order the stream holds their records.
  std::vector<TNod*> nodes;
  // The walk visits parents before children. The last argument of NodNextInTree tells it to pass
  // over the children of the node, so a node that is not persistent takes its whole subtree out of
  // the list.
  for (TNod* n = source; n != nullptr;) {
    if (!Persistent(n)) {
      n = NodNextInTree(n, source, true);
      continue;
    }
    nodes.push_back(n);
    n = NodNextInTree(n, source, false);
  }
  TZOD stream(kModelStreamCapacity, kModelStreamCapacity);
  if (nodes.empty() || !SaveToStream(source, &stream, true)) return false;
  std::vector<uint32_t> positions;
  stream.Seek(0);
  // The loop reads up to one record more than there are nodes, so a surplus shows up: with 3 nodes
  // a fourth record gives 4 positions, and the comparison below fails.
  for (TZODValue record; positions.size() <= nodes.size();) {
    uint32_t at = stream.Position();
    if (!stream.GetValue(record)) break;
    positions.push_back(at);
  }
  // From here on nodes[i] and positions[i] stand for the same node. With unequal counts that
  // pairing would be wrong, so no model is made.
  if (positions.size() != nodes.size()) return false;

  // Without the descendants, child resources stay out with their subtrees.
  std::vector<bool> kept(nodes.size(), true);
  std::unordered_map<const TNod*, size_t> index;
  for (size_t i = 0; i < nodes.size(); ++i) index[nodes[i]] = i;
  if (!options.IncludeDescendants) {
    // The source itself, at index 0, stays even when it is a resource. Its descendants follow it
    // in the list, so a dropped resource needs to look only from its own index onwards.
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (!kept[i] || !nodes[i]->IsOfClass(ClassTNodRess)) continue;
      for (size_t j = i; j < nodes.size(); ++j)
        if (NodeInside(nodes[j], nodes[i])) kept[j] = false;
    }
  }
  // A target counts as copied when it lies inside the source and no listed node on the way up to
  // the source was dropped. The climb stops at the source, which is kept.
  auto copied = [&](const TNod* node) {
    if (node == nullptr || !NodeInside(node, source)) return false;
    for (const TNod* n = node; n != nullptr && n != source; n = n->Parent()) {
      auto it = index.find(n);
      if (it != index.end() && !kept[it->second]) return false;
    }
    return true;
  };

  TZOD out(kModelStreamCapacity, kModelStreamCapacity);
  TZODValue record;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!kept[i]) continue;
    // The record is read again from its noted position, because the first pass kept positions and
    // not contents.
    stream.Seek(positions[i]);
    if (!stream.GetValue(record)) return false;
    if (i > 0) {
      // Level bits among the siblings that are kept.
      const TNod* parent = nodes[i]->Parent();
      // Dropping a sibling can move the ends of a level, so both marks are worked out anew. With
      // siblings A, B and C and C dropped, B becomes the last; the old bits would leave that level
      // without an end.
      bool first = true, last = true;
      for (size_t j = 0; j < nodes.size(); ++j) {
        if (j == i || !kept[j] || nodes[j]->Parent() != parent) continue;
        if (j < i) first = false;
        if (j > i) last = false;
      }
      record.LevelBits = static_cast<uint8_t>((first ? kLevelFirst : 0) | (last ? kLevelLast : 0));
    }
    if (nodes[i]->IsOfClass(ClassTNodAlias) && record.Kind == kKindString) {
      auto* alias = static_cast<TNodAlias*>(nodes[i]);
      TNod* target = alias->GetTarget();
      std::string text(record.Str());
      // This test comes first, so a link within the copy becomes relative whatever the options
      // say, and each instance then points to its own nodes.
      if (copied(target)) {
        // A link inside the source follows the copy.
        record.SetStr(GetRelativePath(alias, target));
      } else if (!text.empty() && !options.KeepAllExternal && !(options.KeepAbsolute && AbsoluteText(text))) {
        // A link out of the source that no option keeps is emptied, while the alias itself stays
        // in the model. With KeepAbsolute alone, "A.B" is kept and "..B" is emptied.
        record.SetStr("");
      }
    }
    if (!out.PutValue(record, true)) return false;
  }

  // The model is created after the whole stream has been built, so a failure further up leaves no
  // node behind in the folder.
  TNod* model = FindOrCreateChild(&ClassTNodRessModel, MakeNumberedName("RM"), false);
  if (model == nullptr || !model->IsOfClass(ClassTNodRessModel)) return false;
  auto* m = static_cast<TNodRessModel*>(model);
  TNodVarBLOB* data = m->Data();
  // A model without its stream would be of no use, so it is destroyed again when the data cannot
  // be stored.
  if (data == nullptr || !data->AppendBuffer(&out)) {
    model->Destroy();
    return false;
  }
  TZODValue value;
  ValueFromStr(value, CutText(label.empty() ? source->GetLabel() : std::string(label), 63));
  m->SetValue(value);
  return true;
}

// ---- instantiating

namespace {

// Goes down through every child and not just through resources, so resources below folders are
// reached too. The starting node is left to the caller.
void RefreshBelow(TNod& node) {
  for (TNod* c = node.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodRess)) static_cast<TNodRess*>(c)->RefreshCompanions();
    RefreshBelow(*c);
  }
}

}  // namespace

TNod* InstantiateModel(TNodRessModel* model, TNod* destination) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (model == nullptr || registry == nullptr) return nullptr;
  if (destination == nullptr) destination = registry;
  TNodVarBLOB* data = model->Data();
  // A stream of two bytes or fewer is treated as an empty model.
  if (data == nullptr || data->Buffer() == nullptr || data->GetSize() <= 2) return nullptr;
  TZOD stream(data->GetSize(), kModelStreamCapacity);
  stream.Append(data->Buffer()->Data(), data->GetSize());
  stream.Seek(0);
  // The name comes from the registry even when the destination is another node.
  TNod* child = ImportChildFromStream(destination, &stream, registry->NewResourceName(), 0, false);
  if (child == nullptr) return nullptr;
  if (child->IsOfClass(ClassTNodRess)) {
    static_cast<TNodRess*>(child)->RefreshCompanions();
  } else if (!child->IsOfClass(ClassTNodRessFolder)) {
    // The import has already created the child by now, so a top node that is neither a resource
    // nor a resource folder has to be removed again.
    child->Destroy();
    return nullptr;
  }
  RefreshBelow(*child);
  return child;
}

// ---- the folder's pages

void TNodFolderRessModel::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  switch (p.PageCode) {
    case kModelPageCreateForm: {
      TNod* source = SourceOfRequest(p);
      p.LastPostedAction();
      p.Clear(false);
      p.BeginHeaderForm(GetText(kTextModelsFolder), static_cast<int32_t>(GetIconPos()), this,
                        kModelPageCreate, 0, false);
      std::string nod;
      p.GetParam("NOD", nod, 127);
      // The form posts to another page code, so the source path travels along as a hidden field,
      // where kModelPageCreate picks it up.
      p.Write("<input type=\"hidden\" name=\"NOD\" value=\"" + Escape(nod, kEscapeHtmlAttribute) + "\">");
      p.BeginTableRightCol(200, 23);
      p.WriteLabelControlInputRow(static_cast<int32_t>(kTextModelLabel), kModelPageCreateForm, 0,
                                  source != nullptr ? source->GetLabel() : std::string(), true, 63);
      // A control is identified by its page code and index. The create page reads label 0 and
      // boxes 1 to 3 under the same pairs, so both places must change together.
      p.WriteCheckBoxRowById(static_cast<int32_t>(kTextIncludeDescent), kModelPageCreateForm, 1, true, true);
      p.WriteCheckBoxRowById(static_cast<int32_t>(kTextKeepExternal), kModelPageCreateForm, 2, false, true);
      p.WriteCheckBoxRowById(static_cast<int32_t>(kTextKeepAbsolute), kModelPageCreateForm, 3, false, true);
      p.EndTable();
      p.WriteSubmitButton(kRecordButton, GetText(kTextRecord));
      return;
    }
    case kModelPageCreate: {
      TNod* source = SourceOfRequest(p);
      if (source == nullptr) {
        std::string nod;
        if (p.FindPostedField("NOD", nod, 127)) {
          // The posted path is made a request parameter, so that SourceOfRequest applies the same
          // checks to it as to one from the address.
          p.SetParam("NOD", nod);
          source = SourceOfRequest(p);
        }
      }
      if (p.WritePermission && source != nullptr) {
        std::string label, flag;
        p.FindPostedControl(kModelPageCreateForm, 0, label, 63);
        TModelOptions options;
        // A box that was not posted gives false, which here overrides the default of true in
        // TModelOptions.
        options.IncludeDescendants = p.FindPostedControl(kModelPageCreateForm, 1, flag, 8) && StrToBool(flag);
        options.KeepAllExternal = p.FindPostedControl(kModelPageCreateForm, 2, flag, 8) && StrToBool(flag);
        options.KeepAbsolute = p.FindPostedControl(kModelPageCreateForm, 3, flag, 8) && StrToBool(flag);
        CreateModel(source, label, options);
      }
      CloseAndReload(p, source);
      return;
    }
    case kModelPageImportForm:
      p.LastPostedAction();
      p.Clear(false);
      WriteImportForm(p, *this);
      return;
    case kModelPageImport: {
      std::string name;
      std::unique_ptr<TBuffer> file = p.ExtractUploadedFile(name, 255);
      // Stays 0 when no file arrived or a right is missing; the error line then shows
      // kNodeFileRefused instead.
      uint8_t status = 0;
      if (file && p.WritePermission && UserLevelAtLeast(GetWriteLevel()) &&
          ImportModelsChecked(*this, file->Data(), file->Size(), status) > 0) {
        CloseAndReload(p, nullptr);
        return;
      }
      // Nothing added: the form again, with the reason.
      p.Clear(false);
      WriteImportForm(p, *this);
      WriteImportError(p, status != 0 ? status : kNodeFileRefused);
      return;
    }
    case kModelPageDelete: {
      // Only a model of this folder, for a user who may write the folder and the model.
      std::string item;
      p.GetParam("ITEM", item, 63);
      TNod* model = item.empty() ? nullptr : FindChildByNameOfClass(item, ClassTNodRessModel);
      if (model != nullptr && p.WritePermission && UserLevelAtLeast(GetWriteLevel()) &&
          UserLevelAtLeast(model->GetWriteLevel()) && UserMayDelete(model) && RequestMayAct())
        model->FreeLater(true);
      CloseAndReload(p, nullptr);
      return;
    }
    case kModelPageExport:
      if (UserLevelAtLeast(3)) {
        AnswerNodeFile(p, this, NodeFileSuffix(*this));
        return;
      }
      TNodFolder::WritePage();
      return;
    default:
      TNodFolder::WritePage();
      return;
  }
}

// ---- models from a node file

int ImportModels(TNodFolderRessModel& folder, const uint8_t* bytes, uint32_t size) {
  uint8_t status = 0;
  return ImportModelsChecked(folder, bytes, size, status);
}

int ImportModelsChecked(TNodFolderRessModel& folder, const uint8_t* bytes, uint32_t size, uint8_t& status) {
  // Room is checked before the file is opened, so an import too large for the store creates no
  // nodes.
  if (!StoreAdmits(THard::TStoreUse::kTree, size)) {
    status = kNodeFileNoRoom;
    return 0;
  }
  std::unique_ptr<TZQ7> file = OpenNodeFile(bytes, size, status);
  if (file == nullptr) return 0;
  // The depth of each record below the file's top record: a record marked "first" opens a level under
  // the record before it; after a record marked "last" the levels whose owners were last close too.
  std::vector<bool> owner_last;
  // Example: top record F (last), model M1 (first), its data D1 (first, last), model M2 (last).
  // The depths are 0, 1 and 2; M2 is not first and follows a last record, so one level closes and
  // it is back at depth 1, where the loop stops because M1 was not last.
  int depth = 0;
  bool prev_last = false;
  bool any = false;
  TNodRessModel* model = nullptr;
  int model_depth = 0;
  int added = 0;
  TZODValue record;
  while (file->GetValue(record)) {
    if (any) {
      if ((record.LevelBits & kLevelFirst) != 0) {
        owner_last.push_back(prev_last);
        ++depth;
      } else if (prev_last) {
        while (!owner_last.empty()) {
          const bool owner_was_last = owner_last.back();
          owner_last.pop_back();
          --depth;
          if (!owner_was_last) break;
        }
      }
    }
    any = true;
    prev_last = (record.LevelBits & kLevelLast) != 0;
    if (record.ClassId == kClassIdRessModel) {
      model = static_cast<TNodRessModel*>(
          folder.FindOrCreateChild(&ClassTNodRessModel, folder.MakeNumberedName("RM"), true));
      // With model left at nullptr, the records below the failed model are passed over as well.
      if (model == nullptr) continue;
      model->SetValue(record);
      model_depth = depth;
      ++added;
    } else if (model != nullptr && depth <= model_depth) {
      model = nullptr;
    } else if (model != nullptr && depth == model_depth + 1) {
      // Just direct children get values, and only those the new model already has; a name it does
      // not know is skipped.
      if (TNod* child = model->FindChildByName(record.Name())) child->SetValue(record);
    }
  }
  return added;
}
