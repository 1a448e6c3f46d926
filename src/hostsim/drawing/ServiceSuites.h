// The function tables of the four drawing suites and the two custom UI
// suites, as the drawing service hands them out. Their functions carry no
// context and report to the thread's current service.
#pragma once

#include "canvora/CanvoraSuites.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim::drawing::service {

extern const CanvoraDrawSuite1 kDrawSuite;
extern const CanvoraSupplierSuite1 kSupplierSuite;
extern const CanvoraSurfaceSuite2 kSurfaceSuite;
extern const CanvoraPathSuite1 kPathSuite;
extern const CustomUiSuite1 kCustomUiSuite;
extern const OverlayThemeSuite1 kThemeSuite;

}  // namespace hostsim::drawing::service
