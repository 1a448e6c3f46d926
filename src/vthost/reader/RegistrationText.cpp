/*
 * Turns the raw numbers and bytes of a decoded registration into one-line texts for printing.
 * describePropertyValue ties the formatters together: it switches on a property's key, lets a pipl
 * value reader check and extract the value, and passes the result to the formatter for that kind
 * of value. The formatters take plain numbers or strings, so a caller that already holds an
 * interpreted value can use them directly. No state is kept between calls, and a ReadError from a
 * value reader passes through to the caller.
 */
#include "vthost/reader/RegistrationText.h"

#include <cstdio>
#include <utility>

#include "veltrane/VeltraneBase.h"

namespace vthost {

namespace k = pipl::key;

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Unsigned bytes keep the escape at two digits: 0xe9 gives \xe9, where a sign-extended char
    // would format as ffffffe9 and be cut short by the buffer.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
            out += escaped;
        }
    }
    return out + "\"";
}

std::string hex32(uint32_t value)
{
    // Two characters of prefix, eight digits and the terminator fill the 11 bytes exactly.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

std::string describeKind(uint32_t kind)
{
    std::string text = "'" + pipl::fourCharText(kind) + "' (" + hex32(kind);
    if (kind == pipl::fourCharCode("eFKT")) text += ", effect";
    return text + ")";
}

std::string describeEffectVersion(uint32_t version)
{
    // For 0x000C0601, bit 19 gives major 1, bit 18 is 8 << 15 and so minor 8, 0x600 is 3 << 9 and
    // so stage 3, and the low bit is build 1.
    const pipl::EffectVersion v = pipl::unpackEffectVersion(version);
    char text[96];
    std::snprintf(text, sizeof text, "%s = %u.%u.%u, stage %u, build %u", hex32(version).c_str(), unsigned(v.major),
                  unsigned(v.minor), unsigned(v.revision), unsigned(v.stage), unsigned(v.build));
    return text;
}

std::string describeGlobalFlags(uint32_t flags)
{
    static constexpr std::pair<uint32_t, const char*> kNames[] = {
        {OutFlagSendSequenceFlatten, "send SequenceFlatten before save"},
        {OutFlagCustomUi, "custom UI"},
        {OutFlagAudioDependsOnPast, "audio output depends on earlier input"},
        {OutFlagAudioOnly, "audio only"},
    };
    std::string text = hex32(flags);
    std::string meaning;
    // Starts as the full set and loses each bit that has a name, so what remains is reported as
    // one hex number and no set bit goes unmentioned.
    uint32_t unknown = flags;
    for (const auto& [bit, name] : kNames) {
        if ((flags & bit) == 0) continue;
        meaning += (meaning.empty() ? "" : " | ") + std::string(name);
        unknown &= ~bit;
    }
    if (unknown != 0) meaning += (meaning.empty() ? "" : " | ") + ("unknown " + hex32(unknown));
    return text + " = " + (meaning.empty() ? "none" : meaning);
}

std::string propertyMeaning(uint32_t key)
{
    switch (key) {
    case k::kKind: return "kind";
    case k::kName: return "name key";
    case k::kCategory: return "category key";
    case k::kEntryPointX86_64: return "x86-64 entry point";
    case k::kPropertyListVersion: return "property list version";
    case k::kInterfaceVersion: return "interface version";
    case k::kEffectVersion: return "effect version";
    case k::kInfoFlags: return "information flags";
    case k::kGlobalFlags: return "global flags";
    case k::kMatchName: return "match name";
    case k::kRegistrationFlags: return "registration flags";
    case k::kReserved: return "reserved";
    default: return "unknown";
    }
}

std::string describePropertyValue(const pipl::Property& p)
{
    auto pair = [](pipl::VersionPair v) { return std::to_string(v.major) + "." + std::to_string(v.minor); };
    switch (p.key) {
    case k::kKind: return describeKind(pipl::u32Value(p));
    case k::kName:
    case k::kCategory:
    case k::kMatchName: return quoted(pipl::countedString(p));
    case k::kEntryPointX86_64: return quoted(pipl::zeroTerminatedString(p));
    case k::kPropertyListVersion:
    case k::kInterfaceVersion: return pair(pipl::versionPairValue(p));
    case k::kEffectVersion: return describeEffectVersion(pipl::u32Value(p));
    case k::kInfoFlags: {
        const int16_t flags = pipl::i16Value(p);
        char text[16];
        // Through uint16_t first: a negative value such as -1 then prints as 0xFFFF and not as
        // eight digits.
        std::snprintf(text, sizeof text, "0x%04X", unsigned(uint16_t(flags)));
        return std::string(text) + (flags == 0 ? " = none" : "");
    }
    case k::kGlobalFlags: return describeGlobalFlags(pipl::u32Value(p));
    case k::kRegistrationFlags:
    case k::kReserved: return std::to_string(pipl::i32Value(p));
    default: {
        std::string bytes;
        for (uint8_t b : p.value) {
            char text[4];
            std::snprintf(text, sizeof text, "%02x", unsigned(b));
            bytes += (bytes.empty() ? "" : " ") + std::string(text);
        }
        // Bytes 01 ff read "01 ff"; a value of length zero gets a word of its own so that the
        // printed line is not blank.
        return bytes.empty() ? "(empty)" : bytes;
    }
    }
}

}  // namespace vthost
