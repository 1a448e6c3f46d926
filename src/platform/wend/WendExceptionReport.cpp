#include "wend/WendExceptionReport.h"

#include <cstring>
#include <new>

namespace {

// The length of text that fits in capacity - 1 bytes without splitting a
// UTF-8 sequence.
std::size_t fittingLength(const char* text, std::size_t capacity) {
    const std::size_t length = strnlen(text, capacity);
    if (length < capacity) {
        return length;
    }
    std::size_t cut = capacity - 1;
    // Back off over continuation bytes to the start of the cut sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

}  // namespace

int32_t Wend_TranslateAndReportException(const std::exception& exception, const InData* in,
                                         OutData* out) noexcept {
    (void)in;
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&exception) != nullptr;
    const int32_t code = outOfMemory ? ErrOutOfMemory : ErrInternalStructDamaged;
    if (out != nullptr) {
        const char* text = outOfMemory ? "Out of memory." : exception.what();
        if (text == nullptr || *text == '\0') {
            text = "Unknown exception";
        }
        const std::size_t length = fittingLength(text, sizeof out->returnMessage);
        std::memcpy(out->returnMessage, text, length);
        out->returnMessage[length] = '\0';
        out->outFlags |= OutFlagDisplayErrorMessage;
    }
    return code;
}
