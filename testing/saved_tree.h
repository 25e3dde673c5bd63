// Adds to the configuration a stopped program left in its data folder: `place` edits the tree loaded as the
// program builds it (TTree), then the tree goes back sealed into the folder's flash image, for the next start
// to load. A fatal failure inside `place` leaves the image as it was.
//
//   ASSERT_TRUE(program.StartAndClose(kPassword));
//   PlaceInSavedTree(program.DataDir(), [](TTree& tree) {
//     ASSERT_NE(TNod::Create(ClassTNodFolder, "Plant", tree.Process()), nullptr);
//   });
//   if (HasFatalFailure()) return;
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testing/flash_image.h"

inline void PlaceInSavedTree(const std::filesystem::path& data, const std::function<void(TTree&)>& place) {
  const std::filesystem::path image_file = data / "param" / "orvo-Data-PC.Flash";
  TImage image(image_file);
  TTree tree(image.File("Structure.ZQ7"));
  ASSERT_TRUE(tree.Loaded());
  place(tree);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string config = tree.Sealed();
  ASSERT_FALSE(config.empty());
  ASSERT_TRUE(image.Write("Structure.ZQ7", config));
  image.SaveTo(image_file);
}

// Writes a file of the flash disk (a catalogue or description the program reads) into a stopped program's
// data folder.
inline void PlaceFileInSavedImage(const std::filesystem::path& data, const std::string& name,
                                  const std::string& content) {
  const std::filesystem::path image_file = data / "param" / "orvo-Data-PC.Flash";
  TImage image(image_file);
  ASSERT_TRUE(image.Write(name, content));
  image.SaveTo(image_file);
}
