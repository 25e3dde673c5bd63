// Class descriptors of the node classes. Every node class has exactly one static descriptor: the class
// information record that the class answers (value kind, stored class id, icon, name text, system only),
// its parent class and the routine that makes a fresh instance. "Class or inherits" tests walk the parent
// chain of the descriptors; the class-id factory maps stored ids to descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TNod;
struct TNodClass;

// Makes a bare instance of a class (constructor only). Tree placement, naming and the creation stage are
// done by TNod::Create.
using TNodCreator = TNod* (*)(const TNodClass& cls);

// Class information record of a node class.
struct TNodInfo {
  uint8_t ValueKind = 0;    // value kind, numbered like the typed value records (0 none .. 8 blob)
  uint32_t ClassId = 0;     // number under which the class is stored
  uint32_t Icon = 4201;     // position of its icon in the embedded files
  uint32_t NameText = 0;    // text id of the class's display name; 0 = none
  bool SystemOnly = false;  // instances are made by the system only
  // The class's value setter keeps the value in the node itself and does nothing else, so that setting a
  // node the same value twice is the same as once, whatever other nodes do (NodInfoOwnValue). A class
  // derived from such a class states it again in its own record, or does not have it.
  bool KeepsOwnValueOnly = false;
};

constexpr uint32_t kNodDefaultIcon = 4201;
// Icons of the value families (positions in the embedded files): the variables and properties of each kind.
constexpr uint32_t kIconBool = 98;
constexpr uint32_t kIconNumber = 203;
constexpr uint32_t kIconText = 307;
constexpr uint32_t kIconBlob = 407;

constexpr TNodInfo NodInfoDefault(uint8_t kind, uint32_t class_id) {
  return TNodInfo{kind, class_id, kNodDefaultIcon, 0, false};
}
constexpr TNodInfo NodInfo(uint8_t kind, uint32_t class_id, uint32_t icon, uint32_t name_text) {
  return TNodInfo{kind, class_id, icon, name_text, false};
}
constexpr TNodInfo NodInfoOwnValue(TNodInfo info) {
  info.KeepsOwnValueOnly = true;
  return info;
}
constexpr TNodInfo NodInfoSystemOnly(uint8_t kind, uint32_t class_id, uint32_t icon, uint32_t name_text) {
  return TNodInfo{kind, class_id, icon, name_text, true};
}

struct TNodClass {
  const char* Name;          // the class's own name ("TNodFolder"), for traces and diagnostics
  const TNodClass* Parent;   // descriptor of the parent class; nullptr for TNod
  TNodInfo Info;             // what TNod::GetInfo answers for instances of the class
  TNodCreator Creator;       // nullptr for classes that are never instantiated on their own
  bool Placeholder = false;  // stands for a listed class that this build does not implement yet
};

// True when cls is ancestor or descends from it. A null class inherits from nothing.
bool NodClassInherits(const TNodClass* cls, const TNodClass& ancestor);
// True when cls or one of its ancestors has the class name given: how a subsystem recognises the classes of
// later subsystems without naming their descriptors.
inline bool NodClassInheritsNamed(const TNodClass* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->Parent) {
    if (name == cls->Name) return true;
  }
  return false;
}

// Class queries on a class reference.
inline uint32_t NodClassIdOf(const TNodClass& cls) {
  return cls.Info.ClassId;
}
std::string NodClassLabel(const TNodClass& cls);  // display name in the current language, 63 characters
// The name a person reads for a class: its display name, or for a class without one (a class this build
// keeps but does not implement) "Objet de type" and the class id; never the internal class name.
std::string NodClassCaption(const TNodClass& cls);
uint8_t NodClassValueFamily(const TNodClass& cls);
inline bool NodClassIsSystemOnly(const TNodClass& cls) {
  return cls.Info.SystemOnly;
}

// Creator of a concrete class T (default-constructible).
template <class T>
TNod* NodNew(const TNodClass&) {
  return new T();
}

// The creator a descriptor holds: NodNew<T>, or none when the definition passes nullptr.
template <class T>
constexpr TNodCreator NodCreatorOf() {
  return &NodNew<T>;
}
template <class T>
constexpr TNodCreator NodCreatorOf(std::nullptr_t) {
  return nullptr;
}

// Declares the descriptor of class T as ClassT (in the class's header, after the class).
#define ORVO_NOD_CLASS(T) extern const TNodClass Class##T

// Defines the descriptor ClassT of class T and T's Class() override (in the class's source). Defining a
// node class:
//   header:  class TNodXxx : public TNodMajor { public: const TNodClass& Class() const override; ... };
//            ORVO_NOD_CLASS(TNodXxx);
//   source:  ORVO_NOD_CLASS_DEFINE(TNodXxx, TNodMajor, NodInfo(kind, id, icon, text));
// The arguments are the class, its parent class and its information record (NodInfoDefault, NodInfo or
// NodInfoSystemOnly); the descriptor's creator is NodNew<TNodXxx>. A class that is never made on its own
// (abstract, or made only as one of its descendants) passes nullptr as a fourth argument:
//            ORVO_NOD_CLASS_DEFINE(TNodNet, TNodVarBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);
// The descriptor has external linkage under exactly the name ClassT: the class-id factory finds the
// descriptors of the listed classes by name when the program is linked, and answers a placeholder for a
// listed class whose descriptor it does not find. Two descriptors are written out instead: TNod's (it has
// no parent) and TNodPlaceholder's (a placeholder's Class() answers the class it stands for).
#define ORVO_NOD_CLASS_DEFINE(T, Parent, info, ...) \
  ORVO_NOD_CLASS(T);                                \
  const TNodClass& T::Class() const {               \
    return Class##T;                                \
  }                                                 \
  extern const TNodClass Class##T = {#T, &Class##Parent, info, NodCreatorOf<T>(__VA_ARGS__)}
