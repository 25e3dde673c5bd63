// Checks the layering of the product folders: every `#include "X/..."` of a source file must name a folder
// that the file's own layer may use. An upward need goes through a seam (a virtual operation or a hook)
// declared in the lower layer, never through an include.
//
//   layering_check ROOT
//
// Walks the product folders under ROOT, prints one line per include that breaks the rule:
//   "<file>:<line>: includes "<header>" (<layer> may use: <allowed layers>)"
// and exits 1 when there is any, 0 when there is none, 2 on a usage error.
//
// Layers, from the floor up (a file belongs to the longest folder prefix that names a layer):
//   kernel       base library: nothing of ours but itself
//   shell/host   the host OS layer (the platform floor): the kernel
//   nodes        object model (files directly in nodes/): the kernel
//   web/kit      the page kit: the object model and the kernel
//   nodes/<f>/   features of the node tree with their pages: the object model, other features, the kit
//   then every subsystem in the order of building; each may use the kit, nodes, the kernel, shell/host and
//   the subsystems before it (web, the server, also net); shell (the program, the roof) uses anything.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The subsystem folders in the order of building; each may use the ones before it.
const std::vector<std::string> KSubsystems = {"resources", "functions", "net",    "web",       "fieldbus",
                                              "services",  "schedules", "alarms", "peer",      "bus",
                                              "synoptic",  "terminals", "energy", "datacenter"};

// What a layer may include besides itself. "nodes/*" stands for every feature folder of nodes/.
std::map<std::string, std::set<std::string>> AllowedMatrix() {
  std::map<std::string, std::set<std::string>> m;
  m["kernel"] = {};
  m["shell/host"] = {"kernel"};
  m["nodes"] = {"kernel"};
  m["web/kit"] = {"kernel", "nodes"};
  m["nodes/*"] = {"kernel", "nodes", "web/kit"};
  std::set<std::string> below = {"kernel", "shell/host", "nodes", "nodes/*", "web/kit"};
  for (const std::string& s : KSubsystems) {
    m[s] = below;
    below.insert(s);
  }
  return m;
}

// The layer of a path relative to the root ("nodes/system/x.cpp" -> "nodes/*"); empty when the file is
// in no checked layer (the roof, tests, tools).
std::string LayerOfFile(const std::string& rel) {
  auto first = rel.find('/');
  if (first == std::string::npos) return {};
  std::string top = rel.substr(0, first);
  std::string rest = rel.substr(first + 1);
  bool in_sub = rest.find('/') != std::string::npos;
  std::string sub = in_sub ? rest.substr(0, rest.find('/')) : std::string();
  if (top == "kernel") return "kernel";
  if (top == "shell") return in_sub && sub == "host" ? "shell/host" : std::string();  // the rest is the roof
  if (top == "nodes") return in_sub ? "nodes/*" : "nodes";
  if (top == "web" && in_sub && sub == "kit") return "web/kit";
  if (std::find(KSubsystems.begin(), KSubsystems.end(), top) != KSubsystems.end()) return top;
  return {};
}

// The layer an include names ("shell/pc/x.h" -> "shell"; "nodes/sets/x.h" -> "nodes/*"); empty when the
// include names none of our folders (generated headers, system headers).
std::string LayerOfInclude(const std::string& inc) {
  auto first = inc.find('/');
  if (first == std::string::npos) return {};
  std::string top = inc.substr(0, first);
  std::string rest = inc.substr(first + 1);
  bool in_sub = rest.find('/') != std::string::npos;
  std::string sub = in_sub ? rest.substr(0, rest.find('/')) : std::string();
  if (top == "kernel") return "kernel";
  if (top == "shell") return in_sub && sub == "host" ? "shell/host" : "shell";
  if (top == "nodes") return in_sub ? "nodes/*" : "nodes";
  if (top == "web") return in_sub && sub == "kit" ? "web/kit" : "web";
  if (top == "testing") return "testing";
  if (std::find(KSubsystems.begin(), KSubsystems.end(), top) != KSubsystems.end()) return top;
  return {};
}

bool IsSource(const fs::path& p) {
  std::string e = p.extension().string();
  return e == ".cpp" || e == ".h" || e == ".inc";
}

std::string Join(const std::set<std::string>& s) {
  if (s.empty()) return "nothing of ours";
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + x;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: layering_check ROOT\n";
    return 2;
  }
  fs::path root = argv[1];
  if (!fs::is_directory(root)) {
    std::cerr << "layering_check: " << root.string() << " is not a folder\n";
    return 2;
  }
  auto matrix = AllowedMatrix();
  std::vector<std::string> tops = {"kernel", "nodes", "shell"};
  tops.insert(tops.end(), KSubsystems.begin(), KSubsystems.end());
  std::vector<fs::path> files;
  for (const std::string& top : tops) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top))
      if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  int bad = 0;
  size_t checked = 0;
  for (const fs::path& file : files) {
    std::string rel = fs::relative(file, root).generic_string();
    std::string layer = LayerOfFile(rel);
    if (layer.empty()) continue;
    ++checked;
    const std::set<std::string>& allowed = matrix[layer];
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      size_t i = line.find_first_not_of(" \t");
      if (i == std::string::npos || line.compare(i, 1, "#") != 0) continue;
      size_t k = line.find("include", i);
      if (k == std::string::npos) continue;
      size_t q1 = line.find('"', k);
      if (q1 == std::string::npos) continue;
      size_t q2 = line.find('"', q1 + 1);
      if (q2 == std::string::npos) continue;
      std::string inc = line.substr(q1 + 1, q2 - q1 - 1);
      std::string target = LayerOfInclude(inc);
      if (target.empty() || target == layer || allowed.count(target) != 0) continue;
      std::cout << rel << ":" << n << ": includes \"" << inc << "\" (" << layer
                << " may use: " << Join(allowed) << ")\n";
      ++bad;
    }
  }
  if (bad != 0) {
    std::cout << bad << " include(s) break the layering\n";
    return 1;
  }
  std::cout << "layering: " << checked << " files checked, every include goes down\n";
  return 0;
}
