// The built-in functions on the node tree: object look-ups and children, group sets, the calling script's
// current node set, resource status, and the ZOD copies of subtrees to and from byte buffers.
//
// Destructive tree operations never touch the node that runs the formula or script, nor any of its
// ancestors; a node is freed by the scheduler (FreeLater), never while the running script may be below it.
#include <algorithm>

#include "functions/formula/function_args.h"
#include "functions/formula/function_hooks.h"
#include "functions/formula/function_table.h"
#include "kernel/buffer.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/zod.h"
#include "nodes/class_factory.h"
#include "nodes/named.h"
#include "nodes/node.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "nodes/values.h"
#include "resources/resource.h"
#include "tree/attributes/attributes.h"
#include "tree/sets/node_sets.h"

// Constant initialisation makes the hooks exist before any dynamic initialiser runs, so start-up
// code can fill them in any order. CallSetFunction calls Get and Set without testing them, so they
// must be set before a month function runs.
constinit TMonthPlanHooks MonthPlanHooks;

namespace {

// A copy of a subtree starts with 100 KB of room and grows by as much.
constexpr uint32_t kZodCopyStep = 102400;
constexpr size_t kListPathMax = 128;
constexpr size_t kListNameMax = 20;
constexpr int kGroupMax = 999;

// Appends one entry of a list (a carriage return before every entry but the first), cut with its separator
// to the limit; false past the buffer cap.
bool AppendEntry(TBuffer& out, std::string_view entry, size_t limit) {
  std::string line = out.Size() > 0 ? "\r" : "";
  line += entry;
  // The separator counts towards the limit: with 20, the first entry can keep 20 characters and a
  // later one 19.
  if (line.size() > limit) line.resize(limit);
  // The sum is made in 64 bits so that it cannot wrap round below the cap. An entry that does not
  // fit is left out whole.
  if (uint64_t{out.Size()} + line.size() > kScriptBufferMax) return false;
  return out.AppendStr(line);
}

// The group property of a group-set holder: a resource's group set, or the property itself.
TNodPropAttribSet* GroupSetOf(TNod* node) {
  if (node == nullptr) return nullptr;
  if (node->IsOfClass(ClassTNodPropAttribSetGroupe)) return static_cast<TNodPropAttribSet*>(node);
  if (node->IsOfClass(ClassTNodRess))
    return static_cast<TNodPropAttribSet*>(node->ChildByIdOfClass(kRessGroup, ClassTNodPropAttribSet));
  return nullptr;
}

void SetGroup(TNodPropAttribSet* property, int group, bool on) {
  if (property == nullptr || group < 0 || group > kGroupMax) return;
  TAttribSet set = property->GetSet();
  AttribSetInclude(set, group, on);
  property->SetSet(set);
}

// The destination of a paste: refused when the running script's node is the destination or below it.
bool MayReplaceBelow(const TNod* context, const TNod* destination) {
  return destination != nullptr && context != nullptr && !IsInside(context, destination);
}

}  // namespace

// The subtree of the node as a stream (persistent nodes only for a configuration copy), within the cap.
bool CopySubtree(TNod* node, bool persistent_only, TZOD& stream) {
  // The size is known only once the subtree has been written, so the cap is tested last. After
  // false the stream may hold a partial or oversized copy, which the caller must not use.
  if (node == nullptr || !SaveToStream(node, &stream, persistent_only)) return false;
  return stream.Size() <= kScriptBufferMax;
}

// Loads a stream into the destination as a tree, or as one new child named `name` (when not empty).
bool PasteSubtree(TNod* context, TNod* destination, TZOD& stream, bool append, std::string_view name) {
  // The guard comes before any change and covers the append as well as the replacement, so a
  // refused paste leaves the destination as it was. A null context is refused too.
  if (!MayReplaceBelow(context, destination)) return false;
  stream.Seek(0);
  if (append) return ImportChildFromStream(destination, &stream, MakeNodeName(name), 0, false) != nullptr;
  return LoadTree(destination, &stream);
}

