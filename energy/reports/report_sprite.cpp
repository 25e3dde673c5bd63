/*
 * Draws the report's sprite and holds its settings, one flag per summary kind that tells whether
 * the kind is shown. The report creates the sprite through GetSpriteClass, and WriteSprite hands
 * both to RenderReportSprite. A kind appears when its flag is set, the report has it switched on
 * and a table of it exists. The flags are kept apart from the report's own switches, so both sides
 * are asked for each kind.
 */
#include "energy/reports/report_sprite.h"

#include "energy/reports/report.h"
#include "energy/reports/summary_tables.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"

ORVO_NOD_CLASS_DEFINE(TNodSpriteBilan, TNodSprite, NodInfoDefault(0, 0));

namespace {

// The rows follow the order of the summary kinds, because ShowsKind and the settings page find a
// flag as kSpriteBilanDay + kind.
constexpr TSpriteSetting kBilanSpriteSettings[] = {
    {kSpriteBilanDay, "BilanDay", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteBilanDay + 1, "BilanWeek", kSpriteSettingBoolean, 0, 1, 1, nullptr},
    {kSpriteBilanDay + 2, "BilanMonth", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBilanDay + 3, "BilanYearD", kSpriteSettingBoolean, 0, 1, 0, nullptr},
    {kSpriteBilanDay + 4, "BilanYearM", kSpriteSettingBoolean, 0, 1, 0, nullptr},
};
// The kinds' pictures (assets/icons/pictures.txt): Day .. YearMonth.
constexpr int32_t kPicBilanSpriteDay = 929212;
// "Afficher l'actuel bilan" and the kinds' names "Quotidien" .. "Annuel par mois".
constexpr uint32_t kTextBilanSpriteRow = 929121;
constexpr uint32_t kTextBilanSpriteKind0 = 929122;

}  // namespace

TNodSpriteBilan::TNodSpriteBilan() : settings_(kBilanSpriteSettings) {}

void TNodSpriteBilan::HandleStage(uint8_t stage) {
  TNodSprite::HandleStage(stage);
  if (stage == kNodStageCreate) settings_.Declare(*this);
}

std::string TNodSpriteBilan::GetChildName(int32_t id) const {
  std::string name;
  // The settings table answers for its own ids; an id it does not know goes on to the base class.
  // Reading and writing values below work the same way.
  return settings_.Name(id, name) ? name : TNodSprite::GetChildName(id);
}

bool TNodSpriteBilan::GetChildValue(int32_t id, TZODValue& value) {
  return settings_.Get(id, value) || TNodSprite::GetChildValue(id, value);
}

bool TNodSpriteBilan::SetChildValue(int32_t id, const TZODValue& value) {
  return settings_.Set(*this, id, value) || TNodSprite::SetChildValue(id, value);
}

void TNodSpriteBilan::WriteSettingsRows(THTMLBuffer& page) {
  const auto* report = dynamic_cast<const TNodRessBilan*>(Parent());
  page.BeginLabelRow(GetText(kTextBilanSpriteRow));
  for (int kind = 0; kind < kSummaryKindCount; ++kind) {
    // A kind that is off in the report gets no check box, and a sprite whose parent is not a
    // report gets none at all.
    if (report == nullptr || !report->KindOn(kind)) continue;
    page.WriteNodeCheckBox(true, ChildById(kSpriteBilanDay + kind));
    page.WriteEscaped(GetText(kTextBilanSpriteKind0 + static_cast<uint32_t>(kind)));
    page.Write(" ");
  }
  page.EndLabelRow();
}

void RenderReportSprite(THTMLBuffer& page, TNodSpriteBilan& sprite, TNodRessBilan& report) {
  sprite.OpenTable(page);
  for (int kind = 0; kind < kSummaryKindCount; ++kind) {
    if (!sprite.ShowsKind(kind) || !report.KindOn(kind)) continue;
    TNodBilan* table = report.NewestTable(kind);
    if (table == nullptr) continue;
    // The pictures are numbered in kind order: kind 2 uses 929214.
    const int32_t picture = kPicBilanSpriteDay + kind;
    const std::string title = TNodRessBilan::KindTitle(kind, table->Date());
    const std::string date = TNodRessBilan::KindDateText(kind, table->Date());
    // Below level 2 the same picture, title and date are written, but without the link to the
    // table.
    if (page.UserLevel >= 2) {
      sprite.IconLinkTextCells(page, picture, MakePageUrl(GetUrlPath(table) + "-1"), title, date);
    } else {
      sprite.IconTitledTextCells(page, picture, title, date);
    }
  }
  page.Write("</tr></table>");
}

// ======== the report's side

void TNodRessBilan::WriteSprite(THTMLBuffer& page) {
  // Nothing is drawn when the report has no sprite or one of another class.
  if (auto* sprite = dynamic_cast<TNodSpriteBilan*>(Sprite())) RenderReportSprite(page, *sprite, *this);
}

const TNodClass* TNodRessBilan::GetSpriteClass() const {
  return &ClassTNodSpriteBilan;
}
