// What a file's header claims against what the file holds, from
// libsndfile's log of the header it parsed: libsndfile trims a length to the
// bytes present, and takes a WAV data chunk that claims no bytes as empty,
// saying so only in its log.
#pragma once

#include <sndfile.h>

#include <cstdint>

namespace vthost {

struct HeaderClaims {
    int64_t claimedFrames = 0;    // the frames the header claims when the file holds fewer, else 0
    int64_t unclaimedBytes = 0;   // bytes after a data chunk that claims none, else 0
    int64_t unclaimedFrames = 0;  // the whole frames those bytes hold
};

HeaderClaims headerClaims(SNDFILE* file, const SF_INFO& sf);

}  // namespace vthost
