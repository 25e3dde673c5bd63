// Builds the program's resource store at build time: the multilingual text table with its index from text
// id to entry, the files blob with its index from file id to record and from served path to file id, and
// the picture library directory.
//
//   store_generator OUTDIR DEPFILE --texts LIST... --manifests MANIFEST... --library LIBRARY
//
// Inputs
//   Text lists: one text a line, "id TAB fr TAB en TAB de TAB it TAB es TAB ca" in UTF-8 (converted to
//   Windows-1252 here); missing trailing columns are empty; lines starting with '#' and empty lines are
//   skipped. The same id may appear more than once only with the same texts.
//   Manifests: one embedded file a line, "served path TAB source file [TAB file ids]"; the source file is
//   relative to the manifest's folder; file ids are the positions other code quotes for the file (comma
//   separated, below 10,000,000). Files without a quoted id get ids from 10,000,000 up.
//   Library: one picture library entry a line, "index TAB mask TAB source file" (index 1..574, mask decimal
//   or 0x hexadecimal, source relative to the library file's folder). Entries not listed stay empty.
//
// Outputs (in OUTDIR): resource_store_texts.bin, resource_store_files.bin and resource_store_data.cpp. A
// file is rewritten only when its content changes. DEPFILE lists every input read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLanguageCount = 6;  // fr, en, de, it, es, ca: the present language slots in order
constexpr uint32_t kFirstAutoFileId = 10000000;
constexpr int kLibraryEntries = 574;

struct Failure {
  std::string Message;
};

[[noreturn]] void Fail(const std::string& message) {
  throw Failure{message};
}

// Unicode code points of the Windows-1252 bytes 0x80..0x9F (0 = unassigned).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int Cp1252FromCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Converts strict UTF-8 to Windows-1252; fails on malformed input or a character the code page lacks.
std::string Utf8ToCp1252(const std::string& text, const std::string& where) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      Fail(where + ": the text is not valid UTF-8");
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) Fail(where + ": the text is not valid UTF-8 (cut sequence)");
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) Fail(where + ": the text is not valid UTF-8");
      cp = (cp << 6) | (c & 0x3F);
    }
    const int byte = Cp1252FromCodePoint(cp);
    if (byte < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", cp);
      Fail(where + ": the character " + hex + " has no Windows-1252 byte");
    }
    out.push_back(static_cast<char>(byte));
    i += extra + 1;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Reads the lines of a text file; drops a trailing CR of each line.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool ParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  int base = 10;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

struct TextEntry {
  std::array<std::string, kLanguageCount> Texts;
  std::string Where;
};

void ReadTexts(const fs::path& path, std::map<uint32_t, TextEntry>& entries, std::set<std::string>& inputs) {
  inputs.insert(fs::absolute(path).string());
  const auto lines = ReadLines(path);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = path.string() + ":" + std::to_string(n + 1);
    if (line.empty() || line[0] == '#') continue;
    const auto fields = SplitTabs(line);
    uint64_t id;
    if (!ParseNumber(fields[0], id) || id == 0 || id > 0x7FFFFFFF) {
      Fail(where + ": the line does not start with a text id (1 or more) and a tab");
    }
    if (fields.size() > 1 + kLanguageCount) Fail(where + ": more than six languages on the line");
    TextEntry entry;
    entry.Where = where;
    for (size_t k = 1; k < fields.size(); ++k) {
      entry.Texts[k - 1] = Utf8ToCp1252(fields[k], where);
      if (entry.Texts[k - 1].size() > 254) Fail(where + ": a text is longer than 254 bytes");
    }
    const auto found = entries.find(static_cast<uint32_t>(id));
    if (found != entries.end()) {
      if (found->second.Texts != entry.Texts) {
        Fail(where + ": text id " + std::to_string(id) + " is already defined with other texts at " +
             found->second.Where);
      }
      continue;
    }
    entries.emplace(static_cast<uint32_t>(id), entry);
  }
}

