// Embedded files, picture sizes and the picture library directory of the resource store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/buffer.h"
#include "kernel/fault.h"
#include "kernel/resource_store.h"

namespace {

using namespace std::string_literals;

std::string Le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}
std::string Be16(int v) {
  return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}
std::string Be32(uint32_t v) {
  return Be16(v >> 16) + Be16(v & 0xFFFF);
}

std::string Gif(int w, int h) {
  return "GIF89a" + Le16(w) + Le16(h) + std::string(20, '\0');
}
std::string Png(uint32_t w, uint32_t h) {
  return "\x89PNG\r\n\x1A\n"s + Be32(13) + "IHDR" + Be32(w) + Be32(h) + "\x08\x06\x00\x00\x00"s + Be32(0);
}
std::string Bmp(uint32_t w, uint32_t h) {
  return "BM" + Le32(70) + Le32(0) + Le32(54) + Le32(40) + Le32(w) + Le32(h) + std::string(30, '\0');
}
// A JPEG with an APP0 segment, a (stub) table segment and a start-of-frame marker carrying the size.
std::string Jpeg(int w, int h, uint8_t sof = 0xC0) {
  std::string app0 =
      "\xFF\xD8\xFF\xE0"s + Be16(16) + "JFIF"s + '\0' + "\x01\x01\x00"s + Be16(1) + Be16(1) + "\0\0"s;
  std::string frame = "\xFF"s + static_cast<char>(sof) + Be16(17) + "\x08"s + Be16(h) + Be16(w) + "\x03"s;
  std::string tables = "\xFF\xDB"s + Be16(4) + "\0\0"s;
  return app0 + tables + frame + std::string(20, '\0') + "\xFF\xD9"s;
}

// Runs the reader over an exact-size heap copy, so a read past the end is seen by the sanitizer build.
bool SizeOf(const std::string& file, int32_t& w, int32_t& h) {
  std::vector<char> copy(file.begin(), file.end());
  return ImageSizeOfBytes(std::string_view(copy.data(), copy.size()), w, h);
}

TEST(ImageSize, KnownFormats) {
  struct Case {
    const char* Name;
    std::string File;
    bool Ok;
    int32_t W, H;
  };
  const Case cases[] = {
      {"gif 16x16", Gif(16, 16), true, 16, 16},
      {"gif 101x121", Gif(101, 121), true, 101, 121},
      {"png", Png(640, 480), true, 640, 480},
      {"bmp", Bmp(32, 20), true, 32, 20},
      {"jpeg", Jpeg(200, 150), true, 200, 150},
      {"jpeg progressive", Jpeg(320, 240, 0xC2), true, 320, 240},
      {"jpeg without frame", Jpeg(10, 10, 0xC4), false, 0, 0},
      {"text", "just some text, long enough to be looked at", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t w = -1, h = -1;
    EXPECT_EQ(SizeOf(c.File, w, h), c.Ok) << c.Name;
    EXPECT_EQ(w, c.W) << c.Name;
    EXPECT_EQ(h, c.H) << c.Name;
  }
}

TEST(ImageSize, TruncatedFilesAnswerFalseAndStayInside) {
  // Every prefix of every format: the reader answers false for too-short files and never reads past the
  // end (the exact-size copies make that visible to the sanitizers).
  const std::string files[] = {Gif(16, 16), Png(1, 2), Bmp(3, 4), Jpeg(5, 6)};
  for (const auto& file : files) {
    for (size_t n = 0; n <= file.size(); ++n) {
      int32_t w, h;
      const bool ok = SizeOf(file.substr(0, n), w, h);
      if (!ok) {
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
      }
    }
  }
  int32_t w, h;
  EXPECT_FALSE(SizeOf(Gif(16, 16).substr(0, 9), w, h));
  EXPECT_TRUE(SizeOf(Gif(16, 16).substr(0, 10), w, h));
  EXPECT_FALSE(SizeOf(Png(1, 2).substr(0, 25), w, h));
  EXPECT_FALSE(SizeOf(Bmp(3, 4).substr(0, 25), w, h));
  EXPECT_FALSE(SizeOf(Jpeg(5, 6).substr(0, 32), w, h));
}

// A store with hand-made file records.
class FileStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Add(5, "hello");
    Add(9, Gif(16, 16));
    Add(12, "");  // a file of length 0
    // A record whose length runs past the blob.
    index_.push_back({20, static_cast<uint32_t>(blob_.size())});
    blob_ += Le32(1000) + "short";
    library_.push_back({9, 0x00050201});
    library_.push_back({0, 0});
    store_ = {nullptr,
              0,
              reinterpret_cast<const uint8_t*>(blob_.data()),
              static_cast<uint32_t>(blob_.size()),
              library_.data(),
              static_cast<uint32_t>(library_.size()),
              nullptr,
              0,
              index_.data(),
              static_cast<uint32_t>(index_.size()),
              paths_,
              1};
    BindResourceStore(&store_);
  }
  void TearDown() override { BindResourceStore(&BuiltInResourceStore); }

  void Add(uint32_t id, const std::string& content) {
    index_.push_back({id, static_cast<uint32_t>(blob_.size())});
    blob_ += Le32(static_cast<uint32_t>(content.size())) + content;
  }

  std::string blob_;
  std::vector<TFileIndexEntry> index_;
  std::vector<TLibraryEntry> library_;
  TFilePathEntry paths_[1] = {{"/hello.txt", 5}};
  TResourceStore store_{};
};

