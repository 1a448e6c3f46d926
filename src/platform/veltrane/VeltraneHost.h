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

/* Contracts below name, in brackets, the commands in which a callback may be
 * called or a field means something; a field outside them holds nothing the
 * effect may rely on. Spans count sample frames of the layer from its first
 * frame (0), as [start, start + duration); the effect checks every span from
 * the host before it touches memory. The host sends one instance's commands
 * one at a time. */

/* The host's token for one effect instance; only passed back to the host. */
typedef struct VtEffectRefOpaque *VtEffectRef;

/* The value through which the host knows a registered string table. */
typedef const void *StringTableRef;

/* Number passed with registerStrings; its meaning belongs to the host. */
#define VT_REGISTER_STRINGS_CODE 4119

typedef struct InteractCallbacks {
    /* [ParamsSetup] Declares a parameter at index, -1 appending it; def is
     * copied during the call. ErrNone, or an error code the effect returns. */
    int32_t (*addParam)(VtEffectRef effect, int32_t index, const ParamRecord *def);
    /* [AudioRender] done of total frames of the input span rendered. 0 to go
     * on; any other answer asks the effect to stop and return that answer. */
    int32_t (*reportProgress)(VtEffectRef effect, int32_t done, int32_t total);
    /* [ParamsSetup, once, after the parameters] Registers the custom UI.
     * ErrNone or an error code. */
    int32_t (*registerUi)(VtEffectRef effect, const CustomUiInfo *info);
    /* [GlobalSetup] Registers the string table *ref names; the host may write
     * its own reference into *ref, which then names the table. ErrNone or an
     * error code. */
    int32_t (*registerStrings)(StringTableRef *ref, int32_t code);
    /* [any command after registerStrings] Entry id's text, translated; zero1
     * and zero2 are 0. Never null; host memory, valid until the table is
     * unregistered. Its length is the host's: a text, not a format. */
    const char *(*lookupString)(StringTableRef ref, int32_t id, int32_t zero1, int32_t zero2);
    /* [GlobalSetdown] Forgets the registered table. */
    void (*unregisterStrings)(StringTableRef *ref);
} InteractCallbacks;

/* [any command] The host's memory and C library; never null, valid for the command. */
typedef struct UtilCallbacks {
    /* A new handle to size bytes, zeroed and unlocked; null when out of memory.
     * The caller owns it until disposeHandle or until it hands it to the host. */
    VtHandle (*newHandle)(uint64_t size);
    /* Pins the content of a live handle and answers its address; null on
     * failure. Locks nest. */
    void *(*lockHandle)(VtHandle h);
    /* Undoes one lockHandle of a live handle. */
    void (*unlockHandle)(VtHandle h);
    /* Frees a live handle and its content; h is dead afterwards. */
    void (*disposeHandle)(VtHandle h);
    /* The content's size in bytes. */
    uint64_t (*getHandleSize)(VtHandle h);

    /* The C library's functions of the same names, in double precision. */
    double (*ceil)(double x);
    double (*cos)(double x);
    double (*log10)(double x);
    double (*pow)(double x, double y);
    double (*sin)(double x);
    double (*sqrt)(double x);
    double (*tan)(double x);

    /* The C library's sprintf and strcpy: unbounded. The caller makes sure the
     * result fits (returnMessage: VT_RETURN_MESSAGE_SIZE bytes with the
     * terminator) and passes as a format only a text it has checked. */
    int32_t (*sprintf)(char *buffer, const char *format, ...);
    char *(*strcpy)(char *dest, const char *src);
} UtilCallbacks;

/* [any command] Suites by name and version. Every acquisition is released in
 * the command that made it. */
typedef struct SuiteBroker {
    /* Writes the suite's function table into *suite, or null when the host has
     * none of that name and version; the answer is not to be relied on, *suite
     * is. The table stays valid until the matching release. */
    int32_t (*acquire)(const char *name, int32_t version, const void **suite);
    /* Gives back one acquisition of the suite. */
    int32_t (*release)(const char *name, int32_t version);
} SuiteBroker;

/* What the host passes to every command; host memory, valid until the command
 * returns. The handles are the effect's own, as the notes say. */
