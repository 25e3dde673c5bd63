// Request helpers beside the page buffer's own: a node parameter that tells a missing parameter from one
// naming no node, element ids tied to an object, and the decoding of one posted field.
#pragma once

#include <cstdint>
#include <string>

class TBuffer;
class THTMLBuffer;
class TNod;
struct TNodClass;

// As THTMLBuffer::GetParamNode; answers whether the parameter was present (and not empty), the node (or
// nil when it names no node of the class) in `node`.
bool GetParamNodeEx(const THTMLBuffer& page, std::string_view name, const TNodClass& cls, TNod*& node);
// "wID" and a number unique to the object while it lives.
std::string ElementIdOf(const void* object);
// Takes the first posted field off the front of the buffer: bytes below 32 skipped, "%HH" one byte, "+" a
// blank, the first "=" between name (at most 255 characters) and value, "&" the end. False when the
// buffer is empty.
bool DecodePostedField(TBuffer& body, std::string& name, std::string& value);
