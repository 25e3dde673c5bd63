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
#include "resources/store/zca_fields.h"

class THTMLBuffer;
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
  kTextFluxTabSettings = 903015,           // "Paramètres du flux"
  kTextFluxTabStructure = 903016,          // "Structure du flux"
  kTextFluxClass = 903017,                 // "Classe du flux"
  kTextFluxCustomer = 903018,              // "Identifiant du flux (ZCI)"
  kTextFluxPeriod = 903019,                // "Relevé périodique"
  kTextFluxCapacity = 903020,              // "Nombre de relevés maximum en mémoire"
  kTextFluxNotPersist = 903021,            // "Pas de sauvegarde des données du Flux"
  kTextFluxDatum = 903022,                 // "Donnée"
  kTextFluxData = 903023,                  // "Données"
  kTextFluxClearStructure = 903024,        // "Effacer la structure"
  kTextFluxClearButton = 903025,           // "Effacer"
  kTextFluxExportStructure = 903026,       // "Exporter la structure"
  kTextFluxExportButton = 903027,          // "Exporter"
  kTextFluxImportStructure = 903028,       // "Importer une structure"
  kTextFluxImportButton = 903029,          // "Importer"
  kTextFluxSeeRecords = 903030,            // "Voir les relevés du flux"
  kTextFluxEditStructure = 903031,         // "Editer la structure du flux"
  kTextFluxModel = 903032,                 // "Modèle de flux"
  kTextFluxModelChoice = 903033,           // "Choix d'un modèle de flux"
  kTextFluxImportRefused = 903034,         // "Structure refusée: le fichier ne décrit aucune donnée"
  kTextFluxLastRecord = 903035,            // "Dernier relevé"
  kTextFluxNextRecord = 903036,            // "Prochain relevé"
  kTextFluxLocalDates = 903037,            // "Dates locales"
  kTextFluxClock = 903038,                 // "Horloge"
  kTextFluxValue = 903039,                 // "Valeur"
  kTextFluxUnit = 903040,                  // "Etiquette"
  kTextFluxFormat = 903041,                // "Format"
  kTextFluxLabel = 903042,                 // "Libellé"
  kTextFluxName = 903043,                  // "Label"
  kTextFluxAddField = 903044,              // "Ajouter une donnée"
  kTextFluxFieldSettings = 903045,         // "Paramètres de la donnée"
  kTextFluxCancelChanges = 903046,         // "Annuler les changements"
  kTextFluxSaveChanges = 903047,           // "Enregistrer les changements"
  kTextFluxSaveAndSend = 903048,           // "Enregistrer et envoyer au Data-Center"
  kTextFluxConfirmChanges = 903049,        // "Confirmer les changements"
  kTextFluxConfirmWarning = 903050,        // "ATTENTION: La confirmation supprime les relevés en attente"
  kTextFluxSaveWarning = 903051,           // "si vous avez ajouté/supprimé des données, ..."
  kTextFluxSelectField = 903052,           // "Editer cette donnée"
  kTextFluxFieldSelected = 903053,         // "Donnée en édition"
  kTextFluxDuplicate = 903054,             // "Dupliquer"
  kTextFluxDelete = 903055,                // "Supprimer"
  kTextFluxWaiting = 903056,               // "En attente d'envoi au Data-Center"
  kTextFluxReceived = 903057,              // "Reçu par le Data-Center"
  kTextFluxCommonSettings = 903058,        // "Paramètres communs"
  kTextFluxSource = 903059,                // "Source"
  kTextFluxSeeResource = 903060,           // "Voir la ressource"
  kTextFluxEventLabel = 903061,            // "Relevé automatique"
  kTextFluxAddSeries = 903090,             // "Ajouter une série"
  kTextFluxSeriesSettings = 903091,        // "Paramètres de la série"
  kTextFluxSaveSeriesWarning = 903092,     // "si vous avez ajouté/supprimé des séries, ..."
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
  void WritePageBody(THTMLBuffer& page, int32_t service) override;
  void WriteTabToolbar(THTMLBuffer& page, int32_t service) override;

  TNodZCA* Store() const;

 private:
  int32_t last_second_ = -1;
  int32_t published_time_ = 0;
  int32_t step_count_ = 0;
  bool log_ = false;
};
ORVO_NOD_CLASS(TNodRessZCA);

// Where the owner's input pins of a store's data fields go: drawing positions from the first by the step,
// new pins taking free child ids from the first id; one class for every pin, or (nullptr) the class of each
// field's type.
struct TZCAInputPinLayout {
  int16_t FirstPosition = 0;
  int16_t Step = 1;
  int32_t FirstId = 0;
  const TNodClass* EveryPinClass = nullptr;
};
// The owner's input pins of the data fields: one "_" + field name per field whose type carries a value (a
// Boolean, integer, analog or string input; none for a Date field "LocalTime"), laid out as the layout
// says. A pin whose field went away or whose class no longer fits is removed; an existing one keeps its id
// and link.
void BuildZCAInputPins(TNodRess& owner, const TZCAFieldList& fields, const TZCAInputPinLayout& layout);
// The header button "Modèle de flux" of the settings and structure tabs (level 3, with a store): the
// record class choice in a sub-window.
void WriteZCAModelButton(THTMLBuffer& page, TNodRess& owner, int32_t service);
