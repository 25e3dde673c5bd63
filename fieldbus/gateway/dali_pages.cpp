#include "fieldbus/gateway/dali.h"

#include "fieldbus/gateway/dali_texts.h"
#include "kit/page_buffer.h"

void TNodRessKEDADali::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::AddPageTabs(page, service);
}

void TNodRessKEDADali::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::WriteTabToolbar(page, service);
}

void TNodRessKEDADali::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRessKEDA::WritePageBody(page, service);
}

void TNodRessKEDADali::WritePage() {
  TNodRessKEDA::WritePage();
}

bool TNodRessSecteurDali::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessSecteurDali::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
}

void TNodRessSecteurDali::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
}