// Each NextArg or Next call moves on to the following argument, so the reads in a case must stay
// in the order of the function's signature. The context must not be null: Self and the look-up by
// serial use it untested. The default case takes whatever index is not listed, so the dispatcher
// may send only object functions here.
TEvalArg CallObjectFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  switch (index) {
    case kFnSelf:
      return TextResult(context->GetPath());
    case kFnParentLabel:
    case kFnParentPath:
    case kFnObjectLabel:
    case kFnObjectPath:
    case kFnObjectURL:
    case kFnObjectCaption: {
      TNod* node = NextArgNode(args, context);
      // A node without a parent becomes null here and ends in the empty text below.
      if (node != nullptr && (index == kFnParentLabel || index == kFnParentPath)) node = node->Parent();
      if (node == nullptr) return TextResult("");
      if (index == kFnParentLabel || index == kFnObjectLabel) return TextResult(node->GetName());
      if (index == kFnObjectURL) return TextResult(GetUrlPath(node));
      if (index == kFnObjectCaption) return TextResult(node->GetLabel());
      return TextResult(node->GetPath());
    }
    case kFnObjectExist:
      return DigitalResult(NextArgNodeByPath(args, context) != nullptr);
    case kFnObjectClass: {
      TNod* node = NextArgNode(args, context);
      return AnalogResult(node != nullptr ? node->GetClassId() : 0);
    }
    case kFnObjectChange: {
      TNod* node = NextArgNodeByPath(args, context);
      return DigitalResult(node != nullptr && node->ForceChanged());
    }
    case kFnChildCreate: {
      TNod* node = NextArgNodeByPath(args, context);
      const std::string name = MakeNodeName(args.NextText());
      // A negative id is raised to 0 before the cast, since -1 would otherwise become 4294967295.
      // Id 0 is then refused, as is a class that does not inherit from ClassTNodMajor, so a script
      // cannot create arbitrary classes.
      const uint32_t id = static_cast<uint32_t>(std::max(args.NextInt(), 0));
      const TNodClass& cls = NodClassById(id);
      if (node == nullptr || name.empty() || id == 0 || !NodClassInherits(&cls, ClassTNodMajor))
        return DigitalResult(false);
      return DigitalResult(node->FindOrCreateChild(&cls, name, true) != nullptr);
    }
    case kFnChildCount: {
      TNod* node = NextArgNodeByPath(args, context);
      const uint32_t id = static_cast<uint32_t>(std::max(args.NextInt(), 0));
      return AnalogResult(node != nullptr ? CountChildrenOfClass(node, NodClassById(id)) : 0);
    }
    case kFnChildLabel:
    case kFnChildPath: {
      TNod* node = NextArgNode(args, context);
      TNod* child = node != nullptr ? ChildAt(node, args.NextInt()) : nullptr;
      if (child == nullptr) return TextResult("");
      return TextResult(index == kFnChildLabel ? child->GetName() : child->GetPath());
    }
    case kFnChildLabelList:
    case kFnChildPathList:
    case kFnDescendantPathList: {
      TNod* node = NextArgNode(args, context);
      const uint32_t id = static_cast<uint32_t>(std::max(args.NextInt(), 0));
      const TBlobTarget target = NextArgBlobTarget(args, context, caller);
      if (node == nullptr || target.Buffer == nullptr) return DigitalResult(false);
      // The list is made apart and taken by the BLOB once it is admitted whole.
      TBuffer list;
      if (index == kFnDescendantPathList) {
        // The walk starts after the node, so the node itself is not listed. The match is on the
        // exact class id, which passes over objects of derived classes. When AppendEntry refuses
        // an entry the walk stops, and the entries gathered so far are still offered to the BLOB.
        for (TNod* n = NodNextInTree(node, node, false); n != nullptr; n = NodNextInTree(n, node, false)) {
          if (n->GetClassId() == id && !AppendEntry(list, n->GetPath(), kListPathMax)) break;
        }
      } else {
        for (TNod* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
          if (c->GetClassId() != id) continue;
          const bool label = index == kFnChildLabelList;
          if (!AppendEntry(list, label ? c->GetName() : c->GetPath(), label ? kListNameMax : kListPathMax))
            break;
        }
      }
      // A refusal here leaves the BLOB's former bytes in place. When nothing matched, the empty
      // list is treated like any other: once admitted, it replaces the contents and the result is
      // true.
      if (!target.Admits(list.Size())) return DigitalResult(false);
      target.Buffer->Swap(&list);
      return DigitalResult(true);
    }
    case kFnDescendantSetGroupe: {
      TNod* node = NextArgNode(args, context);
      const int group = args.NextInt();
      const bool on = args.NextBool();
      // Unlike the descendant list, this walk includes the starting node. Nodes that are not
      // resources are passed over but their descendants are still visited. The result is false in
      // every case, so it tells a script nothing about what changed.
      for (TNod* n = node; n != nullptr; n = NodNextInTree(n, node, false)) {
        if (n->IsOfClass(ClassTNodRess)) SetGroup(GroupSetOf(n), group, on);
      }
      return DigitalResult(false);
    }
    case kFnObjectSetGroupe: {
      TNod* node = NextArgNode(args, context);
      const int group = args.NextInt();
      const bool on = args.NextBool();
      // Only the group property itself is accepted here. A resource is ignored, although
      // GroupSetOf could find its group set.
      if (node != nullptr && node->IsOfClass(ClassTNodPropAttribSetGroupe))
        SetGroup(GroupSetOf(node), group, on);
      return DigitalResult(false);
    }
    case kFnObjectGetGroupe: {
      TNod* node = NextArgNode(args, context);
      const int group = args.NextInt();
      TNodPropAttribSet* property =
          node != nullptr && node->IsOfClass(ClassTNodPropAttribSetGroupe) ? GroupSetOf(node) : nullptr;
      // The range must be tested before the cast: 65536 as int16_t would be 0 and answer for group
      // 0.
      return DigitalResult(property != nullptr && group >= 0 && group <= kGroupMax &&
                           AttribSetHas(property->GetSet(), static_cast<int16_t>(group)));
    }
    case kFnValue:
      // A missing argument gives an error value here, not an empty text, 0 or false. A present one
      // is turned into text and resolved as a path from the context.
      if (!args.Next()) return TEvalArg::Error(kEvalErrorSyntax);
      return ResolvePathValue(ValueToString(args.Cur()), context);
    case kFnObjectIDByPath: {
      TNod* node = nullptr;
      TMathArg* variable = nullptr;
      NextArgNodeOrVar(args, context, caller, node, variable);
      // Only an object counts; the variable that the helper may fill in is not used. Serial 0
      // stands for no object, which is why the reverse look-up below does not search for it.
      return AnalogResult(node != nullptr ? node->Serial() : 0);
    }
    default: {  // kFnObjectPathByID
      const int32_t serial = args.NextInt();
      // The search starts at the root, so the object may lie anywhere in the tree, not only near
      // the context.
      TNod* node = serial != 0 ? FindBySerial(context->Root(), serial) : nullptr;
      return TextResult(node != nullptr ? node->GetPath() : std::string());
    }
  }
}

