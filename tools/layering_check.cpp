// Checks the layering of the product folders: every include of a source file that names one of our files
// must name a file of the file's own layer or of a layer it may use. An upward need goes through a seam (a
// virtual operation, a small interface or a service struct of hooks) declared in the lower layer, never
// through an include. The build's link checks catch an upward call without an include; this scan names the
// file and the line of an upward include.
//
//   layering_check ROOT LAYERS
//   layering_check --list ROOT LAYERS
//
// LAYERS is the layer list (tools/layers.txt): one line a layer, "<layer> <may use>...", from the ground up.
// A layer is a folder; "FOLDER/*" stands for every sub-folder of FOLDER that has no line of its own, each a
// layer of its own (so two of them never use each other), and, in a list, for all of them; "*" alone, in a
// list, for every layer (the roof). What a used layer may use comes along with it.
//
// Includes are read in every form that reaches our files: `#include "X/..."`, `#include <X/...>` (the source
// root is an include folder) and paths relative to the including file ("frames.h", "../kit/emit.h").
// Prints one line per include that breaks the rule:
//   "<file>:<line>: includes "<header>" (<layer> may use: <allowed layers>)"
// and one per source file that lies in a product folder but in no layer; exits 1 when there is any, 0 when
// there is none, 2 on a usage error. With --list it checks nothing and prints the layers as the build makes
// them, one a line from the ground up: "<layer>:<every layer it may use>" (the build reads it at configure
// time, so that the scan and the build's libraries and link checks read the list one way).
#include <algorithm>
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

struct TLayerLine {
  std::string Name;                 // "kernel", "tree/sets" or "net/*"
  std::vector<std::string> MayUse;  // as written
};

std::vector<TLayerLine> ReadLayerLines(const fs::path& file) {
  std::vector<TLayerLine> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    TLayerLine entry;
    if (!(words >> entry.Name)) continue;
    for (std::string w; words >> w;) entry.MayUse.push_back(w);
    lines.push_back(entry);
  }
  return lines;
}

bool IsWildcard(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, "/*") == 0;
}
std::string WildcardFolder(const std::string& name) {
  return name.substr(0, name.size() - 2);
}

// The layers as they are on disk: explicit lines as they are, each "FOLDER/*" expanded to the sub-folders of
// FOLDER that have no line of their own.
class TLayers {
 public:
  TLayers(const fs::path& root, const std::vector<TLayerLine>& lines) {
    std::set<std::string> explicit_names;
    for (const TLayerLine& l : lines)
      if (!IsWildcard(l.Name)) explicit_names.insert(l.Name);
    for (const TLayerLine& l : lines) {
      if (!IsWildcard(l.Name)) {
        rule_of_[l.Name] = &l;
        continue;
      }
      const fs::path folder = root / WildcardFolder(l.Name);
      std::vector<std::string> subs;
      if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder))
          if (e.is_directory()) subs.push_back(WildcardFolder(l.Name) + "/" + e.path().filename().string());
      std::sort(subs.begin(), subs.end());
      for (const std::string& s : subs) {
        if (explicit_names.count(s) != 0) continue;
        rule_of_[s] = &l;
      }
    }
  }

  // The layer of a path relative to the root: the longest layer folder that holds it; empty for none.
  std::string LayerOf(const std::string& rel) const {
    std::string best;
    for (const auto& [name, rule] : rule_of_) {
      if (rel.size() > name.size() && rel.compare(0, name.size(), name) == 0 && rel[name.size()] == '/' &&
          name.size() > best.size())
        best = name;
    }
    return best;
  }

  // Every layer that `layer` may use, what those may use included.
  std::set<std::string> Allowed(const std::string& layer) const {
    std::set<std::string> seen;
    std::vector<std::string> todo = Expand(rule_of_.at(layer)->MayUse);
    while (!todo.empty()) {
      std::string l = todo.back();
      todo.pop_back();
      if (l == layer || !seen.insert(l).second) continue;
      auto it = rule_of_.find(l);
      if (it == rule_of_.end()) continue;
      for (const std::string& more : Expand(it->second->MayUse)) todo.push_back(more);
    }
    return seen;
  }

  // Every layer, in the order of the list's lines (a wildcard line's layers in name order).
  std::vector<std::string> Names(const std::vector<TLayerLine>& lines) const {
    std::vector<std::string> names;
    for (const TLayerLine& l : lines) {
      if (!IsWildcard(l.Name)) {
        names.push_back(l.Name);
        continue;
      }
      for (const auto& [name, rule] : rule_of_)
        if (rule == &l) names.push_back(name);
    }
    return names;
  }

  // The top folders that hold layers.
  std::set<std::string> Tops() const {
    std::set<std::string> tops;
    for (const auto& [name, rule] : rule_of_) tops.insert(name.substr(0, name.find('/')));
    return tops;
  }

 private:
  std::vector<std::string> Expand(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& n : names) {
      if (n == "*") {  // the roof: every layer
        for (const auto& [name, rule] : rule_of_) out.push_back(name);
        continue;
      }
      if (!IsWildcard(n)) {
        out.push_back(n);
        continue;
      }
      // "tree/*" names every layer under tree/, listed on its own line or not.
      const std::string folder = WildcardFolder(n) + "/";
      for (const auto& [name, rule] : rule_of_)
        if (name.compare(0, folder.size(), folder) == 0) out.push_back(name);
    }
    return out;
  }

  std::map<std::string, const TLayerLine*> rule_of_;
};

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