void AppendLe32(std::string& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

struct EmbeddedFile {
  std::vector<uint32_t> Ids;  // quoted ids, or one automatic id
  std::string ServedPath;     // empty for library pictures
  uint32_t Offset = 0;        // of the length word in the blob, from 0
};

struct StoreFiles {
  std::string Blob;
  std::vector<EmbeddedFile> Files;
  std::map<uint32_t, std::string> IdOwner;   // file id -> where it was given
  std::map<std::string, std::string> Paths;  // served path -> where it was given
  uint32_t NextAutoId = kFirstAutoFileId;
};

uint32_t AddFile(StoreFiles& store, const fs::path& source, const std::string& where,
                 std::set<std::string>& inputs) {
  if (!fs::is_regular_file(source)) {
    Fail(where + ": the file " + source.string() +
         " is missing (web assets come with 'make deps', which runs npm ci in assets/web)");
  }
  inputs.insert(fs::absolute(source).string());
  const std::string content = ReadFile(source);
  if (content.empty()) Fail(where + ": the file " + source.string() + " is empty");
  if (store.Blob.size() + 4 + content.size() > 0x7FFFFFF0u)
    Fail(where + ": the files blob grows beyond 2 GiB");
  const auto offset = static_cast<uint32_t>(store.Blob.size());
  AppendLe32(store.Blob, static_cast<uint32_t>(content.size()));
  store.Blob += content;
  return offset;
}

void ClaimId(StoreFiles& store, uint32_t id, const std::string& where) {
  const auto found = store.IdOwner.find(id);
  if (found != store.IdOwner.end()) {
    Fail(where + ": file id " + std::to_string(id) + " is already given at " + found->second);
  }
  store.IdOwner.emplace(id, where);
}

void ReadManifest(const fs::path& manifest, StoreFiles& store, std::set<std::string>& inputs) {
  inputs.insert(fs::absolute(manifest).string());
  const fs::path folder = manifest.parent_path();
  const auto lines = ReadLines(manifest);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = manifest.string() + ":" + std::to_string(n + 1);
    if (line.empty() || line[0] == '#') continue;
    const auto fields = SplitTabs(line);
    if (fields.size() < 2 || fields.size() > 3) Fail(where + ": expected 'served path TAB source [TAB ids]'");
    const std::string& path = fields[0];
    if (path.size() < 2 || path[0] != '/' || path.find("..") != std::string::npos ||
        path.find_first_of(" \t\\?#") != std::string::npos) {
      Fail(where + ": the served path must start with '/' and hold no blank, '\\', '?', '#' or '..'");
    }
    if (const auto found = store.Paths.find(path); found != store.Paths.end()) {
      Fail(where + ": the served path " + path + " is already given at " + found->second);
    }
    store.Paths.emplace(path, where);
    EmbeddedFile file;
    file.ServedPath = path;
    if (fields.size() == 3 && !fields[2].empty()) {
      std::istringstream ids(fields[2]);
      std::string item;
      while (std::getline(ids, item, ',')) {
        uint64_t id;
        if (!ParseNumber(item, id) || id == 0 || id >= kFirstAutoFileId) {
          Fail(where + ": file ids are numbers from 1 to " + std::to_string(kFirstAutoFileId - 1));
        }
        ClaimId(store, static_cast<uint32_t>(id), where);
        file.Ids.push_back(static_cast<uint32_t>(id));
      }
    }
    if (file.Ids.empty()) file.Ids.push_back(store.NextAutoId++);
    file.Offset = AddFile(store, folder / fields[1], where, inputs);
    store.Files.push_back(file);
  }
}

struct LibraryEntry {
  uint32_t FileId = 0;
  uint32_t Mask = 0;
};

