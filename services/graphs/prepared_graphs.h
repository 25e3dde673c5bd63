// Prepared graphs: saved trend graphs below the graph folder ("PREP" + a number), each with its display
// settings and an ordered list of tracks (its children): a history drawn in steps or as a line (TRKT), a
// horizontal threshold line (TRKS) or a grid (TRKG). Users edit them in the web pages; the graph page
// (code 7) and the synoptic actor of prepared graphs draw them through DrawPreparedGraph.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/grid.h"
#include "nodes/variables.h"

class TNodGrphTrack;
struct TActorCall;

// Child ids of a prepared graph.
enum : int32_t {
  kPrepLibelle = 1,
  kPrepBckColor = 2,
  kPrepStartTime = 3,
  kPrepEchelle = 4,
  kPrepFontSize = 5,
  kPrepRefresh = 6,
  kPrepKind = 7,
};
// Child ids of every track; 6 and up by kind.
enum : int32_t {
  kTrackUnit = 1,
  kTrackThickness = 2,
  kTrackColor = 3,
  kTrackMaximum = 4,
  kTrackMinimum = 5,
  kTrackValue = 6,  // threshold and grid
  kTrackTracePath = 6,
  kTrackOffset = 7,
  kTrackRenderKind = 8,
};

// Page codes of a prepared graph: 0/1 editing (1: a track selected), 2..5 act on the track named by ITEM
// (up, down, delete, duplicate), 7 the graph page.
enum : int32_t {
  kPrepPageEdit = 0,
  kPrepPageTrack = 1,
  kPrepPageUp = 2,
  kPrepPageDown = 3,
  kPrepPageDelete = 4,
  kPrepPageDuplicate = 5,
  kPrepPageGraph = 7,
};
// Posted actions of the prepared graph's page: add a track of a kind, back to the folder's editing list.
enum : int {
  kPrepActionAddTrace = 1,
  kPrepActionAddThreshold = 2,
  kPrepActionAddGrid = 3,
  kPrepActionBack = 19,
};

constexpr size_t kPrepLibelleMax = 63;
constexpr size_t kPrepColorMax = 15;
constexpr int32_t kPrepGraphWidth = 1000;
constexpr int32_t kPrepGraphHeight = 650;
constexpr int16_t kPrepWindowWidth = 1040;
constexpr int16_t kPrepWindowHeight = 768;

class TNodGrphPrep : public TNodVarSmall {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The label, else the node's name.
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  void WritePage() override;

  const std::string& Libelle() const { return libelle_; }
  const std::string& BckColor() const { return bck_color_; }
  int32_t Echelle() const { return echelle_; }
  int8_t FontSize() const { return font_size_; }
  int8_t Refresh() const { return refresh_; }
  void SetLibelle(std::string_view label);

  // A new track of the class under the next free name of its kind, started and saved.
  TNodGrphTrack* AddTrack(const TNodClass& cls);
  // A copy of the track under the next free name of its kind, labelled as the original followed by "+",
  // placed right after it.
  TNodGrphTrack* DuplicateTrack(TNodGrphTrack& track);

 private:
  void WriteEditPage(THTMLBuffer& page, TNodGrphTrack* selected);
  void WriteGraphPage(THTMLBuffer& page);

  std::string libelle_;
  std::string bck_color_ = "#FFFFFF";
  int32_t start_time_ = 0;
  int32_t echelle_ = 3;
  int8_t font_size_ = 10;
  int8_t refresh_ = 0;
};

// A track: its text value is its label.
class TNodGrphTrack : public TNodVarString {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  // The label, else the node's name.
  std::string GetLabel() const override;
  TNod* GetLinkedNode() const override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // Code 1 selects the track on its prepared graph's page; otherwise its property rows.
  void WritePage() override;

  // The base of the names of the kind: "TRKT", "TRKS" or "TRKG".
  virtual const char* NameBase() const = 0;
  // The kind of its track record (1 threshold, 2 grid, 3 steps, 4 line).
  virtual uint8_t TrackKind() const = 0;
  // Its own rows of the track page, after the common ones.
  virtual void WriteOwnRows(THTMLBuffer& page);

  const std::string& Unit() const { return unit_; }
  int32_t Thickness() const { return thickness_; }
  const std::string& Color() const { return color_; }
  double Maximum() const { return maximum_; }
  double Minimum() const { return minimum_; }

 protected:
  std::string unit_;
  int32_t thickness_ = 1;
  std::string color_ = "#000000";
  double maximum_ = 100;
  double minimum_ = -100;
};

// The threshold line and the grid: their value (the threshold, or the step of the horizontal lines).
class TNodGrphTrackValued : public TNodGrphTrack {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  double Value() const { return value_; }

 protected:
  double value_ = 0;
};

class TNodGrphTrackSeuil : public TNodGrphTrackValued {
 public:
  const TNodClass& Class() const override;
  const char* NameBase() const override { return "TRKS"; }
  uint8_t TrackKind() const override;
  void WriteOwnRows(THTMLBuffer& page) override;
};

class TNodGrphTrackGrid : public TNodGrphTrackValued {
 public:
  const TNodClass& Class() const override;
  const char* NameBase() const override { return "TRKG"; }
  uint8_t TrackKind() const override;
  void WriteOwnRows(THTMLBuffer& page) override;
};

// A history: the trace block (an alias), a time lag and the drawing (3 steps, 4 line; 0 until set).
class TNodGrphTrackTrace : public TNodGrphTrack {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  std::string GetChildName(int32_t id) const override;
  bool GetChildValue(int32_t id, TZODValue& value) override;
  bool SetChildValue(int32_t id, const TZODValue& value) override;
  // A new path names the block's title as the label (while it has none) and its drawing.
  void NodeChanged(TNod* node) override;
  const char* NameBase() const override { return "TRKT"; }
  uint8_t TrackKind() const override;
  void WriteOwnRows(THTMLBuffer& page) override;

  // The node the path leads to through its aliases (nullptr for none).
  TNod* TraceNode() const;
  int32_t Offset() const { return offset_; }
  int8_t RenderKind() const { return render_kind_; }

 private:
  // RenderKind from the block the path leads to: 3 digital, 4 analog; false when it leads to none.
  bool TakeKindFromBlock();

  int32_t offset_ = 0;
  int8_t render_kind_ = 0;
};

// The track list of a prepared graph's editing page.
class THTMLGridGrphTrack : public THTMLGrid {
 public:
  THTMLGridGrphTrack(TNodGrphPrep* prep, bool editor);
  void FillItems() override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;
  // The button bar adding a history, a threshold or a grid.
  void WriteTrailer() override;

 private:
  bool editor_;
};

ORVO_NOD_CLASS(TNodGrphPrep);
ORVO_NOD_CLASS(TNodGrphTrack);
ORVO_NOD_CLASS(TNodGrphTrackValued);
ORVO_NOD_CLASS(TNodGrphTrackTrace);
ORVO_NOD_CLASS(TNodGrphTrackSeuil);
ORVO_NOD_CLASS(TNodGrphTrackGrid);

// Draws the prepared graph with the graph control into the current page: node is the node whose page (or
// synoptic view) holds it, call the synoptic actor drawing it (or none); nothing without a prepared graph.
void DrawPreparedGraph(TNod* node, TActorCall* call, TNodGrphPrep* prep, int32_t width, int32_t height,
                       bool legend, bool footer);
