// A verb of vthost: its name, its line in `vthost --help`, and what runs it
// with the arguments after its name, returning the process's exit status.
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

}  // namespace vthost
