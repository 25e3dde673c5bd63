// Kernel binding: at start the program hands the kernel its hook procedures, the descriptor of the embedded
// resource store and the class of the hardware object. The kernel then keeps a one-byte run state that the
// main loop polls every tick (a restart request sets it back to not running), the kernel-wide site settings,
// the product version texts and the check of application package files.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hard.h"

class TBuffer;
struct TKernelHooks;
struct TResourceStore;

// Kernel run state.
constexpr uint8_t kKernelNotRunning = 0;  // at start, and a restart request
constexpr uint8_t kKernelRunning = 1;

// Binds the kernel once, before the main loop starts: stores the hook table and the resource store
// descriptor, creates the one hardware object with the given creator (THard::Create<T>) and sets the device
// identity record to its default with product kind 19. A nil hook table or store leaves the current one.
void BindKernel(const TKernelHooks* hooks, const TResourceStore* store, THard::Creator create_hard);

// Called first by every main-loop tick: updates the kernel clock, reads the run state, runs the hardware
// tick and returns the state read before that tick (a restart fired inside it is seen on the next tick).
uint8_t KernelTick();
uint8_t KernelRunState();
void SetKernelRunning();
void RequestRestart();

// Before every tree build and at the creation of the hardware object: calls the idle hook, restarts the
// clock state of the time base and empties the site identity and the web URL prefix.
void ResetKernelCounters();

// Kernel-wide site settings: one set per process, edited through the system node's properties.
struct TSiteSettings {
  std::string Identity;      // at most 63 characters; the station name
  std::string Label;         // at most 31
  std::string Url;           // at most 63; the web URL prefix put in front of node web paths
  std::string Mail;          // at most 63
  std::string MailPassword;  // at most 63
  std::string HelpLink;      // at most 63
  std::string RootPath;      // at most 255: address of the remote web-application server
  bool OnPremises = false;
  std::string HostingRootDir = "/web/ria";  // at most 255
  bool AutoLanguage = false;
  // The current language itself is kept by the text table (kernel/texts.h).
};
TSiteSettings& SiteSettings();
// Defaults of the two address settings (our own placeholders; the system node may change them).
inline constexpr const char* kDefaultHelpLink = "https://help.orvo.example/";
inline constexpr const char* kDefaultRootPath = "//ria.orvo.example";

// Product version texts.
std::string GetProductVersion();  // "orvo-Data-PC v9.8.1 05/11/2018"
std::string GetVersionText();     // "v9.8.1"
// Verdict on an uploaded firmware package: this edition accepts none.
std::string PackageVersionText(const TBuffer* package);

// Application package files: at least 345 bytes; the 32-bit little-endian word at offset 72 is the
// declared length, the word at 80 the checksum (sum of all little-endian words, itself counted as 0).
constexpr uint32_t kAppPackageMinSize = 345;
uint32_t AppPackageChecksum(const uint8_t* data, uint32_t size);
uint32_t AppPackageChecksum(const TBuffer* buffer);
bool AppPackageValid(const uint8_t* data, uint32_t size);
bool AppPackageValid(const TBuffer* buffer);
