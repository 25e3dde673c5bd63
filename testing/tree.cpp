#include "testing/tree.h"

extern const TNodClass ClassTTestTop = {"TTestTop", &ClassTNodFolder, NodInfoDefault(0, 0),
                                        &NodNew<TTestTop>};
extern const TNodClass ClassTRecFolder = {"TRecFolder", &ClassTNodFolder, NodInfoDefault(0, 0),
                                          &NodNew<TRecFolder>};
extern const TNodClass ClassTTestLongProp = {"TTestLongProp", &ClassTNodProperty,
                                             NodInfoDefault(kKindLong, 0), &NodNew<TTestLongProp>};
extern const TNodClass ClassTTestOtherProp = {"TTestOtherProp", &ClassTNodProperty,
                                              NodInfoDefault(kKindLong, 0), &NodNew<TTestOtherProp>};

const TNodClass& TTestTop::Class() const {
  return ClassTTestTop;
}
const TNodClass& TRecFolder::Class() const {
  return ClassTRecFolder;
}
const TNodClass& TTestLongProp::Class() const {
  return ClassTTestLongProp;
}
const TNodClass& TTestOtherProp::Class() const {
  return ClassTTestOtherProp;
}
