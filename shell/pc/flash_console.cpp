// The flash disk as a console device: list the files, show the sector map, check and repair, rename and
// delete files, erase sectors and write bytes into the image. The commands come from the console's "D"
// command once DEVICE selected the disk.
#include <algorithm>
#include <vector>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/identity.h"
#include "shell/pc/flash_disk.h"
#include "shell/pc/flash_jobs.h"
#include "tree/console/monitor.h"

namespace {

constexpr const char* kSubcommands = " ? -> INFO,DIR,MAP,REN,DEL,CHK,SC,AC,WF";
constexpr int kMapColumns = 32;

std::string Hex8(uint32_t n) {
  return "$" + IntToHex(n, 8);
}

// The address the console shows for the start of the image (the flash start of the identity record).
uint32_t ImageBase() {
  return CurrentIdentity().FlashStart;
}

std::string BusyText(TNodFlashDisk& disk) {
  return "(BUSY! Agent:" + UIntToStr(disk.JobCount()) + ")";
}

}  // namespace

// Serves two kinds of call: with kDeviceName it hands back the disk's name, otherwise text holds
// the subcommand. Further arguments are fetched from the console, from index 3 on. An unknown word
// returns false with the list of subcommands in text.
bool TNodFlashDisk::ConsoleDevice(TMonitor& console, uint8_t mode, std::string& text) {
  if (mode == kDeviceName) {
    text = GetName();
    return true;
  }
  std::string word = UpperCase(text);
  console.Print("\r\n " + CutText(GetName(), 22) + " > " + word + " ");
  if (word == "INFO") {
    ConsoleInfo(console);
  } else if (word == "DIR") {
    ConsoleDir(console);
  } else if (word == "MAP") {
    ConsoleMap(console);
  } else if (word == "REN" || word == "DEL") {
    bool rename = word == "REN";
    console.Print(rename ? "(+ ID File + New Name)" : "(+ ID File)");
    console.PrintRule();
    uint16_t id = 0;
    // A missing or unreadable ID and an ID without a file both end as nullptr. A file already
    // waiting to be freed counts as gone, so a second DEL does not act on it.
    TNodFlashFile* file = console.GetArgWord(3, id) ? FindFileById(id) : nullptr;
    if (file == nullptr || file->PendingFree) {
      console.PrintError("File not found");
    } else if (rename && console.GetArg(4).empty()) {
      console.PrintSyntax("D REN ID NAME");
    } else {
      if (rename)
        file->SetFileName(console.GetArg(4));
      else
        file->FreeLater(true);  // its destruction queues the delete job
      console.PrintDone();
    }
  } else if (word == "CHK") {
    console.PrintRule();
    // Repair judges sectors by their headers, so it must not run while a job is half way through a
    // write: the unfinished sectors would look like faults.
    if (state_ == kDiskBusy || state_ == kDiskStopped || state_ == kDiskNotStarted) {
      console.PrintError("Flash Busy");
    } else {
      std::string report;
      Repair(report);
      if (!report.empty()) console.Print(report);
      console.PrintDone();
    }
  } else if (word == "SC") {
    console.Print("(Sector Clear)");
    console.PrintRule();
    uint16_t sector = 0;
    // IsMember limits the command to sectors that files may use, which keeps it off the system
    // sectors and the last sector.
    if (console.GetArgWord(3, sector) && IsMember(sector)) {
      console.Print("\r\n Sector Address:" +
                    Hex8(ImageBase() + static_cast<uint32_t>(sector) * sector_size_));
      new TFlashAgentClearSector(this, sector);
      console.PrintDone();
    } else {
      console.PrintError("Sector Not Found");
    }
  } else if (word == "AC") {
    console.Print("(All Sector Clear)");
    console.PrintRule();
    if (EraseAll())
      console.PrintDone();
    else
      console.PrintError("All Clear");
  } else if (word == "WF") {
    ConsoleWrite(console);
  } else if (word == "AL") {
    console.Print("(Agent List)");
    console.PrintRule();
    std::string lines;
    int n = 1;
    for (TFlashAgent* job = jobs_; job != nullptr; job = job->NextJob(), ++n)
      lines += "\r\n " + IntToStrPad(n, 3) + "  " + job->TraceText();
    if (!lines.empty()) console.Print(lines);
    console.Prompt();
  } else {
    text = kSubcommands;
    return false;
  }
  return true;
}

// Sector Count is the whole geometry and Sector Disk the members open to files, so the two figures
// differ by the sectors kept for the system.
void TNodFlashDisk::ConsoleInfo(TMonitor& console) {
  ReadIds();
  console.Print(jobs_ != nullptr ? BusyText(*this) + " " + jobs_->TraceText() : std::string("(Idle)"));
  console.PrintRule();
  console.Print(
      "\r\n Vendor ID    :" + UIntToStr(vendor_id_) + "\r\n Device ID    :" + UIntToStr(device_id_) +
      "\r\n Base Address :" + Hex8(ImageBase()) + "\r\n Sector Count :" + UIntToStr(sector_count_) +
      "\r\n Sector Size  :" + UIntToStr(sector_size_) + "\r\n Sector Disk  :" + UIntToStr(member_count_) +
      "\r\n Sector Free  :" + UIntToStr(FreeSectorCount()));
  console.Prompt();
}