std::vector<LibraryEntry> ReadLibrary(const fs::path& library, StoreFiles& store,
                                      std::set<std::string>& inputs) {
  std::vector<LibraryEntry> entries(kLibraryEntries);
  if (library.empty()) return entries;
  inputs.insert(fs::absolute(library).string());
  const fs::path folder = library.parent_path();
  const auto lines = ReadLines(library);
  std::vector<std::string> seen(kLibraryEntries);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = library.string() + ":" + std::to_string(n + 1);
    if (line.empty() || line[0] == '#') continue;
    const auto fields = SplitTabs(line);
    uint64_t index, mask;
    if (fields.size() != 3 || !ParseNumber(fields[0], index) || !ParseNumber(fields[1], mask)) {
      Fail(where + ": expected 'index TAB mask TAB source'");
    }
    if (index < 1 || index > kLibraryEntries) Fail(where + ": library index outside 1..574");
    if (!seen[index - 1].empty()) Fail(where + ": library index already given at " + seen[index - 1]);
    seen[index - 1] = where;
    EmbeddedFile file;
    file.Ids.push_back(store.NextAutoId++);
    file.Offset = AddFile(store, folder / fields[2], where, inputs);
    store.Files.push_back(file);
    entries[index - 1] = {file.Ids[0], static_cast<uint32_t>(mask)};
  }
  return entries;
}

