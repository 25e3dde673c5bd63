// The web assets embedded in the resource store: byte-identical to the pinned npm files, and working
// together in a real browser when served from the store's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/resource_store.h"

namespace {

namespace fs = std::filesystem;

// When the variable is absent the current folder stands in, so a run by hand has to start at the
// root that holds assets/web.
fs::path SourceDir() {
  const char* dir = std::getenv("ORVO_SOURCE_DIR");  // set by CTest
  return dir != nullptr ? fs::path(dir) : fs::current_path();
}

struct ManifestEntry {
  std::string ServedPath;
  fs::path Source;
};

// Reads tab-separated lines, skipping blank ones and those starting with '#'; fields after the
// second are ignored. A manifest that cannot be opened gives an empty list, not an error, so the
// caller has to check the count.
std::vector<ManifestEntry> ReadManifest() {
  std::vector<ManifestEntry> entries;
  const fs::path web = SourceDir() / "assets/web";
  std::ifstream in(web / "manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ManifestEntry entry;
    std::string source;
    std::getline(fields, entry.ServedPath, '\t');
    std::getline(fields, source, '\t');
    entry.Source = web / source;
    entries.push_back(entry);
  }
  return entries;
}

// Runs the text through the shell and returns its standard output, final newline included. The
// exit status is dropped: a failure shows only as empty or unexpected output, which callers have
// to test for.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// sha256sum prints the digest, a space and then the name, so the text up to the first space is the
// digest. If the file cannot be read, nothing reaches standard output and the result is empty.
std::string Sha256Of(const fs::path& file) {
  const std::string line = RunCommand("sha256sum '" + file.string() + "'");
  return line.substr(0, line.find(' '));
}

// The process id in the name keeps test processes running at once apart. The destructor also runs
// when an ASSERT leaves the test early, so the folder goes then too.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("orvo_web_assets_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Writes the embedded file served at a path below a folder; answers the written file.
fs::path WriteEmbedded(const fs::path& folder, const std::string& served_path) {
  const std::string_view data = EmbeddedFileData(FindEmbeddedFile(served_path));
  // The leading '/' must go: joining a folder with an absolute path would drop the folder and
  // yield the path from the root.
  const fs::path file = folder / served_path.substr(1);
  fs::create_directories(file.parent_path());
  // The unnamed stream closes at the end of this statement, so the bytes are written out before a
  // caller hashes or loads the file.
  std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return file;
}

TEST(WebAssets, EmbeddedFilesAreThePinnedPackageFiles) {
  const auto entries = ReadManifest();
  // An unread manifest would leave the loop with nothing to compare, and the test would pass.
  ASSERT_GE(entries.size(), 10u);
  TempDir temp;
  int hashed = 0;
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.ServedPath);
    ASSERT_NE(FindEmbeddedFile(entry.ServedPath), 0);
    const fs::path copy = WriteEmbedded(temp.Path(), entry.ServedPath);
    const std::string expected = Sha256Of(entry.Source);
    // A SHA-256 digest is 64 hex digits. Without this check, two failed sha256sum runs would give
    // two empty texts that compare equal.
    ASSERT_EQ(expected.size(), 64u) << entry.Source;
    EXPECT_EQ(Sha256Of(copy), expected);
    ++hashed;
  }
  EXPECT_EQ(hashed, static_cast<int>(entries.size()));
  // The pinned versions are the ones embedded.
  const std::string_view jquery = EmbeddedFileData(FindEmbeddedFile("/lib/jquery/jquery.min.js"));
  EXPECT_NE(jquery.substr(0, 200).find("jQuery v3.8.0"), std::string_view::npos);
  const std::string_view bootstrap = EmbeddedFileData(FindEmbeddedFile("/lib/bootstrap/js/bootstrap.min.js"));
  EXPECT_NE(bootstrap.substr(0, 200).find("v3.4.1"), std::string_view::npos);
  EXPECT_EQ(FindEmbeddedFile("/lib/jquery/none.js"), 0);
  EXPECT_EQ(FindEmbeddedFile(""), 0);
}

