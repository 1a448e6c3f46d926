// The effect's identity: the one source of what the registration resource
// and PluginDataEntryFunction tell the host.
#pragma once

#include <cstdint>

#include "TonvaneVersion.h"

namespace tonvane {

// A four-character code as the host reads it: the first character in the
// most significant byte.
constexpr uint32_t fourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline constexpr char kNameKey[] = "$$$/VT/Effect/Name/Tonvane=Tonvane";
inline constexpr char kMatchName[] = "KOVR Tonvane";
// The resource and the registration function place the effect in the same
// "Audio" category through two different keys.
inline constexpr char kResourceCategoryKey[] = "$$$/VT/Effect/Category/Audio=Audio";
inline constexpr char kRegistrationCategoryKey[] =
    "$$$/Halvarin/FiltersAndEffects/Category/Audio=Audio";
inline constexpr char kEntryPointName[] = "FilterMain";

inline constexpr uint32_t kEffectKind = fourCharCode("eFKT");
static_assert(kEffectKind == 0x65464B54u);
inline constexpr uint32_t kVendorCode = fourCharCode("9KRW");

inline constexpr int32_t kInterfaceMajor = 13;
inline constexpr int32_t kInterfaceMinor = 15;
inline constexpr int32_t kRegistrationFlags = 1;  // the resource's 'vtFL'
inline constexpr int32_t kResourceReserved = 0;   // the resource's 'vtRD'

// The version is the project's (project(VERSION) in CMakeLists.txt); the
// release stage and the build number are the effect's own. Stored projects
// carry kEffectVersion: changing any part changes what they hold.
inline constexpr int32_t kVersionMajor = TONVANE_VERSION_MAJOR;
inline constexpr int32_t kVersionMinor = TONVANE_VERSION_MINOR;
inline constexpr int32_t kVersionRevision = TONVANE_VERSION_PATCH;
inline constexpr int32_t kVersionStage = 3;
inline constexpr int32_t kVersionBuild = 1;
inline constexpr uint32_t kEffectVersion = (uint32_t(kVersionMajor) << 19) |
                                           (uint32_t(kVersionMinor) << 15) |
                                           (uint32_t(kVersionRevision) << 11) |
                                           (uint32_t(kVersionStage) << 9) | uint32_t(kVersionBuild);

// Sequence flatten before save, custom UI, output depends on earlier input,
// audio only.
inline constexpr uint32_t kGlobalFlags = 0x10u | 0x8000u | 0x10000000u | 0x80000000u;
static_assert(kGlobalFlags == 0x90008010u);

inline constexpr int16_t kPiplInfoFlags = 0;

inline constexpr int16_t kResourceId = 16000;
inline constexpr uint16_t kResourceLanguage = 1033;

}  // namespace tonvane
