// TNodRess: the base class of every resource (data point, regulation, script, protocol site, schedule,
// meter...). A resource is a Boolean variable whose own value is its enable switch. The base gives every
// kind its standard properties (children 1 to 34; kinds use ids from 35 on), its registration in the one
// resource registry, the 100 ms resource cycle (function blocks of "FNCT", the kind's Process, the witness
// debounce, status and journal events), the label rules and the companions, and the table of virtual
// operations through which each kind hooks its processing, pages, texts and drawings in.
//
// A kind derives from TNodRess, sets its options (KindOptions) in its stage handler before calling the
// base stage 1, creates its own pins and properties with ids from kRessFirstKindId on, reports its
// computed state with SetRawState / SetRawStateAt (never writing the witness itself) and overrides the
// operations it needs (Process, GetStateText, GetKindRecord, ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/journal_event.h"
#include "nodes/properties.h"
#include "nodes/variables.h"
#include "resources/kind_record.h"
#include "resources/pins.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attributes.h"
#include "tree/sets/node_sets.h"

struct TUnitEditFlags;
class THTMLBuffer;
class TNodFolder;
class TZUIDisplaySender;
struct TPanelNav;
class TNodSprite;
class TNodView;

// Child ids of the standard properties (kRessGroup 4, kRessEquipment 5, kRessClass 7 and kRessWZone 17
// are named with the attributes).
enum : int32_t {
  kRessView = 1,
  kRessFNCT = 2,
  kRessTitle = 3,
  kRessZone = 6,
  kRessJrnl = 8,
  kRessJrnlZone = 9,
  kRessWitness = 10,
  kRessWUpDelay = 11,
  kRessWDownDelay = 12,
  kRessWInterfDelay = 13,
  kRessWAck = 14,
  kRessWAlarm = 15,
  kRessWGroup = 16,
  kRessWEquipment = 18,
  kRessWHZone = 19,
  kRessWMode = 20,
  kRessStatusID = 21,
  kRessFault = 22,
  kRessSynchro = 23,
  kRessInfo = 24,
  kRessSpriteEnabled = 25,
  kRessSprite = 26,
  kRessZCAEnabled = 27,
  kRessZCA = 28,
  kRessPTClass = 29,
  kRessPT = 30,
  kRessZNVarLabel = 34,
  kRessFirstKindId = 35,  // the first child id a kind may use
};

// Options of a kind (KindOptions): 32 bits, set by each kind at stage 1 and never saved.
enum : uint32_t {
  kLabelReadOnly = 0x0002,        // the identity tab shows the label read-only
  kNoFaultFrame = 0x0004,         // the status text is not framed with "##" while Fault is set
  kNoWitness = 0x0008,            // no witness properties (10..20), no debounce
  kNoCycleJournal = 0x0010,       // the cycle writes no event when the witness changes
  kNoJournal = 0x0020,            // no journal events at all
  kSingleEventJournal = 0x0040,   // kinds 1 and 2 recorded as kind 1, others dropped
  kNoDelays = 0x0080,             // no delay properties (11..13)
  kNoDebounce = 0x0100,           // the cycle does not debounce
  kSmallScreenCommands = 0x0200,  // the small-screen page shows the kind's command block
  kCommandable = 0x0400,          // commandable from the planned-command panels
  kZCACapable = 0x0800,           // supports a ZCA companion
  kZCAAutoFlux = 0x1000,          // option handed to the ZCA companion
  kHasWMode = 0x2000,             // the kind has WMode and its choice table
  kHideZCATabs = 0x4000,          // the ZCA tabs are not shown
  kPlainChildGrid = 0x8000,       // the children tab uses the plain child grid
  kSmallScreenRows = 0x00010000,  // the small-screen resource page writes the kind's parameter rows
  kZCAFieldEditor = 0x00020000,  // the store offers the full field editor (bound editable, like kZCAAutoFlux)
  kHideZCAChoice = 0x00040000,   // the identity tab hides the "Gestion du flux" choice
};

// StatusID values (published on pin 21).
enum : uint8_t {
  kStatusNormal = 0,                   // normal, or inactive acknowledged alarm
  kStatusActive = 1,                   // active alarm
  kStatusActiveAcknowledged = 2,       // active alarm, acknowledged
  kStatusInactiveNotAcknowledged = 3,  // inactive alarm, not acknowledged
  kStatusOutOfService = 4,             // disabled, equipment out of service or not registered
  kStatusFault = 5,                    // Fault set
};

