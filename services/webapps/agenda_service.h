// The agenda service "Agenda" of the folder "RIA": the launcher of the agenda web application and the three
// JSON commands it calls on the set-point agendas (TNodRessSetPointsPlannedList), each a child node:
//
//   GET  .../RIA/Agenda/ressourceCPInfos[?resourceFilter=serial]   {"resources":[ CR {..} , CR {..} CR ]}
//   GET  .../RIA/Agenda/periods?resourceId=serial                  the agenda's periods
//   POST .../RIA/Agenda/periods?resourceId=serial                  new periods, then the answer above
//   GET  .../RIA/Agenda/instructions?resourceId=serial             its planned instructions
//
// A failure is the object {"code":n,"message":".."} with HTTP status 500. An agenda is reached only by a
// user whose consultation groups meet its groups (level 3 sees all; a request without a user sees none),
// and periods are changed only with the write rights of its page. Answers carry the cross-origin headers
// of the HTTP connection's allow-list; an OPTIONS request gets only those.
#pragma once

#include <cstdint>
#include <string>

#include "web/ria/ria.h"

class TBuffer;
class THTMLBuffer;
class TNodRessSetPointsPlannedList;

// Child ids of the service.
enum : int32_t {
  kAgendaSvcFolder = 0,
  kAgendaSvcInfos = 1,
  kAgendaSvcPeriods = 2,
  kAgendaSvcInstructions = 3,
  kAgendaSvcWebPageName = 4,
  kAgendaSvcVersion = 5,
};

// Error codes of the answers.
enum : int32_t {
  kAgendaErrNoItem = 100,
  kAgendaErrBadId = 101,
  kAgendaErrNoAgenda = 102,
  kAgendaErrEmptyFolder = 103,
  kAgendaErrEmptySet = 104,
  kAgendaErrNoResource = 106,
  kAgendaErrParsing = 200,
  kAgendaErrPeriodsMax = 201,
  kAgendaErrSetPointsMax = 202,
  kAgendaErrList = 999,
};

// NOLINTNEXTLINE(readability-identifier-naming): the class keeps its stored name.
class TNodRIASagenda : public TNodRIAService_ {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  int8_t GetReadLevel() const override { return 1; }
  // Page code 0: the launcher; any other code the ordinary node page.
  void WritePage() override;
};

// NOLINTNEXTLINE(readability-identifier-naming)
class TNodRIACmdAgenda_ : public TNodRIACmd_ {
 public:
  const TNodClass& Class() const override;
  // OPTIONS answered with the headers only, else Answer into a JSON answer.
  void WritePage() override;

 protected:
  virtual void Answer(THTMLBuffer& page, std::string& out) = 0;
};

#define ORVO_AGENDA_COMMAND(T)                                 \
  class T : public TNodRIACmdAgenda_ {                         \
   public:                                                     \
    const TNodClass& Class() const override;                   \
                                                               \
   protected:                                                  \
    void Answer(THTMLBuffer& page, std::string& out) override; \
  }
// NOLINTBEGIN(readability-identifier-naming)
ORVO_AGENDA_COMMAND(TNodRIAC_AgendaRessourceCPInfos);
ORVO_AGENDA_COMMAND(TNodRIAC_AgendaRessourcePeriods);
ORVO_AGENDA_COMMAND(TNodRIAC_AgendaRessourceInstructions);
// NOLINTEND(readability-identifier-naming)
#undef ORVO_AGENDA_COMMAND

ORVO_NOD_CLASS(TNodRIASagenda);
ORVO_NOD_CLASS(TNodRIACmdAgenda_);
ORVO_NOD_CLASS(TNodRIAC_AgendaRessourceCPInfos);
ORVO_NOD_CLASS(TNodRIAC_AgendaRessourcePeriods);
ORVO_NOD_CLASS(TNodRIAC_AgendaRessourceInstructions);

// The error object of the code (its message in the current language).
std::string AgendaErrorJson(int32_t code);
// The error list of an agenda's last posting ({"code":999,..,"errors":[..]}); empty when it has none.
std::string AgendaErrorListJson(const TNodRessSetPointsPlannedList& agenda);
