/* The image's load configuration. Its only purpose here is DependentLoadFlags: the loader resolves
 * the program's static imports with these flags (Windows 10 1607 and later), so that a DLL outside
 * the KnownDLLs is taken from System32 and never from the program's own folder. That happens before
 * the first line of the program runs, so SetDefaultDllDirectories in harden_dll_search comes too
 * late for them; a copy of corvane.exe in Downloads must not load a DLL somebody put beside it.
 *
 * GNU ld fills the Load Configuration entry of the data directory when the image defines
 * `_load_config_used`, taking the size from the structure's first field. The layout is the 64-bit
 * one up to SEHandlerCount (0x70 bytes, the size Windows has read since Windows 7); the toolchain's
 * own header names DependentLoadFlags "Reserved1" in some versions, so the structure is spelt out
 * here. Fields left at zero mean "no such feature": no security cookie, no CFG tables. */
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifndef _WIN64
#error "corvane.exe is built for x64 only"
#endif

struct corvane_load_config {
  uint32_t Size;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t GlobalFlagsClear;
  uint32_t GlobalFlagsSet;
  uint32_t CriticalSectionDefaultTimeout;
  uint64_t DeCommitFreeBlockThreshold;
  uint64_t DeCommitTotalFreeThreshold;
  uint64_t LockPrefixTable;
  uint64_t MaximumAllocationSize;
  uint64_t VirtualMemoryThreshold;
  uint64_t ProcessAffinityMask;
  uint32_t ProcessHeapFlags;
  uint16_t CSDVersion;
  uint16_t DependentLoadFlags;
  uint64_t EditList;
  uint64_t SecurityCookie;
  uint64_t SEHandlerTable;
  uint64_t SEHandlerCount;
};

_Static_assert(offsetof(struct corvane_load_config, DependentLoadFlags) == 0x4E,
               "DependentLoadFlags lies at 0x4E of IMAGE_LOAD_CONFIG_DIRECTORY64");
_Static_assert(sizeof(struct corvane_load_config) == 0x70, "the Windows 7 size of the structure");

/* External, under this name: the linker looks for it. */
const struct corvane_load_config _load_config_used = {
    .Size = sizeof(struct corvane_load_config),
    .DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
};
