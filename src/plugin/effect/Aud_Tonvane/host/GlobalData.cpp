/*
 * Registers the effect's string table at global setup, keeps the resulting reference in a global
 * handle, and unregisters it from there at setdown. Setup publishes the handle, flags and version
 * only once both registration and allocation have worked.
 */
#include "host/GlobalData.h"

#include "host/EffectIdentity.h"
#include "host/Messages.h"
#include "host/StringTable.h"

namespace tonvane {

namespace {
// Longest decimal text of a 32-bit long: "-2147483648".
constexpr int kMaxLongDigits = 11;
}

// For a text such as "v%ld.%ld" the check counts 2 plain characters and 2 times 11 digits, 24 in
// all, which fits the buffer.
int32_t about(const InData* in, OutData* out)
{
    const char* text = lookupText(in, StrAbout);
    // The text comes from the host's dictionary: it serves as the format only
    // when its directives are exactly the two version numbers.
    if (isSafeFormat(text, 2, kMaxLongDigits, sizeof out->returnMessage))
        in->utils->sprintf(out->returnMessage, text, long(kVersionMajor), long(kVersionMinor));
    else
        copyBounded(out->returnMessage, sizeof out->returnMessage, text);
    return ErrNone;
}

int32_t globalSetup(InData* in, OutData* out)
{
    StringTableRef ref = &gStringTableDescriptor;
    int32_t err = in->interact.registerStrings(&ref, VT_REGISTER_STRINGS_CODE);
    if (err == ErrNone) {
        VtHandle global = in->utils->newHandle(sizeof(StringTableRef));
        if (global != nullptr) {
            *static_cast<StringTableRef*>(*global) = ref;
            out->globalData = global;
            in->globalData = global;
            out->outFlags |= kGlobalFlags;
            out->version = kEffectVersion;
            return ErrNone;
        }
        err = ErrOutOfMemory;
    }
    // Reached when registration or allocation failed. No global handle was published, so setdown
    // could not unregister this reference later.
    if (ref != nullptr) in->interact.unregisterStrings(&ref);
    out->outFlags |= OutFlagDisplayErrorMessage;
    in->utils->strcpy(out->returnMessage, "Tonvane could not be initialized.");
    return err;
}

int32_t globalSetdown(InData* in, OutData* out)
{
    VtHandle global = in->globalData;
    if (global == nullptr) return ErrNone;
    // An empty handle has no reference to unregister, but is still disposed and cleared below.
    if (*global != nullptr) {
        auto* ref = static_cast<StringTableRef*>(*global);
        in->interact.unregisterStrings(ref);
        *ref = nullptr;
    }
    in->utils->disposeHandle(global);
    out->globalData = nullptr;
    in->globalData = nullptr;
    return ErrNone;
}

}  // namespace tonvane
