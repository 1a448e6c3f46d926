// The verbs of vthost, each in its own file in verbs/.
#pragma once

#include "vthost/cli/Verb.h"

namespace vthost {

int runInfo(const Arguments& args);
int runValidate(const Arguments& args);
int runGraph(const Arguments& args);
int runAnalyze(const Arguments& args);
// Built where libsndfile is (VTHOST_HAVE_AUDIO).
int runRender(const Arguments& args);
int runDemo(const Arguments& args);
int runDiff(const Arguments& args);
// Built where cpp-httplib and nlohmann-json are too (VTHOST_HAVE_PREVIEW).
int runPreview(const Arguments& args);

}  // namespace vthost
