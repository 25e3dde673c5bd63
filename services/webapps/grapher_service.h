// The grapher service "Grph" of the folder "RIA": the launcher of the grapher web application, its saved
// preparations (folder "Preps") and the JSON commands the application calls, each a child node reached by
// its URL:
//
//   GET  .../RIA/Grph/GetPreps                          {"ro":true,"p":[{"configurationParameter":..},..]}
//   POST .../RIA/Grph/NewPrep   Name=..&ConfigurationParameters={..}&DataParameters={..}
//   GET  .../RIA/Grph/GetData?DataIDs=TRA_:Proc.R.Fn.T1&From=2026-01-01T00:00:00Z
//
// Every answer is JSON in UTF-8 marked for the cross-origin headers of the HTTP connection's allow-list;
// an OPTIONS request gets only those headers. Making, changing and deleting preparations needs a user of
// level 3, and their posted texts must each be one JSON value, so that what is stored and echoed inside
// the answers is always JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/variables.h"
#include "web/ria/ria.h"

class THTMLBuffer;

// Child ids of the service.
enum : int32_t {
  kGrphPreps = 1,
  kGrphGetPreps = 2,
  kGrphGetPrep = 3,
  kGrphGetItemSchemas = 4,
  kGrphGetItemSchema = 5,
  kGrphGetData = 6,
  kGrphNewPrep = 7,
  kGrphSavePrep = 8,
  kGrphKillPrep = 9,
  kGrphWebPageName = 10,
  kGrphVersion = 11,
};
// Child ids of a preparation.
enum : int32_t { kGrphPrepName = 1, kGrphPrepData = 2 };
constexpr size_t kGrphPrepNameMax = 63;
constexpr size_t kRiaSettingMax = 255;
// The level a user needs to change preparations.
constexpr uint8_t kGrphEditLevel = 3;

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRIASGrph : public TNodRIAService_ {
 public:
  const TNodClass& Class() const override;
  ~TNodRIASGrph() override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  int8_t GetReadLevel() const override { return 1; }
  // Page code 1: the launcher for the trace of the MOTRA parameter; "Grapher Service Closed !" when closed.
  void WritePage() override;

  TNod* Preps() const;
};

// One saved preparation (437): its own value the configuration text, "Libelle" its name, "DataParameters"
// the data parameters text.
// NOLINTNEXTLINE(readability-identifier-naming)
class TNodRIA_GRPHPrep : public TNodVarBLOB {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;

  const std::string& Label() const { return name_; }
  // Takes the three texts (each already checked) and the name "Prep_" + its serial number.
  void Assign(std::string_view name, std::string_view configuration, std::string_view data);
  // {"configurationParameter":..,"id":..,"name":"..","dataParameter":..}
  void WriteJson(std::string& out);

 private:
  std::string name_;
};

// The base of the grapher's commands: each is given the "Preps" folder.
// NOLINTNEXTLINE(readability-identifier-naming)
class TNodRIACmdGrph_ : public TNodRIACmd_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The common frame: OPTIONS answered with the headers only, else Answer into a JSON answer.
  void WritePage() override;

 protected:
  virtual void Answer(THTMLBuffer& page, std::string& out) = 0;
  TNod* Preps() const { return preps_; }
  // The preparation of that serial number in "Preps"; nullptr when there is none.
  TNodRIA_GRPHPrep* FindPrep(int32_t serial) const;

 private:
  TNod* preps_ = nullptr;
};

#define ORVO_GRPH_COMMAND(T)                                   \
  class T : public TNodRIACmdGrph_ {                           \
   public:                                                     \
    const TNodClass& Class() const override;                   \
                                                               \
   protected:                                                  \
    void Answer(THTMLBuffer& page, std::string& out) override; \
  }
// NOLINTBEGIN(readability-identifier-naming)
ORVO_GRPH_COMMAND(TNodRIAC_GRPHGetPreps);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHGetPrep);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHGetItemSchemas);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHGetItemSchema);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHGetPoints);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHNewPrep);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHUpdatePrep);
ORVO_GRPH_COMMAND(TNodRIAC_GRPHDeletePrep);
// NOLINTEND(readability-identifier-naming)
#undef ORVO_GRPH_COMMAND

ORVO_NOD_CLASS(TNodRIASGrph);
ORVO_NOD_CLASS(TNodRIA_GRPHPrep);
ORVO_NOD_CLASS(TNodRIACmdGrph_);

// The grapher's launcher written into the current page: for a trace path (":A.B" or "/A/B"), else for a
// preparation file; mode 2 "&ff=true", another mode but 0 "&ff=false". Nothing without the service.
void BuildGrapherUrl(std::string_view trace_path, std::string_view prep_file, int mode,
                     std::string_view container_id, bool read_only, bool hn, bool hl);
// The launcher's extra parameters ("&api=102&dataID=TRA_..."), as BuildGrapherUrl passes them.
std::string GrapherLauncherParams(std::string_view trace_path, std::string_view prep_file, int mode,
                                  bool read_only, bool hn, bool hl);
// The one grapher service; nullptr while there is none.
TNodRIASGrph* GrapherService();
