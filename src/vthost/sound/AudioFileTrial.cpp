/*
 * Tries a format out by encoding one frame into a byte vector through libsndfile's virtual file
 * calls. tryWriting passes its MemoryFile as the user pointer, and the callbacks get it back
 * through memoryOf to seek, read and write at one shared position. The memory has to outlive
 * sf_close, which can still write through the callbacks.
 */
#include <cstring>
#include <vector>

#include "vthost/sound/AudioFileSndfile.h"

namespace vthost {

namespace {

// A file in memory for libsndfile to write.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

MemoryFile& memoryOf(void* user) { return *static_cast<MemoryFile*>(user); }

sf_count_t memoryLength(void* user) { return sf_count_t(memoryOf(user).bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    MemoryFile& m = memoryOf(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : sf_count_t(m.bytes.size());
    // Only a place before the start is refused; the position may lie past the end.
    if (base + offset < 0) return -1;
    m.position = base + offset;
    return m.position;
}

sf_count_t memoryRead(void* to, sf_count_t count, void* user)
{
    MemoryFile& m = memoryOf(user);
    const sf_count_t size = sf_count_t(m.bytes.size());
    const sf_count_t n = m.position >= size ? 0 : std::min(count, size - m.position);
    if (n > 0) std::memcpy(to, m.bytes.data() + m.position, std::size_t(n));
    m.position += n;
    return n;
}

sf_count_t memoryWrite(const void* from, sf_count_t count, void* user)
{
    MemoryFile& m = memoryOf(user);
    // A write past the end fills the gap with zeros: 5 bytes at 20 in a 10-byte file make it 25
    // bytes long, with 10 to 19 zero.
    if (m.position + count > sf_count_t(m.bytes.size())) m.bytes.resize(std::size_t(m.position + count));
    std::memcpy(m.bytes.data() + m.position, from, std::size_t(count));
    m.position += count;
    return count;
}

sf_count_t memoryTell(void* user) { return memoryOf(user).position; }

}  // namespace

WriteTrial tryWriting(int format, int channels, int sampleRate, const std::vector<int>& channelMap)
{
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory;
    SF_INFO sf{};
    sf.format = format;
    sf.channels = channels;
    sf.samplerate = sampleRate;
    WriteTrial trial;
    SNDFILE* file = sf_format_check(&sf) ? sf_open_virtual(&io, SFM_WRITE, &sf, &memory) : nullptr;
    if (file == nullptr) {
        // A format refused by the check was never opened, so there is no open error to ask
        // libsndfile about.
        trial.why = sf_format_check(&sf) ? sndfileError(nullptr) : "libsndfile cannot write it";
        return trial;
    }
    trial.opened = true;
    // A map whose length differs from channels is not tried, and keepsChannelMap stays false.
    if (!channelMap.empty() && int(channelMap.size()) == channels) {
        std::vector<int> map = channelMap;
        trial.keepsChannelMap =
            sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) == SF_TRUE;
    }
    // A frame of silence: an encoder closed before any frame keeps its set-up.
    const std::vector<float> silence(std::size_t(channels), 0.0f);
    sf_writef_float(file, silence.data(), 1);
    sf_close(file);
    return trial;
}

}  // namespace vthost
