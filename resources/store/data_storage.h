// The data-storage resource (class 686): a resource whose only work is its record store. Each data field of
// the user's structure gets an input pin "_" + field name; a rising "Cmd" or a period boundary of the
// store records a reading, once a second at most. The resource is in fault while the store's last
// data-center exchange was not OK.
//
//   Cmd (35) ──▶ store.CheckStep ──▶ StepCount (36), StepTime (37, yyyymmddhhmmss UTC), Log (38)
//   _Energy (39), _Level (40) ... ──▶ the values recorded
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource.h"

class TNodZCA;

enum : int32_t {
  kFluxCmd = 35,
  kFluxStepCount = 36,
  kFluxStepTime = 37,
  kFluxLog = 38,
  kFluxFirstInput = 39,
};

// Text ids of the data-storage resource and of the record store's pages
// (assets/texts/resources/record_store.txt).
enum : uint32_t {
  kTextFluxResource = 903000,              // "Flux"
  kTextFluxCategory = 903001,              // "Stockage de données"
  kTextFluxActivation = 903002,            // "Quand erreur de communication"
  kTextFluxRecords = 903003,               // "Relevés du flux"
  kTextFluxHeld = 903004,                  // "Nombre de relevés en mémoire"
  kTextFluxTotal = 903005,                 // "Nombre de relevés total"
  kTextFluxClear = 903006,                 // "Effacer les relevés"
  kTextFluxClearQuestion = 903007,         // "Voulez-vous vraiment supprimer tous les relevés en mémoire ?"
  kTextFluxDate = 903008,                  // "Date"
  kTextFluxKind = 903009,                  // "Type"
  kTextFluxQuality = 903010,               // "Qualité"
  kTextFluxQualityNormal = 903011,         // "Valeur normale"
  kTextFluxQualityNotGuaranteed = 903012,  // "Valeur non garantie"
  kTextFluxQualityOccasional = 903013,     // "Valeur ponctuellement mauvaise"
  kTextFluxQualityBad = 903014,            // "Valeur mauvaise"
};

class TNodRessZCA : public TNodRess {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  std::string GetStateText() override;
  void Process() override;
  void GetKindRecord(TKindRecord& record) override;
  void BindZCAInputs(TNod& companion) override;

  TNodZCA* Store() const;

 private:
  int32_t last_second_ = -1;
  int32_t published_time_ = 0;
  int32_t step_count_ = 0;
  bool log_ = false;
};
ORVO_NOD_CLASS(TNodRessZCA);