// jQuery, the Bootstrap scripts, the date-time picker with its French texts, Moment and Snap.svg work
// together in a headless browser, loaded from the bytes of the store: Chromium's headless shell when it is
// installed (it renders as the browser does, at half the browser's cost), else the browser.
TEST(WebAssets, BootstrapAndPickerWorkWithTheEmbeddedJquery) {
  const std::string browser =
      RunCommand("command -v chromium-headless-shell || command -v chromium || command -v chromium-browser");
  ASSERT_FALSE(browser.empty()) << "chromium is installed by 'make deps'";
  TempDir temp;
  for (const char* path :
       {"/lib/bootstrap/css/bootstrap.min.css", "/lib/datetimepicker/css/bootstrap-datetimepicker.min.css",
        "/lib/jquery/jquery.min.js", "/lib/bootstrap/js/bootstrap.min.js",
        "/lib/datetimepicker/js/bootstrap-datetimepicker.min.js",
        "/lib/datetimepicker/js/locales/bootstrap-datetimepicker.fr.js", "/lib/moment/moment.min.js",
        "/lib/snapsvg/snap.svg-min.js"}) {
    WriteEmbedded(temp.Path(), path);
  }
  // Script order matters: jQuery comes first, as the Bootstrap scripts and the picker attach to
  // it, and the French texts follow the picker they extend. Results gather in out and go into the
  // pre element in brackets at the end; an exception becomes one more entry, after the steps that
  // worked. With minView 2 the picker stops at days, so clicking 20 keeps the 10:30 of the input.
  std::ofstream(temp.Path() / "page.html") << R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="lib/bootstrap/css/bootstrap.min.css">
<link rel="stylesheet" href="lib/datetimepicker/css/bootstrap-datetimepicker.min.css">
<script src="lib/jquery/jquery.min.js"></script>
<script src="lib/bootstrap/js/bootstrap.min.js"></script>
<script src="lib/datetimepicker/js/bootstrap-datetimepicker.min.js"></script>
<script src="lib/datetimepicker/js/locales/bootstrap-datetimepicker.fr.js"></script>
<script src="lib/moment/moment.min.js"></script>
<script src="lib/snapsvg/snap.svg-min.js"></script>
</head><body>
<div class="dropdown"><a id="dd" data-toggle="dropdown" href="#">menu</a>
<ul class="dropdown-menu"><li><a href="#">x</a></li></ul></div>
<div class="modal fade" id="mo"><div class="modal-dialog"><div class="modal-content">m</div></div></div>
<input id="dt" type="text" value="2024-03-15 10:30">
<svg id="sv" width="100" height="100"></svg>
<pre id="result"></pre>
<script>
var out = [];
function log(k, v) { out.push(k + "=" + v); }
try {
  log("jquery", jQuery.fn.jquery);
  $("#dd").trigger("click");
  log("dropdown", $("#dd").parent().hasClass("open"));
  $("#mo").modal({show: true, backdrop: false});
  log("modal", $("#mo").data("bs.modal") ? true : false);
  $("#dt").datetimepicker({format: "yyyy-mm-dd hh:ii", language: "fr", autoclose: true, minView: 2});
  $("#dt").datetimepicker("show");
  var picker = $(".datetimepicker");
  log("picker", picker.length + "," + picker.is(":visible"));
  log("month", picker.find(".datetimepicker-days th.switch").text());
  picker.find(".datetimepicker-days td.day:not(.old):not(.new)")
      .filter(function () {
    return $(this).text() == "20"; }).trigger("click");
  log("value", $("#dt").val());
  log("moment", moment("2024-03-15").add(1, "days").format("YYYY-MM-DD"));
  Snap("#sv").rect(1, 2, 30, 40);
  log("snap", document.querySelectorAll("#sv rect").length);
}
catch (e) {
  log("exception", e.message);
}
document.getElementById("result").textContent = "[" + out.join(";") + "]";
</script></body></html>
)HTML";
  std::string command = browser.substr(0, browser.find('\n'));
  // The profile lives in the temporary folder and is removed with it. The virtual time budget lets
  // page timers run for up to 3000 ms of simulated time before --dump-dom prints the resulting
  // document to standard output.
  command += " --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir='" +
             (temp.Path() / "profile").string() + "' --virtual-time-budget=3000 --dump-dom 'file://" +
             (temp.Path() / "page.html").string() + "' 2>/dev/null";
  const std::string dom = RunCommand(command);
  // The '[' is there only once the script has filled the element; the page as written has an empty
  // one.
  const size_t start = dom.find("<pre id=\"result\">[");
  ASSERT_NE(start, std::string::npos) << dom.substr(0, 2000);
  // 18 is the length of the searched text, '[' included. With start at 1000 and ']' at 1150, 132
  // characters from 1018 on are taken.
  const std::string result = dom.substr(start + 18, dom.find(']', start) - start - 18);
  EXPECT_EQ(result,
            "jquery=3.8.0;dropdown=true;modal=true;picker=1,true;month=Mars 2024;value=2024-03-20 10:30;"
            "moment=2024-03-16;snap=1");
}

}  // namespace
