/*
 * Looks the extended free-space call up once a run and turns the system's version numbers into
 * words for diagnosis. identifySystem leaves its result in FreeSpaceExEntry, which is tested for
 * null before the call is used. The names come from three small tables, with a text built in a
 * static buffer for a number not listed. `identified` makes later calls return at once until
 * resetSystemIdentification clears it.
 */
#include "sysinfo/SystemIdentification.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/DebugLog.h"
#include "settings/Settings.h"

namespace vandu {

ProcAddress FreeSpaceExEntry = nullptr;

namespace {

// The longest fallback, platformName's with a ten-digit value, takes 32 characters and the
// terminator: 33 of these 64.
inline constexpr std::size_t kFallbackRoom = 64;

struct VersionName {
  std::int64_t key;  // -1 with a null name ends a table
  const char* name;
};

const VersionName kMajorNames[] = {
    {3, "NT3.51"}, {4, "95,98,Me,NT"}, {5, "2000,XP,Svr2003"}, {-1, nullptr}};

const VersionName kMinorNames[] = {
    {0, "95,NT4.0,2000"}, {1, "XP"},      {2, "Svr2003"}, {10, "98"},
    {90, "Me"},           {51, "NT3.51"}, {-1, nullptr}};

const VersionName kPlatformNames[] = {{0, "Win32s on Windows 3.1"},
                                      {1, "95,98,Me"},
                                      {2, "NT,2000,XP,Svr2003."},
                                      {-1, nullptr}};

// A buffer for each lookup, since the names line uses all three results in one expression: with
// version 6.3 on platform 9 all three miss, and a shared buffer could be overwritten before the
// text is joined.
char majorFallback[kFallbackRoom];
char minorFallback[kFallbackRoom];
char platformFallback[kFallbackRoom];

bool identified = false;
OsVersion versionRecord;

const char* lookUp(const VersionName* table, std::uint32_t value,
                   const char* fallbackFormat, char* fallback) {
  // The null name ends the loop before its key is compared. With 64-bit keys, a value of
  // 4294967295 doesn't equal -1 either.
  for (const VersionName* entry = table; entry->name; ++entry) {
    if (entry->key == value) return entry->name;
  }
  std::snprintf(fallback, kFallbackRoom, fallbackFormat, value);
  return fallback;
}

}  // namespace

const char* majorVersionName(std::uint32_t value) {
  return lookUp(kMajorNames, value, "Not 3,4,5 = %u", majorFallback);
}

const char* minorVersionName(std::uint32_t value) {
  return lookUp(kMinorNames, value, "Not 0,1,2,10,90,51 = %u", minorFallback);
}

const char* platformName(std::uint32_t value) {
  return lookUp(kPlatformNames, value, "Not 3.1,95/98/ME,NT = %u",
                platformFallback);
}

void identifySystem(std::int32_t verbosity) {
  if (identified) return;
  Platform& os = platform();

  FreeSpaceExEntry = nullptr;
  // The module stays loaded for the run: the entry point lives in it.
  if (ModuleHandle kernel = os.loadLibrary("KERNEL32.DLL")) {
    FreeSpaceExEntry = os.getProcAddress(kernel, kFreeSpaceExName);
    if (FreeSpaceExEntry && verbosity > kDetailVerbosity) {
      printAndLog(std::string("Got [") + kFreeSpaceExName +
                  "] function ... from KERNEL32.DLL ...");
    }
  }
  // Covers both a library that didn't load and a missing entry point, and is printed at any
  // verbosity.
  if (!FreeSpaceExEntry) {
    printAndLog(std::string("Warning: Vandu No [") + kFreeSpaceExName + "]");
  }

  versionRecord = OsVersion{};
  if (os.getVersion(versionRecord) && verbosity > kDetailVerbosity) {
    printAndLog("OS Version " + std::to_string(versionRecord.major) + "." +
                std::to_string(versionRecord.minor) + "." +
                std::to_string(versionRecord.build));
    printAndLog(std::string("OS ") + majorVersionName(versionRecord.major) +
                " and " + minorVersionName(versionRecord.minor) + " and " +
                platformName(versionRecord.platformId));
  }
  // Set even when getVersion failed: the version isn't asked for again.
  identified = true;
}

void resetSystemIdentification() {
  FreeSpaceExEntry = nullptr;
  identified = false;
  versionRecord = OsVersion{};
  majorFallback[0] = minorFallback[0] = platformFallback[0] = '\0';
}

}  // namespace vandu
