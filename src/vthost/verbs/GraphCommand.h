// vthost graph's request: the control drawn as the panel asks for it, and
// the file it is written to. vthost demo draws its graph through it too.
#pragma once

#include <string>

#include "hostsim/drawing/PanelLook.h"
#include "vthost/cli/ParamOptions.h"

namespace vthost {

enum class GraphOutputKind { Png, Svg, Json };

struct GraphRequest {
    std::string plugin;
    std::string output;
    GraphOutputKind kind = GraphOutputKind::Png;
    ParamOptions params;
    double seconds = 0.0;
    hostsim::drawing::OverlayTheme theme;
    int scale = 1;
    double timeoutSeconds = 60.0;  // --timeout, for the process the verb runs in
};

// Loads the plug-in, sends the draw request with the request's settings and
// writes what was drawn; errors name the verb. The exit status.
int drawGraph(const char* verb, const GraphRequest& request);

}  // namespace vthost
