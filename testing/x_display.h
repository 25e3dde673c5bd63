// Desktop windows under test: a virtual X server of its own, tools run on its display, and the XWD
// screenshots they take (a big-endian header, the colour map, then the pixels in the image's byte order).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// An X server (Xvfb) on a display number it picks itself, for the life of the object.
class TVirtualDisplay {
 public:
  // Starts the server at `xvfb` with one screen of the given geometry ("800x600x24") and waits until it is
  // ready (20 seconds at the most).
  TVirtualDisplay(const std::string& xvfb, const std::string& screen);
  ~TVirtualDisplay();
  TVirtualDisplay(const TVirtualDisplay&) = delete;
  TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

  // True when the server process was started.
  bool Started() const { return pid_ > 0; }
  // The display (":<number>"); empty when the server did not start or did not get ready.
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a tool on the display to its end (20 seconds at the most): its exit status, -1 when it did not run.
int RunOnDisplay(const std::vector<std::string>& args, const std::string& display);

struct TXwdImage {
  uint32_t Width = 0, Height = 0, BitsPerPixel = 0, BytesPerLine = 0, ByteOrder = 0;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue
  std::string Pixels;

  // Reads an image of 32 bits per pixel; false for anything else or a short file.
  bool Parse(const std::string& s);
  // 0xRRGGBB at a pixel.
  uint32_t Rgb(uint32_t x, uint32_t y) const;
  // Red, green and blue at a pixel.
  void Rgb(uint32_t x, uint32_t y, uint32_t& r, uint32_t& g, uint32_t& b) const;
};
