/* Veltrane host interface: fundamental types, error codes and command selectors.
 *
 * Our own stand-in for the host's plug-in interface, written from what the
 * effect expects of it. Plain C so that it compiles as C and as C++.
 * Every integer has a fixed width because the host is built by another
 * compiler; the layouts here are the contract between the two binaries. */
#ifndef VELTRANE_BASE_H
#define VELTRANE_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define VT_EXTERN_C extern "C"
#else
#define VT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define VT_EXTERN_C
#endif

/* A host memory handle: the address of the address of the content.
 * The content may move while unlocked; lockHandle pins it. */
typedef void **VtHandle;

/* Error codes. Every host call and every plug-in handler returns one. */
enum {
    ErrNone = 0,
    ErrInternalStructDamaged = 3,
    ErrOutOfMemory = 4,
    ErrBadArgument = 514,
    ErrSuiteUnavailable = 516,
    ErrNoSequenceMemory = -108
};

/* Command selectors passed to FilterMain. */
enum {
    CmdAbout = 0,
    CmdGlobalSetup = 1,
    CmdUnused2 = 2,
    CmdGlobalSetdown = 3,
    CmdParamsSetup = 4,
    CmdSequenceSetup = 5,
    CmdSequenceResetup = 6,
    CmdSequenceFlatten = 7,
    CmdSequenceSetdown = 8,
    CmdEvent = 15,
    CmdAudioRender = 19,
    CmdAudioSetup = 20,
    CmdAudioSetdown = 21,
    CmdLast = 21
};

/* OutData outFlags bits. */
#define OutFlagSendSequenceFlatten 0x10u
#define OutFlagDisplayErrorMessage 0x100u
#define OutFlagCustomUi 0x8000u
#define OutFlagAudioDependsOnPast 0x10000000u
#define OutFlagAudioOnly 0x80000000u

/* Sound description: one span of interleaved samples. */
enum { SoundFormatSignedInt = 1, SoundFormatFloat = 2 };

typedef struct SoundDesc {
    double sampleRate;       /* frames per second */
    int16_t channelCount;    /* samples per frame, interleaved */
    int16_t format;          /* SoundFormatSignedInt or SoundFormatFloat */
    int16_t bytesPerSample;  /* the effect takes float 4, signed integer 2 or 1 */
    int16_t reserved;        /* not read by effects */
    int32_t frameCount;      /* frames in data; informational, not read by effects */
    int32_t reserved2;
    void *data;              /* interleaved samples; host memory, valid until the command returns */
} SoundDesc;

VT_STATIC_ASSERT(offsetof(SoundDesc, channelCount) == 8, "SoundDesc layout");
VT_STATIC_ASSERT(offsetof(SoundDesc, data) == 24, "SoundDesc layout");
VT_STATIC_ASSERT(sizeof(SoundDesc) == 32, "SoundDesc size");

/* Bytes of OutData returnMessage, the terminator included. */
#define VT_RETURN_MESSAGE_SIZE 256

#endif
