// The table of localized strings that the effect registers with the host,
// and the lookup of an entry's text.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

namespace tonvane {

enum StringId : int32_t {
    StrAbout = 0,
    StrBand1Enabled = 1,
    StrBand2Enabled = 2,
    StrBand3Enabled = 3,
    StrFrequency = 4,
    StrBandwidth = 5,
    StrBoostCut = 6,
    StrOutOfMemory = 7,
    StrSwitchName = 8,
    StrFontFace = 9,
    StrFontSize = 10,
    StrGraphName = 11,
    StrCount = 12
};

struct StringTableEntry {
    const char* key;         // "$$$/path=default text"
    uint64_t reserved[3];    // the host's; never read or written here
};
static_assert(sizeof(StringTableEntry) == 32);

struct StringTableDescriptor {
    const char* prefix;
    uint64_t entryCount;     // the end entry included
    StringTableEntry* table;
    uint64_t zero;
};
static_assert(sizeof(StringTableDescriptor) == 32);

inline constexpr uint64_t kStringTableEntries = StrCount + 1;

// The registered table. The host may use it (and its reserved words) after
// registration, so it is the one piece of mutable global data.
extern StringTableEntry gStringTable[kStringTableEntries];
extern StringTableDescriptor gStringTableDescriptor;

// The string-table reference kept in the global data, or null without it.
StringTableRef stringTableRef(const InData* in);

// The host's text for an entry, valid within the current command.
// An absent answer reads as the empty text.
const char* lookupText(const InData* in, StringId id);

}  // namespace tonvane