// The table order splits this group in two. Indexes from kFnRessStatus up work on a node argument
// and need no running script; the lower ones work on the caller's current set. Moving an entry
// across that border would send it down the wrong path.
TEvalArg CallSetFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  if (index >= kFnRessStatus) {
    TNod* node = NextArgNode(args, context);
    if (index == kFnRessStatus)
      return TextResult(node != nullptr && node->IsOfClass(ClassTNodRess)
                            ? static_cast<TNodRess*>(node)->GetStatusText()
                            : std::string());
    const std::string month = args.NextText();
    if (index == kFnGetMonthPA)
      return TextResult(node != nullptr ? MonthPlanHooks.Get(*node, month) : std::string());
    const std::string value = args.NextText();
    return DigitalResult(node != nullptr && MonthPlanHooks.Set(*node, month, value));
  }
  // The neutral answer in each function's own result type, given when no script is running or no
  // set is selected.
  const TEvalArg none = index == kFnSETScanNext      ? TextResult("")
                        : index == kFnSETCountObject ? AnalogResult(0)
                                                     : DigitalResult(false);
  if (caller == nullptr) return none;
  // Handled before the current set is asked for, because this is the call that selects one; the
  // other set functions return the neutral answer until it has succeeded. The old selection is
  // dropped first, so a name that is not found does not leave the former set current. Without an
  // argument it only deselects, and that counts as success.
  if (index == kFnSETScanInit) {
    caller->SelectSet(nullptr);
    if (!args.Next()) return DigitalResult(true);
    TNodFolderSet* folder = SetFolder();
    TNod* set = folder != nullptr ? folder->FindChildByName(Trim(ValueToString(args.Cur()))) : nullptr;
    return DigitalResult(caller->SelectSet(set));
  }
  // The cast holds only while SelectSet lets nothing but a TNodSet become current.
  auto* set = static_cast<TNodSet*>(caller->CurrentSet());
  if (set == nullptr) return none;
  switch (index) {
    case kFnSETScanNext: {
      // The scan position is kept by the caller, not here. An empty text marks the end, so a
      // script can loop until it gets one.
      TNod* member = caller->NextSetObject();
      return TextResult(member != nullptr ? member->GetPath() : std::string());
    }
    case kFnSETClear:
      set->Clear();
      return DigitalResult(true);
    case kFnSETCountObject:
      return AnalogResult(set->MemberCount());
    default: {
      if (!args.Next()) return DigitalResult(false);
      TNod* node = FindByPath(context, Trim(ValueToString(args.Cur())));
      if (node == nullptr) return DigitalResult(false);
      if (index == kFnSETAddObject) return DigitalResult(set->AddMember(node));
      // Membership is read before the removal, so SubObject reports whether the node had been in
      // the set. The remaining function of this case is the plain test and changes nothing.
      const bool member = set->Contains(node);
      if (index == kFnSETSubObject && member) set->RemoveMember(node);
      return DigitalResult(member);
    }
  }
}

