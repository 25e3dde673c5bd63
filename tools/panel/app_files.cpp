// Writes the two panel application files the resource store carries, and their manifest: a 39-byte
// header (the file name, the build date as 14 digits, the payload length, the application version and a
// spare word) followed by a short payload. They are test files of this system: the panel terminal
// sends one to a panel whose application is older than the file's version.
//
//   panel_app_files OUTDIR   -> OUTDIR/VISUAL2.Q9APP, OUTDIR/VISUAL3.Q9APP, OUTDIR/manifest.txt
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct TAppFile {
  const char* Name;
  uint32_t Version;
};

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string AppFile(const TAppFile& f) {
  std::string payload;
  for (int i = 0; i < 32; ++i) payload += "orvo panel application test " + std::to_string(i) + "\n";
  std::string out = f.Name;  // 13 characters
  out += "20261219000000";
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, f.Version);
  PutU32(out, 0);
  return out + payload;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: panel_app_files OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The versions are the lowest each generation of panel must run.
  const TAppFile files[] = {{"VISUAL2.Q9APP", 8511}, {"VISUAL3.Q9APP", 4367}};
  std::ofstream manifest(dir + "/manifest.txt", std::ios::binary);
  manifest << "# The panel application files (made by tools/panel/app_files.cpp): served path TAB file.\n";
  for (const TAppFile& f : files) {
    std::ofstream(dir + "/" + f.Name, std::ios::binary) << AppFile(f);
    manifest << "/panel/" << f.Name << "\t" << f.Name << "\n";
  }
  return manifest.good() ? 0 : 1;
}