// 64-bit FNV-1a: written into the generated source so that a changed blob changes the source (the
// compiler cache does not see files pulled in by the assembler).
uint64_t Fnv1a(const std::string& data, uint64_t hash = 0xCBF29CE484222325ull) {
  for (const char c : data) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

void WriteIfChanged(const fs::path& path, const std::string& content) {
  std::error_code error;
  if (fs::exists(path, error)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == content) return;
  }
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot write " + temp.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) Fail("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

std::string CString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string DepfileEscape(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

int Run(int argc, char** argv) {
  if (argc < 3) Fail("usage: store_generator OUTDIR DEPFILE --texts ... --manifests ... --library FILE");
  const fs::path out_dir = argv[1];
  const fs::path depfile = argv[2];
  std::vector<fs::path> text_lists, manifests;
  fs::path library;
  std::string mode;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--texts" || arg == "--manifests" || arg == "--library") {
      mode = arg;
    } else if (mode == "--texts") {
      text_lists.emplace_back(arg);
    } else if (mode == "--manifests") {
      manifests.emplace_back(arg);
    } else if (mode == "--library") {
      library = arg;
    } else {
      Fail("unexpected argument " + arg);
    }
  }
  std::sort(text_lists.begin(), text_lists.end());
  std::sort(manifests.begin(), manifests.end());
  std::set<std::string> inputs;

  // Text table: entry 1 (the language names) first, so that its id is also its position; then every
  // other entry by ascending id.
  std::map<uint32_t, TextEntry> texts;
  for (const auto& list : text_lists) ReadTexts(list, texts, inputs);
  if (!texts.count(1)) Fail("no text list defines text id 1 (the names of the languages)");
  std::string table;
  std::vector<std::pair<uint32_t, uint32_t>> text_index;  // id, offset from 0
  auto emit_entry = [&](uint32_t id, const TextEntry& entry) {
    text_index.emplace_back(id, static_cast<uint32_t>(table.size()));
    int last = 0;
    for (int k = 0; k < kLanguageCount; ++k) {
      if (!entry.Texts[k].empty()) last = k;
    }
    for (int k = 0; k <= last; ++k) {
      table.push_back(static_cast<char>(entry.Texts[k].size()));
      table += entry.Texts[k];
    }
    if (last < kLanguageCount - 1) table.push_back(static_cast<char>(255));
  };
  emit_entry(1, texts.at(1));
  for (const auto& [id, entry] : texts) {
    if (id != 1) emit_entry(id, entry);
  }
  std::sort(text_index.begin(), text_index.end());

  StoreFiles store;
  for (const auto& manifest : manifests) ReadManifest(manifest, store, inputs);
  const auto directory = ReadLibrary(library, store, inputs);
  std::vector<std::pair<uint32_t, uint32_t>> file_index;
  std::vector<std::pair<std::string, uint32_t>> path_index;
  for (const auto& file : store.Files) {
    for (const uint32_t id : file.Ids) file_index.emplace_back(id, file.Offset);
    if (!file.ServedPath.empty()) path_index.emplace_back(file.ServedPath, file.Ids[0]);
  }
  std::sort(file_index.begin(), file_index.end());
  std::sort(path_index.begin(), path_index.end());

  fs::create_directories(out_dir);
  const fs::path texts_bin = fs::absolute(out_dir / "resource_store_texts.bin");
  const fs::path files_bin = fs::absolute(out_dir / "resource_store_files.bin");
  const fs::path source = fs::absolute(out_dir / "resource_store_data.cpp");
  WriteIfChanged(texts_bin, table);
  WriteIfChanged(files_bin, store.Blob);

  std::ostringstream cpp;
  char line[160];
  cpp << "// Generated by tools/store_generator from the text lists, the file manifests and the picture\n"
         "// library. Do not edit.\n"
         "#include <cstdint>\n\n#include \"kernel/resource_store.h\"\n\n";
  std::snprintf(line, sizeof line, "// Content hash: %016llx\n\n",
                static_cast<unsigned long long>(Fnv1a(store.Blob, Fnv1a(table))));
  cpp << line;
  auto incbin = [&](const char* symbol, const fs::path& file) {
    cpp << "asm(\".section .rodata\\n.balign 16\\n.local " << symbol << "\\n" << symbol << ":\\n.incbin ";
    // The file name is written as an assembler string inside a C++ string.
    std::string name = "\\\"";
    for (const char c : file.string()) {
      if (c == '"' || c == '\\') name += "\\\\\\";
      name.push_back(c);
    }
    name += "\\\"";
    cpp << name << "\\n.byte 0\\n.previous\\n\");\n";
  };
  cpp << "extern \"C\" {\n";
  incbin("orvo_store_texts", texts_bin);
  incbin("orvo_store_files", files_bin);
  cpp << "extern const uint8_t orvo_store_texts[];\nextern const uint8_t orvo_store_files[];\n}\n\n";

  cpp << "namespace {\n\nconst TTextIndexEntry kTextIndex[] = {\n";
  for (const auto& [id, offset] : text_index) cpp << "    {" << id << "u, " << offset << "u},\n";
  cpp << "};\n\nconst TFileIndexEntry kFileIndex[] = {\n";
  if (file_index.empty()) cpp << "    {0u, 0u},\n";
  for (const auto& [id, offset] : file_index) cpp << "    {" << id << "u, " << offset << "u},\n";
  cpp << "};\n\nconst TFilePathEntry kFilePaths[] = {\n";
  if (path_index.empty()) cpp << "    {\"\", 0u},\n";
  for (const auto& [path, id] : path_index) cpp << "    {" << CString(path) << ", " << id << "u},\n";
  cpp << "};\n\nconst TLibraryEntry kLibrary[] = {\n";
  for (const auto& entry : directory) cpp << "    {" << entry.FileId << "u, " << entry.Mask << "u},\n";
  cpp << "};\n\n}  // namespace\n\n";
  cpp << "extern const TResourceStore BuiltInResourceStore = {\n"
      << "    orvo_store_texts,\n    " << table.size() << "u,\n"
      << "    orvo_store_files,\n    " << store.Blob.size() << "u,\n"
      << "    kLibrary,\n    " << directory.size() << "u,\n"
      << "    kTextIndex,\n    " << text_index.size() << "u,\n"
      << "    kFileIndex,\n    " << file_index.size() << "u,\n"
      << "    kFilePaths,\n    " << path_index.size() << "u,\n};\n";
  WriteIfChanged(source, cpp.str());

  std::string deps = DepfileEscape(source.string()) + ":";
  for (const auto& input : inputs) deps += " \\\n  " + DepfileEscape(input);
  WriteIfChanged(depfile, deps + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const Failure& failure) {
    std::cerr << "store_generator: error: " << failure.Message << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "store_generator: error: " << error.what() << "\n";
    return 1;
  }
}
