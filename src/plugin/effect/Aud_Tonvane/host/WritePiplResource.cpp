// Build tool of the Windows build, compiled and run on the build machine:
// writes the registration resource's bytes to the file it is given, which
// the resource script embeds as the "PIPL" resource.
#include <cstdio>

#include "host/PiplResource.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write-pipl OUT\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const auto& bytes = tonvane::pipl::kBytes;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
