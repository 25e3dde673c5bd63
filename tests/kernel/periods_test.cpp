/*
 * Pins how a period code becomes a number of seconds and a label in the current language. Codes 0
 * to 21 are defined, 0 being no period; the other codes tried give 0 seconds, and 22 has the label
 * "---".
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/clock.h"
#include "kernel/texts.h"

namespace periods_test {

TEST(PeriodSeconds, EveryCodeGivesItsPeriodAndOtherCodesNone) {
  // The index is the code: want[21] is one week, 7 * 86400 = 604800.
  const int32_t want[22] = {0,   1,    2,    5,    10,    15,    30,    60,    120,   300,    600,
                            900, 1800, 3600, 7200, 14400, 21600, 28800, 43200, 86400, 172800, 604800};
  for (int code = 0; code <= 21; ++code) EXPECT_EQ(PeriodSeconds(code), want[code]) << code;
  for (int code : {-1, 22, 255}) EXPECT_EQ(PeriodSeconds(code), 0) << code;
}

TEST(PeriodSeconds, LabelsAreTheCountAndTheUnitInTheLanguage) {
  SetLanguage(kLangFrench);
  const struct {
    int Code;
    const char* French;
    const char* English;
  } rows[] = {{0, "---", "---"},       {1, "1 s", "1 s"},         {6, "30 s", "30 s"},
              {7, "1 min", "1 min"},   {13, "1 h", "1 h"},        {18, "12 h", "12 h"},
              {19, "1 jour", "1 day"}, {20, "2 jours", "2 days"}, {21, "1 semaine", "1 week"},
              {22, "---", "---"}};
  for (const auto& r : rows) EXPECT_EQ(PeriodLabel(r.Code), r.French) << r.Code;
  SetLanguage(kLangEnglish);
  for (const auto& r : rows) EXPECT_EQ(PeriodLabel(r.Code), r.English) << r.Code;
  // The language outlives the test, so French is put back.
  SetLanguage(kLangFrench);
}

}  // namespace periods_test
