// The DORIX server's GET? reads the publication carried by its connection through the publication's pull
// interface. The request names its position as "#" and a line number, or as a date (yyyymmddhhmmss) that
// does not position the reading; the first GET? of a session asks the publication for a full build; the
// pull's answers without lines become the statuses 17 (nothing new after that line) and 3 (nothing to
// send); a connection that carries no publication answers 8.
#include <algorithm>
#include <string>
#include <string_view>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "net/dorix/frames.h"
#include "net/dorix/server.h"
#include "net/zop/pull.h"

namespace {

// One answer stays below the 64 KiB a DORIX line may hold: at most this many lines of up to 255 characters.
constexpr int32_t kDorixPullLinesMax = 250;

uint8_t ReadPublicationForDorix(TNod* connection, bool full_build, std::string_view from, int32_t count,
                                std::string& answer) {
  answer.clear();
  TZopPullSource* source = connection != nullptr ? ZopPullSourceOf(connection) : nullptr;
  if (source == nullptr) return dorix::kAnswerAcces;
  if (full_build) source->RequestFullBuild();
  int32_t number = 0;
  int32_t time = 0;
  if (!from.empty() && from.front() == '#')
    number = std::max(StrToInt(from.substr(1)), 0);
  else if (!from.empty())
    time = std::max(ParseDateTime(from, 8), 0);
  source->ReadChanges(number, time, answer, std::clamp(count, 1, kDorixPullLinesMax));
  if (answer == kZopPullNothingNew) {
    answer.clear();
    return dorix::kAnswerToken;
  }
  if (answer.empty() || answer == kZopPullEmpty) {
    answer.clear();
    return dorix::kAnswerFin;
  }
  return 0;
}

// Installed once: the publication folder decides, through ZopPullSourceOf, which connection carries what.
struct TDorixPullInstaller {
  TDorixPullInstaller() { DorixPublicationHooks.ReadChanges.Install(&ReadPublicationForDorix); }
} DorixPullInstaller;

}  // namespace
