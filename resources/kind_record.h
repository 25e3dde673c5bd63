// The kind record: describes a block or resource class to the drawings and to the creation catalogue. It is
// a 32-byte record on the wire (pictures, icon, grid size, name text, class id, category text).
#pragma once

#include <cstdint>

struct TKindRecord {
  uint32_t Picture = 0;        // picture of the drawing
  uint32_t FramePicture1 = 0;  // frame picture of blocks
  uint32_t FramePicture2 = 0;  // body picture of blocks
  uint32_t Icon = 0;           // class icon
  uint16_t GridWidth = 0;
  uint16_t GridHeight = 0;
  uint32_t NameText = 0;      // class name text
  uint32_t ClassId = 0;       // class id
  uint32_t CategoryText = 0;  // catalogue category text; 0 = none
};
