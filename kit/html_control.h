// THTMLControl: base of every composite page element written by an object (grids, trees, graphs and the
// controls derived from them). A control made while a page buffer is current joins that page's control list
// and gets an element id unique within the page; the page end frees it with the other controls of the page.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/object_queue.h"

class THTMLBuffer;
class TNod;
struct TActorCall;

class THTMLControl : public TObjQueue {
 public:
  THTMLControl(TNod* node, TActorCall* call);
  ~THTMLControl() override;
  THTMLControl(const THTMLControl&) = delete;
  THTMLControl& operator=(const THTMLControl&) = delete;

  // Writes the control into the page; empty in the base.
  virtual void Render() {}

  THTMLBuffer* PageBuffer() const { return buffer_; }
  TNod* Node() const { return node_; }
  TActorCall* ActorCall() const { return call_; }
  const std::string& ElementId() const { return element_id_; }

 private:
  friend class THTMLBuffer;
  THTMLBuffer* buffer_ = nullptr;
  TNod* node_;
  TActorCall* call_;
  std::string element_id_;
};

// A 32-bit identity of a live object (its address folded), used in element ids.
uint32_t ObjectIdentity(const void* object);
