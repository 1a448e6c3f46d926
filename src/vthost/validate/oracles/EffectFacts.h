// What the validator expects of Tonvane, as the effect documents it: its
// parameters, texts, limits, the suites it acquires and the look of its
// graph. They are written out here on purpose rather than taken from the
// effect's own headers, so that the effect is checked against them and not
// against itself. So are the other oracles of this folder (the reference
// filter, the graph's checks, the draw faults): they read the documented
// behaviour, never the code they check, and are the one place where a fact
// of the effect is said twice by design.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "TonvaneVersion.h"
#include "canvora/CanvoraSuites.h"
#include "canvora/CanvoraTypes.h"
#include "veltrane/VeltraneSuites.h"

namespace vthost::validate::facts {

// ---- parameters (ParamList indices; 0 is the host's input layer) ----
inline constexpr int kBandCount = 3;
inline constexpr int kParamCount = 14;
inline constexpr int kGraphParam = 1;
constexpr int bandSwitch(int band) { return 2 + 4 * band; }
constexpr int bandFrequency(int band) { return 3 + 4 * band; }
constexpr int bandBandwidth(int band) { return 4 + 4 * band; }
constexpr int bandBoostCut(int band) { return 5 + 4 * band; }

struct SliderFacts {
    const char* name;
    double validMin, validMax, defaultValue;
    int16_t precision;
    int16_t displayFlags;
};
inline constexpr SliderFacts kFrequency{"Frequency", 1.0, 21609.0, 1000.0, 1, 0};
inline constexpr SliderFacts kBandwidth{"Bandwidth", 0.1, 99.0, 20.0, 1, 0};
inline constexpr SliderFacts kBoostCut{"Boost/Cut", -100.0, 100.0, 50.0, 1, 1};
inline constexpr std::array<double, kBandCount> kDefaultFrequency{1000.0, 5000.0, 10000.0};
inline constexpr std::array<bool, kBandCount> kDefaultOn{true, false, false};
inline constexpr uint32_t kFlagCannotTimeVary = 0x2;
inline constexpr uint32_t kFlagBandGroup = 0x20;
inline constexpr uint32_t kCustomUiEventFlags = 4;

// ---- registration ----
// The version is the build's (project(VERSION)), not a fact the effect's
// code could get wrong on its own: read from the build, with the stage (3)
// and build (1) the effect documents, packed as the host reads it.
#define VTHOST_FACTS_TEXT(x) #x
#define VTHOST_FACTS_VERSION(major, minor) "v" VTHOST_FACTS_TEXT(major) "." VTHOST_FACTS_TEXT(minor)
inline constexpr char kVersionText[] = VTHOST_FACTS_VERSION(TONVANE_VERSION_MAJOR, TONVANE_VERSION_MINOR);
#undef VTHOST_FACTS_VERSION
#undef VTHOST_FACTS_TEXT
inline constexpr int kVersionStage = 3;
inline constexpr int kVersionBuild = 1;
inline constexpr uint32_t kEffectVersion = (uint32_t(TONVANE_VERSION_MAJOR) << 19) |
                                           (uint32_t(TONVANE_VERSION_MINOR) << 15) |
                                           (uint32_t(TONVANE_VERSION_PATCH) << 11) | (uint32_t(kVersionStage) << 9) |
                                           uint32_t(kVersionBuild);
inline constexpr uint32_t kGlobalFlags = 0x90008010u;
inline constexpr int kPropertyCount = 12;

// ---- texts ----
// The key path of localized string id: "VT/Tonvane/LStr/0007".
std::string stringPath(int id);
inline constexpr int kOutOfMemoryString = 7;
inline constexpr char kOutOfMemoryDefault[] = "Tonvane could not allocate enough memory to render your request.";
inline constexpr char kInitFailed[] = "Tonvane could not be initialized.";
inline constexpr char kNoSequenceMemory[] = "Not enough memory to executeNAME";
inline constexpr char kSuiteLoadFailed[] = "Couldn't load suite.";
inline constexpr char kAcquireFailed[] = "Not able to acquire VTFX Suite.";
inline constexpr char kBadCache[] = "Bad audio feedback cache";
inline constexpr uint32_t kDisplayMessageFlag = 0x100;

// ---- suites the effect acquires ----
struct SuiteFacts {
    const char* name;
    int32_t version;
};
inline constexpr SuiteFacts kParamUtilsSuite{VT_PARAM_UTILS_SUITE, VT_PARAM_UTILS_SUITE_VERSION};
// The graph's, all of them the drawing service's.
inline constexpr std::array<SuiteFacts, 6> kDrawingSuites{{{CANVORA_DRAW_SUITE, CANVORA_DRAW_SUITE_VERSION},
                                                           {CANVORA_SUPPLIER_SUITE, CANVORA_SUPPLIER_SUITE_VERSION},
                                                           {CANVORA_SURFACE_SUITE, CANVORA_SURFACE_SUITE_VERSION},
                                                           {CANVORA_PATH_SUITE, CANVORA_PATH_SUITE_VERSION},
                                                           {VT_CUSTOM_UI_SUITE, VT_CUSTOM_UI_SUITE_VERSION},
                                                           {VT_OVERLAY_THEME_SUITE, VT_OVERLAY_THEME_SUITE_VERSION}}};

// ---- audio ----
inline constexpr double kTopFrequencyFactor = 0.49;
// The render maps kTopFrequencyFactor of the rate, not half of it, to pi, so
// a band's centre lies at its frequency setting / 0.98.
inline constexpr double kCentrePerSetting = 1.0 / (2.0 * kTopFrequencyFactor);
constexpr double centreOf(double frequencySetting) { return frequencySetting * kCentrePerSetting; }
inline constexpr double kWarmUpSeconds = 0.05;
inline constexpr int32_t kProgressInterval = 1024;
// Kept filter states: two slots for each of two sound formats.
inline constexpr int kMaxKeptStates = 4;
inline constexpr int kKeptStatesPerFormat = 2;

// ---- graph ----
inline constexpr int kControlWidth = 265;
inline constexpr int kControlHeight = 245;
inline constexpr double kGraphTopFrequency = 21609.0;
inline constexpr int kResponsePoints = 128;
inline constexpr int kLabelCount = 7;
inline constexpr std::array<const char*, kLabelCount> kLabels{"+12 dB", " +6 dB", "  0 dB", " -6 dB",
                                                              "-12 dB", "0 Hz",   "21609 Hz"};
inline constexpr std::array<CanvasColour, kBandCount> kBandColours{
    CanvasColour{56683.0f / 65535.0f, 2242.0f / 65535.0f, 1698.0f / 65535.0f, 1.0f},
    CanvasColour{2242.0f / 65535.0f, 56683.0f / 65535.0f, 1698.0f / 65535.0f, 1.0f},
    CanvasColour{0.0f, 0.0f, 54272.0f / 65535.0f, 1.0f}};
// Where curve points lie, relative to the control's corner.
inline constexpr int kCurveLeft = 21, kCurveRight = 219, kCurveTop = 21, kCurveBottom = 198;

}  // namespace vthost::validate::facts