TEST_F(FileStoreFixture, Readers) {
  EXPECT_EQ(EmbeddedFileSize(5), 5u);
  EXPECT_EQ(EmbeddedFileByte(5, 1), 'e');
  EXPECT_EQ(EmbeddedFileByte(5, 5), 0);
  auto copy = GetEmbeddedFile(5);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->View(), "hello");
  TBuffer buffer;
  buffer.AppendStr(">");
  EXPECT_TRUE(AppendEmbeddedFile(5, &buffer));
  EXPECT_TRUE(buffer.AppendEmbedded(5));
  EXPECT_EQ(buffer.View(), ">hellohello");
  EXPECT_FALSE(AppendEmbeddedFile(5, nullptr));
  EXPECT_THROW(buffer.AppendEmbedded(-1), EKernelFault);
  EXPECT_EQ(FindEmbeddedFile("/hello.txt"), 5);
  EXPECT_EQ(FindEmbeddedFile("/HELLO.txt"), 0);

  // Nothing for position 0, unknown ids, an empty file or a record that runs past the blob.
  for (const int32_t p : {0, -3, 6, 12, 20, 99999}) {
    EXPECT_EQ(GetEmbeddedFile(p), nullptr) << p;
    EXPECT_FALSE(buffer.AppendEmbedded(p < 0 ? 0 : p)) << p;
    EXPECT_EQ(EmbeddedFileSize(p), 0u) << p;
    EXPECT_EQ(EmbeddedFileByte(p, 0), 0) << p;
    int32_t w = 1, h = 1;
    EXPECT_FALSE(GetImageSize(p, w, h)) << p;
    EXPECT_EQ(w, 0);
  }
  int32_t w, h;
  EXPECT_TRUE(GetImageSize(9, w, h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
}

TEST_F(FileStoreFixture, LibraryDirectory) {
  uint32_t position, mask;
  GetLibraryEntry(1, position, mask);
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(mask, 0x00050201u);
  EXPECT_EQ(GetLibraryFilePos(1), 9u);
  EXPECT_EQ(GetLibraryFilePos(2), 0u);  // empty entry
  for (const int32_t index : {0, 3, -1}) {
    GetLibraryEntry(index, position, mask);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(mask, 0u);
  }
}

TEST(PictureLibrary, UrlsAndFilter) {
  EXPECT_EQ(LibraryPictureUrl(40), "/ZIL0040");
  EXPECT_EQ(LibraryPictureUrl(574), "/ZIL0574");
  EXPECT_EQ(LibraryPictureUrl(12345), "/ZIL12345");
  EXPECT_EQ(BuiltInResourceStore.LibraryCount, 574u);

  // Mask: size class 2 (medium), animated, attribute 1, kind 7, domains 0x0005.
  const uint32_t mask = 2 | 0x4 | (1 << 3) | (7 << 8) | (0x0005u << 16);
  struct Case {
    TPictureFilter Filter;
    bool Match;
  };
  const Case cases[] = {
      {{}, true},
      {{3, 0, 0, 0, 0}, true},  // size selector 3 = size class 2
      {{2, 0, 0, 0, 0}, false},
      {{0, 2, 0, 0, 0}, true},
      {{0, 1, 0, 0, 0}, false},
      {{0, 0, 2, 0, 0}, true},  // attribute selector 2 = attribute 1
      {{0, 0, 1, 0, 0}, false},
      {{0, 0, 0, 7, 0}, true},
      {{0, 0, 0, 8, 0}, false},
      {{0, 0, 0, 0, 0x0004}, true},
      {{0, 0, 0, 0, 0x0002}, false},
      {{3, 2, 2, 7, 0x0001}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryFilterMatch(mask, c.Filter), c.Match)
        << int(c.Filter.Size) << " " << int(c.Filter.Animation) << " " << int(c.Filter.Attribute) << " "
        << c.Filter.Kind << " " << c.Filter.Domains;
  }
  EXPECT_TRUE(LibraryFilterMatch(0, TPictureFilter{1, 1, 1, 0, 0}));
}

}  // namespace

namespace {

// The store built from assets/: quoted picture ids and the picture library.
TEST(BuiltStore, PicturesAndLibrary) {
  struct Case {
    int32_t Id;
    int32_t W, H;
  };
  const Case cases[] = {{4201, 16, 16}, {5844, 1, 1}, {11574, 10, 10}, {11650, 10, 10}, {3745796, 101, 121}};
  for (const auto& c : cases) {
    int32_t w, h;
    EXPECT_TRUE(GetImageSize(c.Id, w, h)) << c.Id;
    EXPECT_EQ(w, c.W) << c.Id;
    EXPECT_EQ(h, c.H) << c.Id;
    EXPECT_EQ(EmbeddedFileByte(c.Id, 0), 'G');
  }
  EXPECT_EQ(FindEmbeddedFile("/pictures/node_16.gif"), 4201);

  int drawn = 0;
  for (int32_t index = 1; index <= 574; ++index) {
    uint32_t position, mask;
    GetLibraryEntry(index, position, mask);
    if (position == 0) {
      EXPECT_EQ(mask, 0u) << index;
      continue;
    }
    ++drawn;
    int32_t w, h;
    ASSERT_TRUE(GetImageSize(static_cast<int32_t>(position), w, h)) << index;
    // The size class of the mask fits the picture: small icons up to 36 pixels, medium up to 101.
    const uint32_t size_class = mask & 3;
    EXPECT_TRUE(size_class == 1 ? w <= 36 : (size_class == 2 ? w > 36 && w <= 101 : w > 101)) << index;
  }
  EXPECT_GE(drawn, 1);
  EXPECT_EQ(GetLibraryFilePos(575), 0u);
}

}  // namespace