// The rows come from the file nodes, not from the sectors: size, date and state are what each node
// last learned, for example in ReadInto.
void TNodFlashDisk::ConsoleDir(TMonitor& console) {
  RebuildSectorSet();
  console.Print("(File List)");
  console.PrintRule();
  std::string lines = "\r\n ID   Name                               Date                  Size     Statut";
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* file = dynamic_cast<TNodFlashFile*>(c);
    if (file == nullptr) continue;
    lines += "\r\n " + IntToStrPad(file->FileId(), 3) + "  " +
             PadRight(StrEllipsis(file->GetFileName(), 33), 33) + "  " +
             FormatSecs(static_cast<int32_t>(file->Date()), 2) + "  " +
             PadLeft(UIntToStr(file->ContentSize()), 8, ' ') + "  " + FlashFileStateText(file->FileState());
  }
  console.Print(lines);
  console.Prompt();
}

void TNodFlashDisk::ConsoleMap(TMonitor& console) {
  uint16_t target = 0;
  // Without a third argument target stays 0, so with_target has to guard the comparison with a
  // file ID.
  bool with_target = console.GetArgWord(3, target);
  console.Print(jobs_ != nullptr
                    ? BusyText(*this)
                    : std::string("(@=Protected, !=InWrite, #=Target, *=Used, -=Trash, .=Virgin)"));
  if (last_erase_failed_) console.Print("\r\n             !! Last Erase Error!!");
  console.PrintRule();
  std::string line;
  for (uint32_t s = 0; s < sector_count_; ++s) {
    if (s % kMapColumns == 0) line = "\r\n";
    char c = '@';
    if (IsMember(s)) {
      TFlashSectorHeader h = SectorHeader(s);
      switch (h.State()) {
        case kSectorFree:
          c = '.';
          break;
        case kSectorWriting:
          c = '!';
          break;
        case kSectorDiscarded:
          c = '-';
          break;
        case kSectorValid:
          c = with_target && h.FileId == target ? '#' : '*';
          break;
        default:
          c = '?';
          break;
      }
    }
    line += c;
    line += ' ';
    // The second test prints a last row that is not full: with 40 sectors the rows go out at s =
    // 31 and s = 39.
    if (s % kMapColumns == kMapColumns - 1 || s + 1 == sector_count_) console.Print(line);
  }
  console.Prompt();
}

void TNodFlashDisk::ConsoleWrite(TMonitor& console) {
  console.Print("(Write Value)");
  console.PrintRule();
  uint32_t address = 0;
  bool has_address = console.GetArgAddress(3, address);
  std::vector<uint8_t> bytes;
  int32_t value = 0;
  // Reading stops at the first argument that does not parse, or at 255 bytes. Values are clamped,
  // not cut to eight bits: 300 becomes 255 and -5 becomes 0.
  for (int n = 4; bytes.size() < 255 && console.GetArgLong(n, value); ++n)
    bytes.push_back(static_cast<uint8_t>(std::clamp(value, 0, 255)));
  if (!has_address || bytes.empty()) {
    console.PrintError(" -> D WF $Add xx xx xx .. xx");
    return;
  }
  // The test against base comes first because the unsigned difference would wrap. The sum is taken
  // in 64 bits: in an image of $100000 bytes, 2 bytes at offset $FFFFE fit, 3 bytes give $100001
  // and are refused.
  uint32_t base = ImageBase();
  if (address < base || Image() == nullptr ||
      static_cast<uint64_t>(address - base) + bytes.size() > image_size_) {
    console.PrintError("Write Address");
    return;
  }
  // The source is the console's own copy of the bytes; no host address is shown.
  console.Print("\r\n Source     :" + Hex8(0) + "\r\n Destination:" + Hex8(address));
  // Program replaces the bytes without an erase and marks the image as changed, so a disk with a
  // host file saves them in a later round.
  if (Program(bytes.data(), Image() + (address - base), static_cast<uint32_t>(bytes.size())))
    console.PrintDone();
  else
    console.PrintError("Write");
}

void TNodFlashDisk::Repair(std::string& report) {
  // The files first: a file whose chain is broken goes (its delete job purges its sectors).
  bool again = true;
  // The walk starts again from the first child after each deletion; files waiting to be freed are
  // skipped, so a marked file is not taken twice and the loop ends.
  while (again) {
    again = false;
    for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* file = dynamic_cast<TNodFlashFile*>(c);
      if (file == nullptr || file->PendingFree || !file->Loaded()) continue;
      TFlashChainMap map;
      GetFileChain(file->FileId(), map);
      // Chain statuses share their numbers with the file states, as ReadInto copies one into the
      // other: 3 to 8 are the error states of FlashFileStateText.
      if (map.Status >= 3 && map.Status <= 8) {
        report += "\r\nID File Deleted: " + IntToStrPad(file->FileId(), 3);
        file->FreeLater(true);
        again = true;
        break;
      }
      if (map.Status == kChainComplete) file->SetFileState(kFileOk);
    }
  }
  // Then every member sector: a state that does not fit gets an erase job.
  for (uint32_t s = 0; s < sector_count_; ++s) {
    if (!IsMember(s)) continue;
    TFlashSectorHeader h = SectorHeader(s);
    bool good = false;
    switch (h.State()) {
      case kSectorDiscarded:
        good = IsErased(s) || EraseQueued(s);
        break;
      case kSectorValid:
        // A file that is going away purges its own sectors.
        good = FindFileById(h.FileId) != nullptr;
        break;
      case kSectorFree:
        // The header is not enough here: a sector marked free that holds anything but 0xFF further
        // on gets an erase job too.
        good = IsErased(s);
        break;
      // CHK calls this with no job at work, so a sector still marked as being written is a
      // leftover and is erased like one in an unknown state.
      default:
        break;
    }
    if (good) continue;
    new TFlashAgentClearSector(this, static_cast<uint16_t>(s));
    report += "\r\nID Sector Deleted: " + IntToStrPad(static_cast<int32_t>(s), 3);
  }
}
