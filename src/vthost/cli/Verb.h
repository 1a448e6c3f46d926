// A verb of vthost: its name, its line in `vthost --help`, what runs it
// with the arguments after its name, returning the process's exit status,
// and the time limit those arguments set.
#pragma once

#include <string>
#include <vector>

namespace vthost {

using Arguments = std::vector<std::string>;

struct Verb {
    const char* name;
    const char* summary;  // one line for `vthost --help`
    int (*run)(const Arguments& args);
    // The --timeout in seconds the arguments give (the verb's default when
    // none is written), 0 for none; nullptr for a verb without one. It reads
    // the command line alone and says nothing: the verb reports its errors.
    double (*timeout)(const Arguments& args) = nullptr;
};

}  // namespace vthost