// The include of a line: the path and whether it was written in angle brackets; false when the line
// includes nothing.
bool ParseInclude(const std::string& line, std::string& path, bool& angled) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return false;
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return false;
  angled = line[i] == '<';
  size_t end = line.find(angled ? '>' : '"', i + 1);
  if (end == std::string::npos) return false;
  path = line.substr(i + 1, end - i - 1);
  return true;
}

// The file an include names, relative to the root; empty when it names none of our folders. A quoted path
// is first looked for beside the including file, as the compiler does.
std::string IncludedFile(const fs::path& root, const std::string& including_rel, const std::string& inc,
                         bool angled, const std::set<std::string>& ours) {
  if (!angled) {
    const fs::path beside = (fs::path(including_rel).parent_path() / inc).lexically_normal();
    const std::string rel = beside.generic_string();
    const bool climbs = inc.find("..") != std::string::npos;
    if (rel.compare(0, 3, "../") != 0 && (climbs || fs::exists(root / beside))) return rel;
  }
  const std::string top = inc.substr(0, inc.find('/'));
  if (inc.find('/') == std::string::npos || ours.count(top) == 0) return {};
  return fs::path(inc).lexically_normal().generic_string();
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 4 && std::string(argv[1]) == "--list";
  if (argc != 3 && !list) {
    std::cerr << "usage: layering_check [--list] ROOT LAYERS\n";
    return 2;
  }
  if (list) ++argv;
  const fs::path root = argv[1];
  if (!fs::is_directory(root)) {
    std::cerr << "layering_check: " << root.string() << " is not a folder\n";
    return 2;
  }
  const std::vector<TLayerLine> lines = ReadLayerLines(argv[2]);
  if (lines.empty()) {
    std::cerr << "layering_check: no layer in " << argv[2] << "\n";
    return 2;
  }
  const TLayers layers(root, lines);
  if (list) {
    for (const std::string& name : layers.Names(lines)) {
      std::cout << name << ":";
      std::string sep;
      for (const std::string& used : layers.Allowed(name)) {
        std::cout << sep << used;
        sep = " ";
      }
      std::cout << "\n";
    }
    return 0;
  }
  const std::set<std::string> tops = layers.Tops();
  // Our folders outside the product (test support, tests, tools) are never used by a layer.
  std::set<std::string> ours = tops;
  ours.insert({"testing", "tests", "tools", "bench", "fuzz"});
  std::vector<fs::path> files;
  for (const std::string& top : tops) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top))
      if (e.is_regular_file() && IsSource(e.path())) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  int bad = 0;
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, root).generic_string();
    const std::string layer = layers.LayerOf(rel);
    if (layer.empty()) {
      std::cout << rel << ": lies in no layer\n";
      ++bad;
      continue;
    }
    const std::set<std::string> allowed = layers.Allowed(layer);
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      ++n;
      std::string inc;
      bool angled = false;
      if (!ParseInclude(line, inc, angled)) continue;
      const std::string target_file = IncludedFile(root, rel, inc, angled, ours);
      if (target_file.empty()) continue;
      const std::string target = layers.LayerOf(target_file);
      if (target == layer || allowed.count(target) != 0) continue;
      std::cout << rel << ":" << n << ": includes \"" << inc << "\" (" << layer
                << " may use: " << Join(allowed) << ")\n";
      ++bad;
    }
  }
  if (bad != 0) {
    std::cout << bad << " finding(s) break the layering\n";
    return 1;
  }
  std::cout << "layering: " << files.size() << " files checked, every include goes down\n";
  return 0;
}
