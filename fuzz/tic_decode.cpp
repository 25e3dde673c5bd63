// A tele-information frame applied to a meter site: any bytes as the frame, the first byte choosing the
// meter kind (the catalogue of labels the groups are read against). Nothing may crash or fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fieldbus/meters/decode.h"
#include "fieldbus/meters/site.h"
#include "nodes/values.h"
#include "testing/resources.h"
#include "testing/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TResourceRig rig;
  auto* site = static_cast<TNodRessIEEuridisXXX*>(rig.Add(ClassTNodRessIECptEuridisTIC, "M"));
  for (int i = 0; i < 30; ++i) site->SetCatalogueVariable(i, false);
  site->SetChildValue(kMeterEKind, Long(data[0] % 8));
  DecodeTicFrame(site, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
