#include "vthost/sound/AudioFileHeader.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace vthost {

namespace {

// The number after "label" (and spaces or colons) on a line of libsndfile's
// log, searched from from, or -1.
int64_t loggedNumber(const std::string& log, const std::string& label, std::size_t from = 0)
{
    for (std::size_t at = log.find(label, from); at != std::string::npos; at = log.find(label, at + 1)) {
        if (at != 0 && log[at - 1] != '\n' && log[at - 1] != ' ') continue;
        std::size_t p = at + label.size();
        while (p < log.size() && (log[p] == ' ' || log[p] == ':')) ++p;
        if (p >= log.size() || !std::isdigit(static_cast<unsigned char>(log[p]))) continue;
        return std::strtoll(log.c_str() + p, nullptr, 10);
    }
    return -1;
}

// The frames a WAV or AIFF header claims when libsndfile found fewer: the
// WAV data chunk's size over the block alignment, the AIFF COMM chunk's
// frame count.
int64_t claimedFrames(const std::string& log, const SF_INFO& sf)
{
    int64_t claimed = -1;
    if ((sf.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) {
        claimed = loggedNumber(log, "Frames");
    } else if (log.find("(should be") != std::string::npos) {
        const int64_t align = loggedNumber(log, "Block Align");
        const int64_t bytes = loggedNumber(log, "data");
        if (align > 0 && bytes > 0) claimed = bytes / align;
    }
    return claimed > sf.frames ? claimed : 0;
}

}  // namespace

HeaderClaims headerClaims(SNDFILE* file, const SF_INFO& sf)
{
    char text[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, text, sizeof text - 1);
    const std::string log = text;
    HeaderClaims claims;
    claims.claimedFrames = claimedFrames(log, sf);

    // A WAV data chunk of 0 bytes: libsndfile parses on past it, into the
    // audio, and logs where it found no chunk it knows.
    const int major = sf.format & SF_FORMAT_TYPEMASK;
    const std::size_t empty = log.find("\ndata : 0\n");
    if (sf.frames != 0 || (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || empty == std::string::npos)
        return claims;
    const int64_t start = loggedNumber(log, "position", empty);
    const int64_t length = loggedNumber(log, "Length");
    const int64_t align = loggedNumber(log, "Block Align");
    if (start > 0 && length > start && align > 0) {
        claims.unclaimedBytes = length - start;
        claims.unclaimedFrames = claims.unclaimedBytes / align;
    }
    return claims;
}

}  // namespace vthost
