// Large trees for the benchmarks: folders of variables of every value kind, each variable holding a value of
// its kind (texts that differ, 40-byte blobs, numbers), so that a save and a load meet every record shape.
#pragma once

class TNod;

// The variables of one folder: "Value0" .. "Value19".
constexpr int kValueFolderWidth = 20;

// Adds under parent the folders "Folder0" .. "Folder<folders - 1>", each of kValueFolderWidth variables.
void AddValueFolders(TNod* parent, int folders);
