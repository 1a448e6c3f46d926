/*
 * Tells whether two paths name one file, and uses that to refuse an output that is also an input.
 */
#include "vthost/output/SameFile.h"

#include <system_error>

namespace vthost {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    // This catches hard links, whose paths differ. An output not yet created falls through to
    // comparing resolved paths, where "x/../a.wav" can match "a.wav".
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

std::string outputOverInput(const std::filesystem::path& output, const std::vector<NamedInput>& inputs)
{
    if (output.empty() || output == "-") return "";
    for (const NamedInput& input : inputs)
        if (!input.path.empty() && input.path != "-" && sameFile(output, input.path))
            return std::string("OUT is ") + input.role + ", which is never written";
    return "";
}

}  // namespace vthost