// Journal modes (Jrnl) and zone conditions (JrnlZone).
enum : uint8_t {
  kJrnlNone = 0,
  kJrnlAppearance = 1,
  kJrnlAppearanceDiffused = 2,
  kJrnlBoth = 3,
  kJrnlBothAppearanceDiffused = 4,
  kJrnlBothDiffused = 5,
};
// Whether a journal mode gives events with diffusion (those that the alarm agents send to the users): its
// appearances for modes 2, 4 and 5; never for the others.
//   JournalModeDiffuses(kJrnlBoth) == false
inline bool JournalModeDiffuses(uint8_t mode) {
  return mode == kJrnlAppearanceDiffused || mode == kJrnlBothAppearanceDiffused || mode == kJrnlBothDiffused;
}
enum : uint8_t { kJrnlZoneAlways = 0, kJrnlZoneInService = 1, kJrnlZoneOutOfService = 2 };

constexpr int32_t kRessDelayMax = 31536000;  // seconds in a year
constexpr int32_t kRessStartUptime = 3;      // seconds of uptime before the first cycle
constexpr uint16_t kRessCycleMs = 100;
constexpr uint32_t kPTClassState = 725;  // the state companion class, always accepted
constexpr size_t kRessLabelMax = 63;

// Text ids.
constexpr uint32_t kTextRessources = 951000;        // "Ressources": class name of the base
constexpr uint32_t kTextNoGraphic = 951001;         // "Pas de graphique pour cette ressource"
constexpr uint32_t kTextStateNone = 951002;         // "---"
constexpr uint32_t kTextRessInfo = 951003;          // "Informations"
constexpr uint32_t kIconRess = kNodDefaultIcon;     // icon of the resources
constexpr uint32_t kPictureRess = kNodDefaultIcon;  // generic picture of the resources
// Pictures of the status table.
constexpr uint32_t kPicStateInactive = 9162010;
constexpr uint32_t kPicStateActive = 9162011;
constexpr uint32_t kPicStateActiveAck = 9162012;
constexpr uint32_t kPicStateInactiveNotAck = 9162013;
constexpr uint32_t kPicStateOutOfService = 9162014;
constexpr uint32_t kPicStateFault = 9162015;

// The trace source record that GetTraceSource fills: label (63), kind (1 digital, 2 analog), path of the
// traced child (127), two display option bytes, period.
struct TTraceSource {
  std::string Label;
  uint8_t Kind = 2;
  std::string Path;
  uint8_t Display1 = 0;
  uint8_t Display2 = 0;
  int32_t Period = 0;
};

// A page-service record handed to OnPageService: the service kind and whether a kind handled it.
struct TRessPageService {
  int32_t Kind = 0;
  bool Handled = false;
};

class TNodRess : public TNodVarBoolean, public TZoneResource, public TSetResource, public TJrnlSource {
 public:
  const TNodClass& Class() const override;

