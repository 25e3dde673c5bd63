// Resource models: stored copies of a configured resource or resource folder (its properties, blocks and
// pins, and on request its child resources), kept in the system's model folder "RModel" and instantiated
// again in one step. Links inside the copied subtree are stored relative, so that every instance's links
// point inside that instance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/variables.h"

// Child id of the model's node stream, and the pages of the model folder and of a model.
enum : int32_t { kModelData = 1 };
enum : int32_t {
  kModelPageCreateForm = 1,
  kModelPageCreate = 2,
  kModelPageImportForm = 3,
  kModelPageImport = 4,
  kModelPageExport = 5,
  kModelPageDelete = 6,  // "ITEM" names the model to free by its name
};
enum : int32_t { kModelPageEdit = 0, kModelPageRename = 1, kModelPageModelExport = 2 };

constexpr uint32_t kClassIdRessModel = 611;

class TNodRessModel : public TNodVarString {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override { return const_cast<TNodRessModel*>(this); }
  void WritePage() override;
  // The stored node stream.
  TNodVarBLOB* Data() const;
};

struct TModelOptions {
  bool KeepAbsolute = false;       // absolute addresses outside the source stay
  bool KeepAllExternal = false;    // every link outside the source stays
  bool IncludeDescendants = true;  // child resources are copied too
};

class TNodFolderRessModel : public TNodFolder {
 public:
  const TNodClass& Class() const override;
  void WritePage() override;
  // A model of the source under a new child "RM" + number, labelled by the label (the source's when
  // empty); false without a source or for a system-owned one.
  bool CreateModel(TNod* source, std::string_view label, const TModelOptions& options);
};

ORVO_NOD_CLASS(TNodRessModel);
ORVO_NOD_CLASS(TNodFolderRessModel);

// Reads the models of a node file (an exported model folder or model) into new models "RM" + number of the
// folder: each model record starts a model with its label, the records of its children set the values of
// the model's children of the same name. The file is checked whole first; a file that is no node file (or
// a whole configuration) adds nothing. The answer is the number of models added.
int ImportModels(TNodFolderRessModel& folder, const uint8_t* bytes, uint32_t size);
// The same, with the reason a file was refused in status (0 when it opened).
int ImportModelsChecked(TNodFolderRessModel& folder, const uint8_t* bytes, uint32_t size, uint8_t& status);

// A new resource or resource folder made from the model under the destination (the registry when none),
// named by the registry's next free name; nullptr when the model holds nothing or no resource.
TNod* InstantiateModel(TNodRessModel* model, TNod* destination);
