#include "energy/reports/report.h"
#include "energy/reports/report_texts.h"
#include "energy/reports/summary_tables.h"
#include "kit/page_buffer.h"

void TNodRessBilan::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
}

bool TNodRessBilan::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                   std::string_view value) {
  return TNodRess::ApplyFormField(page, service, name, value);
}

void TNodRessBilan::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNodRess::WritePageBody(page, service);
}
