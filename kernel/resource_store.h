// The read-only resource store built into the program: the multilingual text table (read through
// "kernel/texts.h"), the blob of embedded files and the picture library directory.
//
// Text ids and file ids are the numbers other code quotes; the store keeps indexes from those ids to the
// entries of its own layout. Files that nobody quotes by number get ids from 10,000,000 up and are found
// by their served path (FindEmbeddedFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TBuffer;

struct TTextIndexEntry {
  uint32_t Id;
  uint32_t Offset;  // of the entry's first length byte in the text table, from 0
};

struct TFileIndexEntry {
  uint32_t Id;
  uint32_t Offset;  // of the file record's length word in the files blob, from 0
};

struct TFilePathEntry {
  const char* Path;  // served path, "/..."
  uint32_t Id;
};

struct TLibraryEntry {
  uint32_t FilePos;  // file id in the files blob, 0 for an empty entry
  uint32_t Mask;     // attribute mask (size class, animation, attribute, kind, domains)
};

// Descriptor of a resource store: the tables and their sizes; the indexes are sorted by id (paths by
// byte order).
struct TResourceStore {
  const uint8_t* Texts;
  uint32_t TextsSize;
  const uint8_t* Files;
  uint32_t FilesSize;
  const TLibraryEntry* Library;
  uint32_t LibraryCount;
  const TTextIndexEntry* TextIndex;
  uint32_t TextIndexCount;
  const TFileIndexEntry* FileIndex;
  uint32_t FileIndexCount;
  const TFilePathEntry* FilePaths;
  uint32_t FilePathCount;
};

// The store generated at build time from assets/.
extern const TResourceStore BuiltInResourceStore;

// The store the readers use: the built-in one from the start. Binding nullptr leaves the kernel without
// a store: every reader then answers empty, 0, nil or false.
void BindResourceStore(const TResourceStore* store);
const TResourceStore* BoundResourceStore();

// Offset of the text entry of a text id in the bound text table; -1 for id 0, an unknown id or no store.
int64_t TextEntryOffset(int32_t id);

// Embedded files, addressed by file id (p). Every reader answers empty for p = 0, an unknown id, a file
// of length 0 or a record that would end beyond the blob.
std::unique_ptr<TBuffer> GetEmbeddedFile(int32_t p);  // a copy in a new buffer; nullptr as above
bool AppendEmbeddedFile(int32_t p, TBuffer* buffer);  // false as above or without buffer
uint32_t EmbeddedFileSize(int32_t p);
uint8_t EmbeddedFileByte(int32_t p, uint32_t n);         // 0 also for n at or past the end of the file
std::string_view EmbeddedFileData(int32_t p);            // the file's bytes inside the store
int32_t FindEmbeddedFile(std::string_view served_path);  // 0 when no file is served at that path
// Width and height of a GIF, BMP, PNG or JPEG picture; false (and 0, 0) for anything else.
bool GetImageSize(int32_t p, int32_t& width, int32_t& height);
// The same on bytes in memory; never reads outside them.
bool ImageSizeOfBytes(std::string_view file, int32_t& width, int32_t& height);

// Picture library directory, entries 1..574.
struct TPictureFilter {
  uint8_t Size = 0;       // 0 any, 1..4 size class 0..3
  uint8_t Animation = 0;  // 0 any, 1 not animated, 2 animated
  uint8_t Attribute = 0;  // 0 any, 1..3 the 3-bit attribute equal to 0..2
  uint16_t Kind = 0;      // 0 any, else bits 8-15 of the mask
  uint16_t Domains = 0;   // 0 any, else at least one of these domain bits
};

uint32_t GetLibraryFilePos(int32_t index);  // 0 outside 1..count
void GetLibraryEntry(int32_t index, uint32_t& position, uint32_t& mask);
std::string LibraryPictureUrl(int32_t index);  // "/ZIL" and the index as 4 digits
bool LibraryFilterMatch(uint32_t mask, const TPictureFilter& filter);
