/* Veltrane host interface: the callback tables, InData, OutData and the two
 * exported entry points of an effect.
 *
 * Ownership: everything reached through InData and OutData belongs to the
 * host and is valid until the command returns, unless a handle is handed
 * over (globalData, sequenceData, frameData), which the effect then owns. */
#ifndef VELTRANE_HOST_H
#define VELTRANE_HOST_H

#include "VeltraneBase.h"
#include "VeltraneParams.h"

typedef struct VtEffectRefOpaque *VtEffectRef;

/* The value through which the host knows a registered string table. */
typedef const void *StringTableRef;

/* Number passed with registerStrings; its meaning belongs to the host. */
#define VT_REGISTER_STRINGS_CODE 4119

typedef struct InteractCallbacks {
    /* Declares a parameter; index -1 appends. The record is copied. */
    int32_t (*addParam)(VtEffectRef effect, int32_t index, const ParamRecord *def);
    /* Progress of a render: done of total frames. Non-zero asks the effect to stop. */
    int32_t (*reportProgress)(VtEffectRef effect, int32_t done, int32_t total);
    /* Registers the custom UI; called once after the parameters. */
    int32_t (*registerUi)(VtEffectRef effect, const CustomUiInfo *info);
    /* Registers a string table; the host may replace *ref. */
    int32_t (*registerStrings)(StringTableRef *ref, int32_t code);
    /* Text of entry id, valid until the table is unregistered. Never null. */
    const char *(*lookupString)(StringTableRef ref, int32_t id, int32_t zero1, int32_t zero2);
    /* Forgets a registered table. */
    void (*unregisterStrings)(StringTableRef *ref);
} InteractCallbacks;

typedef struct UtilCallbacks {
    /* A new handle of size bytes, content zeroed and unlocked; null when out of memory. */
    VtHandle (*newHandle)(uint64_t size);
    /* Pins the content and yields its address; null on failure. Locks nest. */
    void *(*lockHandle)(VtHandle h);
    /* Undoes one lockHandle. */
    void (*unlockHandle)(VtHandle h);
    /* Frees the handle and its content; the handle is dead afterwards. */
    void (*disposeHandle)(VtHandle h);
    /* Size of the content in bytes. */
    uint64_t (*getHandleSize)(VtHandle h);

    double (*ceil)(double x);
    double (*cos)(double x);
    double (*log10)(double x);
    double (*pow)(double x, double y);
    double (*sin)(double x);
    double (*sqrt)(double x);
    double (*tan)(double x);

    /* The C library's sprintf and strcpy: no bounds, callers check. */
    int32_t (*sprintf)(char *buffer, const char *format, ...);
    char *(*strcpy)(char *dest, const char *src);
} UtilCallbacks;

typedef struct SuiteBroker {
    /* Stores the suite's function table in *suite, or null when unavailable. */
    int32_t (*acquire)(const char *name, int32_t version, const void **suite);
    /* Gives back one acquisition. */
    int32_t (*release)(const char *name, int32_t version);
} SuiteBroker;

typedef struct InData {
    InteractCallbacks interact;
    const UtilCallbacks *utils;
    VtEffectRef effectRef;
    int32_t quality;            /* -1 pass-through, 0 draft, 1 best */
    int32_t reserved;
    VtHandle globalData;
    VtHandle sequenceData;
    VtHandle frameData;
    int32_t startSample;
    int32_t durationSamples;
    SoundDesc sourceSound;
    const SuiteBroker *suiteBroker;
} InData;

typedef struct OutData {
    uint32_t version;
    int32_t reserved;
    VtHandle globalData;
    int32_t numParams;
    int32_t reserved2;
    VtHandle sequenceData;
    VtHandle frameData;
    uint32_t outFlags;
    char returnMessage[VT_RETURN_MESSAGE_SIZE];
    int32_t startSample;
    int32_t durationSamples;
    int32_t reserved3;
    SoundDesc destSound;
} OutData;

VT_STATIC_ASSERT(offsetof(InData, utils) == 6 * sizeof(void *), "InData layout");
VT_STATIC_ASSERT(offsetof(InData, sourceSound) == 104, "InData layout");
VT_STATIC_ASSERT(offsetof(OutData, returnMessage) == 44, "OutData layout");
VT_STATIC_ASSERT(offsetof(OutData, destSound) == 312, "OutData layout");

/* Registration callback given to PluginDataEntryFunction. */
typedef int32_t (*RegisterEffectFn)(void *hostPtr, const char *nameKey, const char *matchName,
                                    const char *categoryKey, const char *entryPointName,
                                    uint32_t kind, int32_t interfaceMajor,
                                    int32_t interfaceMinor, int32_t flagsValue);

typedef int32_t (*PluginDataEntryFn)(void *hostPtr, RegisterEffectFn registerEffect);

/* The single entry point of every command. output is passed on untouched;
 * extra is the EventBlock with CmdEvent. */
typedef int32_t (*FilterMainFn)(int32_t command, InData *in, OutData *out, ParamList params,
                                void *output, void *extra);

#endif
