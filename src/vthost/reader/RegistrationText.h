// Registration facts as a person reads them: flags by meaning, versions
// unpacked, texts quoted. Shared by the verbs that print a registration.
#pragma once

#include <cstdint>
#include <string>

#include "vthost/reader/PiplDecoder.h"

namespace vthost {

// "text" with \", \\ and \xNN escapes for what is not printable ASCII.
std::string quoted(const std::string& text);

// "0x00000000" style.
std::string hex32(uint32_t value);

// "'eFKT' (0x65464B54, effect)".
std::string describeKind(uint32_t kind);
// "0x000C0601 = 1.8.0, stage 3, build 1".
std::string describeEffectVersion(uint32_t version);
// "0x90008010 = send SequenceFlatten before save | custom UI | ...".
std::string describeGlobalFlags(uint32_t flags);

// The value of one property, decoded by its key ("13.15",
// "\"KOVR Tonvane\"", ...); unknown keys show their bytes in hex. Throws
// ReadError when the value does not fit its key.
std::string describePropertyValue(const pipl::Property& property);
// What the key stands for: "kind", "name key", "interface version", ...
std::string propertyMeaning(uint32_t key);

}  // namespace vthost
