// The verbs of vthost. Each lives in its own file and takes the arguments
// after its name; it returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace vthost {

using Arguments = std::vector<std::string>;

struct Verb {
    const char* name;
    const char* summary;  // one line for `vthost --help`
    int (*run)(const Arguments& args);
};

int runInfo(const Arguments& args);
int runValidate(const Arguments& args);
int runGraph(const Arguments& args);
int runAnalyze(const Arguments& args);
// Built where libsndfile is (VTHOST_HAVE_AUDIO).
int runRender(const Arguments& args);
int runDemo(const Arguments& args);

}  // namespace vthost
