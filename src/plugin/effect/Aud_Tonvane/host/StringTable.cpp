/*
 * Holds the effect's default texts in the layout registered with the host, and reads an entry's
 * text back through the host's lookupString.
 */
#include "host/StringTable.h"

namespace tonvane {

// Entries follow StringId order, and the number in a key equals the enum value: StrFontSize is 10,
// its key 0010. A new text goes before the null-key end entry, which sits at index StrCount.
constinit StringTableEntry gStringTable[kStringTableEntries] = {
    {"$$$/VT/Tonvane/LStr/0000=Tonvane, v%ld.%ld#{cr}#{cr}#{copy} 2025-2026 Kovrin Audio Works"
     "#{cr}#{cr}Applies Frequency Equalization to the audio of a layer.",
     {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0001=Band 1 Enabled", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0002=Band 2 Enabled", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0003=Band 3 Enabled", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0004=Frequency", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0005=Bandwidth", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0006=Boost/Cut", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0007=Tonvane could not allocate enough memory to render your request.",
     {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0008= ", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0009=Geneva", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0010=10", {0, 0, 0}},
    {"$$$/VT/Tonvane/LStr/0011=Frequency Response", {0, 0, 0}},
    {nullptr, {~uint64_t(0), ~uint64_t(0), 0}},
};

constinit StringTableDescriptor gStringTableDescriptor = {"FX", kStringTableEntries, gStringTable,
                                                          0};

StringTableRef stringTableRef(const InData* in)
{
    if (in->globalData == nullptr || *in->globalData == nullptr) return nullptr;
    return *static_cast<StringTableRef*>(*in->globalData);
}

const char* lookupText(const InData* in, StringId id)
{
    // Turning null into an empty text lets callers pass the result straight to strlen or strcpy.
    const char* text = in->interact.lookupString(stringTableRef(in), id, 0, 0);
    return text != nullptr ? text : "";
}

}  // namespace tonvane