  // ---- node operations
  void HandleStage(uint8_t stage) override;
  // The Title when not empty, else the node name; 63 characters.
  std::string GetLabel() const override;
  // The Title property once registered; nullptr before.
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  // Label + "." + the child's name (83 characters) for ids above 0.
  std::string GetChildLabel(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  bool GetChildRange(int32_t id, TChildRange& range) const override;
  // The copy is titled after its source + "+", placed just after it; companions restart.
  void AfterDuplicate(TNod* source) override;
  void NodeChanged(TNod* node) override;
  // The owner's label and the resource's page address, from the Info child.
  bool GetStatusTexts(std::string& text1, std::string& text2) override;
  // A web actor's call: nothing drawn for a session that may not see the resource, no change offered to one
  // that may not change it, then the default answer (resources/resource_pages.cpp).
  void AnswerActorCall(TActorCall& call) override;
  bool HasAttributes() const override { return true; }
  // The resource page (resources/resource_pages.cpp): tabs by service number and rights.
  void WritePage() override;

  // ---- what zones and sets read
  bool ZoneResourceCounts() override { return w_zone_; }
  bool IsResourceActive() override { return in_service_ && (active_ || witness_); }
  bool TakeLatchedFlag() override;
  void ReadSetResourceFields(TSetResourceFields& out) override;
  bool SetResourceLabel(std::string_view label) override;

  // ---- what the journal reads: the id of the last appearance while it is ongoing (the journal sets it)
  int32_t CurrentEventId() const override { return last_appearance_event_; }
  void SetCurrentEventId(int32_t id) override { last_appearance_event_ = id; }

  // ---- virtual operations of the kinds, in slot order
  // 1. Stores Synchro and signals child 23 when it changes.
  virtual void SetSynchro(bool on);
  // 2. The WMode selector from the choice table, captioned "Activation".
  virtual void WriteWModeSelector(THTMLBuffer& page, bool editable);
  // 3. The rows WHZone, WUpDelay, WDownDelay, WInterfDelay.
  virtual void WriteWitnessDelayRows(THTMLBuffer& page, bool editable);
  // 4. The "Event Management" section.
  virtual void WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable);
  // 5. Page actions ("INV", "KILL", the ZCA actions); true when the request is fully handled.
  virtual bool HandlePageAction(THTMLBuffer& page, int32_t service);
  // 6. One posted form field; true stops the form loop.
  virtual bool ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                              std::string_view value);
  // 7. Buttons of the current tab.
  virtual void WriteTabToolbar(THTMLBuffer& page, int32_t service);
  // 8. The kind's tabs (none here).
  virtual void AddPageTabs(THTMLBuffer& page, int32_t service);
  // 9. Body of the current tab.
  virtual void WritePageBody(THTMLBuffer& page, int32_t service);
  // 10. Tabs of the information page (none here).
  virtual void AddInfoPageTabs(THTMLBuffer& page, int32_t service);
  // 11. The kind's status text; "---".
  virtual std::string GetStateText();
  // 12. The kind's own processing in each cycle; nothing here.
  virtual void Process();
  // 13. Called when InService changes; nothing here.
  virtual void ServiceChanged();
  // 14. Whether the resource is ready; true.
  virtual bool IsReady();
  // 15. Writes the sprite's live value into the page (the sprite family's render procedure with the
  // resource's values); nothing here.
  virtual void WriteSprite(THTMLBuffer& page);
  // 16. The kind's sprite class; the base class TNodSprite (or nullptr) means no sprite.
  virtual const TNodClass* GetSpriteClass() const;
  // 17. Binds or frees the ZCA companion.
  virtual void UpdateZCACompanion();
  // The class of the ZCA companion UpdateZCACompanion makes (a TNodZCA or a class derived from it).
  virtual const TNodClass& ZCACompanionClass() const;
  // 18. Value of the input pin "_" + field (19 characters) bound to a ZCA field; code 2 when none.
  virtual bool GetZCAInputValue(std::string_view field, TZODValue& value, int32_t& code);
  // 19. Binds the value to the planned-command companion; nothing here.
  virtual void PTCInit(TNod& companion);
  // 20. Seconds between two refreshes of the planned-command companion; 10.
  virtual int32_t GetPTCPeriod();
  // 21. Quality code handed to the companion at each refresh; 1.
  virtual uint8_t GetPTCQuality();
  // 22. Whether a planned-command class suits the kind; commandable tells whether the kind is commandable.
  virtual bool AcceptsPTClass(uint32_t class_id, bool& commandable);
  // 23. A page service: kind 0 writes the default picture, kind 5 is marked handled.
  virtual void OnPageService(THTMLBuffer& page, TRessPageService& service);
  // 24. and 25. Picture and title text of the status table entry (StatusID, + 6 with WAlarm).
  virtual uint32_t GetStatusPicture(int32_t entry);
  virtual uint32_t GetStatusTitleId(int32_t entry);
  // 26. Fills the kind record (FillKindRecordBase).
  virtual void GetKindRecord(TKindRecord& record);
  // 27. May change the record's width and height; nothing here.
  virtual void AdjustPictureSize(TKindRecord& record);
  // 28. Picture of the current state: the kind record's picture.
  virtual uint32_t GetCurrentPicture();
  // 29. Device description; empty.
  virtual std::string GetDeviceText();
  // 30. Size of the popup window; 650 x 325.
  virtual void GetPopupSize(int32_t& width, int32_t& height);
  // 31. Whether the kind has an automatic/manual mode; manual tells whether it is forced. False here.
  virtual bool GetManualState(bool& manual);
  // 32. Whether another resource of the kind may be created; true.
  virtual bool CanCreate();
  // 33. The value as text of at most max_length characters and its value kind; false (empty) here.
  virtual bool GetValueText(std::string& text, size_t max_length, uint8_t& kind);
  // 34. Sets the value from a text; nothing here.
  virtual void SetValueFromText(std::string_view text);
  // 35. Draws or handles the resource's controls on the graphic panel's resource page: the terminal
  // resource, the panel page node, the text the operator entered, the key pressed, whether the operator may
  // command the resource, the navigation record and the display (kit/panel/drawing.h); nothing here.
  virtual void DrawPanelWidget(TNodRess* terminal, TNod* page, std::string_view text, uint8_t key,
                               bool allowed, TPanelNav& nav, TZUIDisplaySender& display);
  // The user logged in on this resource when it is an operator terminal (a widget records it as the author
  // of a change); nullptr here.
  virtual TNod* PanelLoggedUser() const { return nullptr; }
  // 36. The command fields on the small-screen command page (shown with kSmallScreenCommands); nothing
  // here.
  virtual void WriteSmallScreenFields(THTMLBuffer& page);
  // The kind's parameter rows on the small-screen resource page (shown with kSmallScreenRows): caption and
  // value fields of kit/small_screen.h, rows parted by PPCEmitLastCellRow; nothing here.
  virtual void WriteSmallScreenRows(THTMLBuffer& page);
  // 37. "A" when Witness is set, "." otherwise.
  virtual char GetStateChar();
  // 38. The status text without accents, padded or cut to 16 characters.
  virtual std::string GetShortStatus();
  // 39. Short form "A" / "I"; long form: state character, a tab, short status.
  virtual std::string GetRemoteStateText(bool long_form);
  // 40. Sets the value from a text-protocol command; nothing here.
  virtual void SetFromRemoteText(std::string_view text);
  // 41. Resets the running state of the planned-command and ZCA companions.
  virtual void RefreshCompanions();
  // 42. to 44. The ZCA record of the kind: its kind (0), its description and its inputs (nothing here).
  virtual int32_t GetZCARecordKind();
  virtual void DescribeZCARecord(TNod& companion);
  virtual void BindZCAInputs(TNod& companion);
  // 45. The row "Classe du flux".
  virtual void WriteZCAClassRow(THTMLBuffer& page, bool editable);
  // 46. to 48. Planned commands of the companion: whether there are any (false), their grid, the value
  // cell of one entry (1..100) of its table (the companion's text of the planned value).
  virtual bool HasPTCommands();
  virtual void WritePTCommandGrid(THTMLBuffer& page);
  virtual void WritePTCommandState(THTMLBuffer& page, int32_t entry);
  // 49. Fills a trace source; false = no trace source.
  virtual bool GetTraceSource(TTraceSource& source);

  // ---- page rights and cells (resources/resource_pages.cpp)
  // Level 3 and up; below, a user whose consultation groups share one with the resource's groups.
  bool IsVisibleToSession(const THTMLBuffer& page) const;
  // Level 3 and up; level 2 when the user's command groups share one with the resource's groups.
  bool IsPageEditable(const THTMLBuffer& page) const;
  // Whether the page may change the resource (write permission and IsPageEditable), and whether it may
  // change its installer settings (the same at level 3 and up).
  bool PageMayEdit(const THTMLBuffer& page) const;
  bool PageMayInstall(const THTMLBuffer& page) const;
  // Whether the resource has started: before, a stored value is only recorded, not acted on.
  bool HasStarted() const { return State() != kNodStateNew && State() != kNodStateCreated; }
  // The sprite's value with a sprite companion, else the status text.
  void WriteStatusCell(THTMLBuffer& page);
  // The status table entry of the current state: StatusID, + 6 with WAlarm.
  int32_t StatusEntry() const { return status_id_ + (w_alarm_ ? 6 : 0); }
  // The child resources (not folders) directly under the resource.
  int32_t CountChildResources() const;
  // The PTClass selector: "---", the state companion, then the planned-command classes the kind accepts.
  void WritePTClassSelector(THTMLBuffer& page, bool editable);
  // The companion's value editor (with the subtitle when asked) when the kind is commandable by its
  // companion and the companion has planned commands.
  void WritePTCommandSection(THTMLBuffer& page, bool subtitle, bool editable);
  // A value row: the value with its unit symbol, the four parts of its unit code and the button opening the
  // unit editor (service 1039) for the value; unit (may be nullptr) is the child that shows the symbol as
  // text, written after the row while the code has no unit and it may be edited.
  void WriteValueRow(THTMLBuffer& page, TNod& value, TNod* unit, const TUnitEditFlags& flags,
                     std::string_view caption);

  // ---- cycle, status and journal
  // Reports the computed state; time is the moment of the change in seconds since 2000 (0 = stamp it at
  // take-over). The cycle turns it into Witness after the delays.
  void SetRawState(bool state) { SetRawStateAt(state, 0); }
  void SetRawStateAt(bool state, uint32_t time);
  // One resource cycle (stage 3 while in service).
  void RunCycle();
  // Recomputes InService (force: always re-registers) and StatusID.
  void UpdateStatus(bool force);
  void SetFault(bool on);
  void Acknowledge();
  void SetEquipmentInService(bool on);
  void SetActiveFlag(bool on);
  // A filtered journal event (kinds kJrnlPulse .. kJrnlSystem): kind, journal mode, force, origin time (0 =
  // now), status text (empty: the current status text). True when the journal kept it.
  bool WriteJournalEvent(uint8_t kind, uint8_t mode, bool force, uint32_t time, std::string_view text);
  // An unfiltered journal event; event_id receives the recorded event's id (0 when none).
  bool PostJournalEvent(uint8_t kind, std::string_view text, int32_t* event_id, bool diffuse);
  // Without diffusion; the two values go to the event's Arg and Code.
  bool PostJournalEventEx(uint8_t kind, std::string_view text, int32_t extra1, int32_t extra2);
  // GetStateText framed by "##" while Fault is set (unless kNoFaultFrame); 255 characters.
  std::string GetStatusText();
  void FillKindRecordBase(TKindRecord& record);

  // ---- attributes and zone
  TAttribSet GetGroupSet() const;
  TNodAttribZone* GetZone() const;
  std::string GetZonePath() const;
  // True when the zone is in service or there is none.
  bool IsZoneControlled() const;
  void SyncClassGroups();
  void ReadClassFromGroups();

  // ---- WMode choices
  void InitWModeChoices();
  void AddWModeChoice(uint32_t text, int32_t kind_value, bool select);
  uint8_t WModeLast() const { return wmode_last_; }
  uint32_t WModeText(int position) const { return wmode_texts_[position & 3]; }
  int32_t WModeKindValue(int position) const { return wmode_values_[position & 3]; }

  // ---- companions
  void SetPTClass(uint32_t class_id);
  void UpdatePTCStamp(uint32_t time);
  // With SpriteEnabled set, makes the companion child 26 "Sprite" of the kind's sprite class when it has
  // none (or one of another class); with it cleared, frees it. Nothing for a kind without a sprite.
  void UpdateSpriteCompanion();
  // Whether the kind names a sprite class of its own (not the base TNodSprite).
  bool HasSpriteClass() const;
  // The sprite companion, nullptr when there is none.
  TNodSprite* Sprite() const;
  void BindPTC();
  void InitPTC();
  // The planned-command companion (child 30 "PT"), nullptr without one.
  TNod* PTCompanion() const { return ptc_; }

  // ---- state
  uint32_t KindOptions() const { return kind_options_; }
  bool HasOption(uint32_t option) const { return (kind_options_ & option) != 0; }
  bool Registered() const { return registered_; }
  bool InService() const { return in_service_; }
  bool EquipmentInService() const { return equipment_in_service_; }
  bool RawState() const { return raw_state_; }
  uint32_t RawChangeTime() const { return raw_change_time_; }
  uint32_t LastOnTime() const { return last_on_time_; }
  uint32_t LastOffTime() const { return last_off_time_; }
  bool ChatterHold() const { return chatter_hold_; }
  bool Witness() const { return witness_; }
  bool WAck() const { return w_ack_; }
  bool WAlarm() const { return w_alarm_; }
  bool Fault() const { return fault_; }
  bool Synchro() const { return synchro_; }
  uint8_t StatusID() const { return status_id_; }
  uint8_t Jrnl() const { return static_cast<uint8_t>(jrnl_); }
  uint8_t JrnlZone() const { return static_cast<uint8_t>(jrnl_zone_); }
  uint8_t WMode() const { return static_cast<uint8_t>(wmode_); }
  int16_t Equipment() const { return equipment_; }
  bool WGroup() const { return w_group_; }
  bool WEquipment() const { return w_equipment_; }
  bool WHZone() const { return w_hzone_; }
  bool IsActiveFlag() const { return active_; }
  // The stored group set (empty while the resource has none).
  const TAttribSet& StoredGroupSet() const;
  int16_t ClassAttribute() const { return class_; }
  int16_t LabelIndex() const { return label_index_; }
  const std::string& Title() const { return title_; }
  TNodFolder* FnctFolder() const { return fnct_; }
  TNodView* View() const { return view_; }
  uint32_t ActivationText = 0;  // what activates the witness; 0 = none
  uint32_t ExtraTabText1 = 0;   // captions of the kind's tabs 11 and 12; 0 = none
  uint32_t ExtraTabText2 = 0;
  uint32_t UnitOption = 0;  // option of the unit-of-measure choice

 protected:
  // Kinds set their options before the base stage 1.
  void SetKindOptions(uint32_t options) { kind_options_ = options; }
  void AddKindOptions(uint32_t options) { kind_options_ |= options; }

 private:
  // Page parts (resources/resource_pages.cpp).
  void WriteServicePage(THTMLBuffer& page, int32_t service, bool may_fall_back);
  void WriteTabBar(THTMLBuffer& page);
  void WriteIdentityBody(THTMLBuffer& page, bool editable, bool installer);
  void WriteInfoBody(THTMLBuffer& page, bool editable);
  void WriteSpriteBody(THTMLBuffer& page);
  void WriteWitnessBody(THTMLBuffer& page, int32_t service, bool editable, bool installer);
  void WriteJournalSelectors(THTMLBuffer& page, uint32_t caption, bool line_break, bool editable);
  void WriteDiagram(THTMLBuffer& page, bool editable);
  void WriteConnectedResources(THTMLBuffer& page);
  void WriteAttributeChoices(THTMLBuffer& page, bool installer);
  void WriteUnitEditor(THTMLBuffer& page);
  bool ApplyUnitEditor(THTMLBuffer& page);
  TNod* UnitEditorNode(THTMLBuffer& page, const char* variable);
  void DeleteJournalEvent(THTMLBuffer& page);

  void DeclareStandardProperties();
  void Debounce(bool& cycle_ended);
  void RefreshPTC();
  void WriteLabelIndex(const TZODValue& value);
  void SetWMode(int8_t position);
  bool FillAndRecord(uint8_t kind, uint32_t time, std::string_view text, bool diffuse, int32_t extra1,
                     int32_t extra2, int32_t* event_id);

  uint32_t kind_options_ = 0;
  int32_t last_appearance_event_ = 0;
  bool registered_ = false;
  bool in_service_ = false;
  bool equipment_in_service_ = true;
  bool raw_state_ = false;
  bool chatter_hold_ = false;
  bool active_ = false;
  bool latched_ = false;
  bool witness_ = false;
  bool w_ack_ = true;
  bool w_alarm_ = false;
  bool w_group_ = false;
  bool w_zone_ = false;
  bool w_equipment_ = false;
  bool w_hzone_ = false;
  bool fault_ = false;
  bool synchro_ = false;
  bool sprite_enabled_ = false;
  bool zca_enabled_ = false;
  uint8_t status_id_ = kStatusOutOfService;
  int8_t jrnl_ = 0;
  int8_t jrnl_zone_ = 0;
  int8_t wmode_ = 0;
  uint8_t wmode_last_ = 255;
  int16_t equipment_ = -1;
  int16_t class_ = -1;
  int16_t label_index_ = -1;
  int32_t up_delay_ = 0;
  int32_t down_delay_ = 0;
  int32_t interf_delay_ = 0;
  int32_t debounce_deadline_ = 0;
  int32_t chatter_deadline_ = 0;
  int32_t next_ptc_refresh_ = 0;
  uint32_t raw_change_time_ = 0;
  uint32_t last_on_time_ = 0;
  uint32_t last_off_time_ = 0;
  uint32_t pt_class_ = 0;
  std::array<uint32_t, 4> wmode_texts_{};
  std::array<int32_t, 4> wmode_values_{};
  std::string title_;
  TNodFolder* fnct_ = nullptr;
  TNodView* view_ = nullptr;
  TNodAlias* zone_alias_ = nullptr;
  TNodPropAttribSet* group_ = nullptr;
  TNod* ptc_ = nullptr;  // planned-command companion
};

ORVO_NOD_CLASS(TNodRess);

// The information child (24) of every resource: its own value is true; URLInfo, Note, Descriptor and the
// synoptic alias Syn. Its page comes with the resource pages.
class TNodRessInfo : public TNodPropBoolean {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetStatusTexts(std::string& text1, std::string& text2) override;
  // Its own page (resources/resource_pages.cpp), with the owner's rights.
  void WritePage() override;
  int8_t GetReadLevel() const override { return 1; }
};

ORVO_NOD_CLASS(TNodRessInfo);

enum : int32_t { kRessInfoURLInfo = 1, kRessInfoNote = 2, kRessInfoDescriptor = 3, kRessInfoSyn = 4 };

// The nearest resource at or above the node; nullptr when none.
TNodRess* NearestResourceOf(TNod* node);
