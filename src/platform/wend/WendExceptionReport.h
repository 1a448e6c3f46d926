// The maker's report of a caught C++ exception to the host.
#pragma once

#include <cstdint>
#include <exception>

#include "veltrane/VeltraneHost.h"

// Turns a caught exception into the host error code the caller returns, and
// into a message the host shows: the exception's text ("Out of memory." for
// std::bad_alloc, "Unknown exception" when it has none) copied, bounded and
// terminated, into out->returnMessage, with OutFlagDisplayErrorMessage set.
// Codes: ErrOutOfMemory for std::bad_alloc and its kin; ErrInternalStructDamaged
// for every other exception, since the library cannot know what failed.
// in is accepted for the host's context and not read; a null out gets no
// message. Never throws.
int32_t Wend_TranslateAndReportException(const std::exception& exception, const InData* in,
                                         OutData* out) noexcept;