TEvalArg CallZodFunction(int index, TArgs& args, TScriptCaller* caller, TNod* context) {
  switch (index) {
    case kFnZODRename: {
      TNod* node = NextArgNode(args, context);
      const std::string name = args.NextText();
      return DigitalResult(node != nullptr && !name.empty() && node->Rename(name));
    }
    case kFnZODExist:
      return DigitalResult(NextArgNode(args, context) != nullptr);
    case kFnZODDelete: {
      TNod* node = NextArgNode(args, context);
      // Refused for a node without a parent, for one that is not available, and for the running
      // node or an ancestor of it.
      if (node == nullptr || node->Parent() == nullptr || !node->IsAvailable() || IsInside(context, node))
        return DigitalResult(false);
      // The node is only handed to the scheduler, so true means that its removal is accepted, not
      // that it is already gone.
      node->FreeLater(true);
      return DigitalResult(true);
    }
    case kFnZODDuplicate: {
      TNod* node = NextArgNode(args, context);
      const std::string name = args.NextText();
      return DigitalResult(node != nullptr && Duplicate(node, name) != nullptr);
    }
    case kFnZODPublic: {
      TNod* node = NextArgNode(args, context);
      const bool on = args.NextBool();
      const bool deep = args.NextBool();
      if (node == nullptr) return DigitalResult(false);
      SetFlagged(*node, on);
      // The walk begins below the node, whose own flag was set just before. The result is false
      // whether or not the node was found.
      if (deep) {
        for (TNod* n = NodNextInTree(node, node, false); n != nullptr; n = NodNextInTree(n, node, false))
          SetFlagged(*n, on);
      }
      return DigitalResult(false);
    }
    case kFnZODCopyToBLOB:
    case kFnZODCopyValueToBLOB: {
      TNod* node = NextArgNodeByPath(args, context);
      const TBlobTarget target = NextArgBlobTarget(args, context, caller);
      TBuffer* destination = target.Buffer;
      if (node == nullptr || destination == nullptr) return DigitalResult(false);
      TZOD stream(kZodCopyStep, kZodCopyStep);
      // ZODCopyToBLOB saves persistent nodes only; ZODCopyValueToBLOB takes the others as well.
      if (!CopySubtree(node, index == kFnZODCopyToBLOB, stream)) return DigitalResult(false);
      if (!target.Admits(stream.Size())) return DigitalResult(false);
      // The swap hands over the bytes without copying them, but also the room reserved in steps of
      // 102400 bytes, so Shrink has to follow it, not precede it.
      destination->Swap(&stream);
      destination->Shrink(false);
      return DigitalResult(true);
    }
    case kFnZODPasteFromBLOB:
    case kFnZODAppendFromBLOB: {
      TBuffer* source = NextArgBlob(args, context, caller);
      TNod* destination = NextArgNodeByPath(args, context);
      const std::string name = args.NextText();
      if (source == nullptr) return DigitalResult(false);
      // The source's bytes are lent to the stream and given back afterwards.
      TZOD stream;
      // From here to the second swap the BLOB does not hold its own bytes. A return added in
      // between would lose them with the local stream, which is why the result is kept in done and
      // the null test stands above.
      stream.Swap(source);
      const bool done = PasteSubtree(context, destination, stream, index == kFnZODAppendFromBLOB, name);
      stream.Seek(0);
      source->Swap(&stream);
      return DigitalResult(done);
    }
    default:  // the file copies
      // An index not listed above goes on with its arguments still unread, so CallFileFunction
      // starts at the first one.
      return CallFileFunction(index, args, caller, context);
  }
}