typedef struct InData {
    InteractCallbacks interact;
    const UtilCallbacks *utils;     /* never null */
    VtEffectRef effectRef;          /* this instance, for addParam, reportProgress, registerUi and suites */
    /* [AudioSetup, AudioRender] -1 pass-through, 0 draft, 1 best (the effect
     * renders any other value as draft). */
    int32_t quality;
    int32_t reserved;
    /* [every command after GlobalSetup] the handle OutData globalData answered
     * at GlobalSetup; null before. */
    VtHandle globalData;
    /* [SequenceResetup, SequenceFlatten, SequenceSetdown, Event, the audio
     * commands] the instance's handle from SequenceSetup or SequenceResetup;
     * null when the instance has none (Event may come first). */
    VtHandle sequenceData;
    /* [AudioSetup] null, or the handle of a run already set up.
     * [AudioRender, AudioSetdown] the handle AudioSetup answered in OutData
     * frameData; the effect clears this field when it releases the handle. */
    VtHandle frameData;
    /* [AudioSetup] the output span the host wants rendered.
     * [AudioRender] the input span, whose frames are at sourceSound.data. */
    int32_t startSample;
    int32_t durationSamples;
    /* [AudioSetup] the layer's format (data not to be read).
     * [AudioRender] the input span's frames, read only. */
    SoundDesc sourceSound;
    /* Null when the host offers no suites: then every acquisition fails. */
    const SuiteBroker *suiteBroker;
} InData;

/* What the effect answers, read by the host after the command. */
typedef struct OutData {
    /* [GlobalSetup] the effect's version, as its registration gives it. */
    uint32_t version;
    int32_t reserved;
    /* [GlobalSetup] the effect's global handle, passed back in InData
     * globalData; the effect frees it at GlobalSetdown. */
    VtHandle globalData;
    /* [ParamsSetup] the number of parameters declared, the layer's input included. */
    int32_t numParams;
    int32_t reserved2;
    /* [SequenceSetup, SequenceResetup] the instance's handle, passed back in
     * InData sequenceData; freed by the effect at SequenceSetdown. */
    VtHandle sequenceData;
    /* [AudioSetup] the run's handle, passed back in InData frameData until
     * AudioSetdown, at which the effect frees it. */
    VtHandle frameData;
    /* [GlobalSetup] the effect's OutFlag* bits. [any command]
     * OutFlagDisplayErrorMessage: the host shows returnMessage as an error. */
    uint32_t outFlags;
    /* [any command] a text, terminated within the buffer; [About] the About text. */
    char returnMessage[VT_RETURN_MESSAGE_SIZE];
    /* [AudioSetup] written by the effect: the input span it needs, ending where
     * the requested output span ends and starting at or before it.
     * [AudioRender] the output span the host wants written to destSound: it
     * starts at or after the input span's start and ends with it. */
    int32_t startSample;
    int32_t durationSamples;
    int32_t reserved3;
    /* [AudioRender] where the output span's durationSamples frames go; host
     * memory, written only inside the span. Described with the input's format
     * (the effect refuses another); its channel count may differ from the
     * input's, and then nothing is written. */
    SoundDesc destSound;
} OutData;

VT_STATIC_ASSERT(offsetof(InData, utils) == 6 * sizeof(void *), "InData layout");
VT_STATIC_ASSERT(offsetof(InData, sourceSound) == 104, "InData layout");
VT_STATIC_ASSERT(offsetof(OutData, returnMessage) == 44, "OutData layout");
VT_STATIC_ASSERT(offsetof(OutData, destSound) == 312, "OutData layout");

/* [registration, before any command] Registers one effect. ErrNone or an
 * error code. */
typedef int32_t (*RegisterEffectFn)(void *hostPtr, const char *nameKey, const char *matchName,
                                    const char *categoryKey, const char *entryPointName,
                                    uint32_t kind, int32_t interfaceMajor,
                                    int32_t interfaceMinor, int32_t flagsValue);

/* PluginDataEntryFunction: calls registerEffect with hostPtr for each effect
 * of the library and answers ErrNone or the first error. */
typedef int32_t (*PluginDataEntryFn)(void *hostPtr, RegisterEffectFn registerEffect);

/* FilterMain, the entry point of every command: answers ErrNone or an error
 * code and lets no exception out. params holds the instance's parameter
 * values (see ParamList); output is passed on untouched; extra is the
 * EventBlock with CmdEvent. */
typedef int32_t (*FilterMainFn)(int32_t command, InData *in, OutData *out, ParamList params,
                                void *output, void *extra);

#endif
