/*
 * Computes SHA-256 digests as hex text, for bytes in memory, for files read in blocks and for the
 * list of parts that makes up a job key. The variants feed a nettle context in their own way and
 * share one finishing step. runBatch compares these strings to decide whether a finished job can
 * be skipped.
 */
#include "vthost/batch/ContentHash.h"

#include <nettle/sha2.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace vthost::batch {

namespace {

std::string hex(const uint8_t (&digest)[SHA256_DIGEST_SIZE])
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t byte : digest) {
        // High half first, two digits for every byte: 0x0f gives "0f", so the text is always 64
        // characters long.
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

std::string digestOf(sha256_ctx& context)
{
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
    return hex(digest);
}

// Each part with its length before it, so that no two lists of parts hash
// the same bytes.
void addPart(sha256_ctx& context, std::string_view part)
{
    // {"ab", "c"} is hashed as "2:ab1:c" and {"a", "bc"} as "1:a2:bc", although the plain
    // concatenations are equal.
    const std::string length = std::to_string(part.size()) + ":";
    sha256_update(&context, length.size(), reinterpret_cast<const uint8_t*>(length.data()));
    sha256_update(&context, part.size(), reinterpret_cast<const uint8_t*>(part.data()));
}

}  // namespace

std::string sha256Hex(std::string_view bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    return digestOf(context);
}

std::optional<std::string> sha256OfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    sha256_ctx context;
    sha256_init(&context);
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and ends the loop, but gcount() still tells how
        // many bytes arrived, so they are hashed before the stream is tested again. An empty file
        // adds zero bytes and gets the digest of empty input.
        sha256_update(&context, std::size_t(in.gcount()), reinterpret_cast<const uint8_t*>(buffer));
    }
    if (in.bad()) return std::nullopt;
    return digestOf(context);
}

std::string contentKey(const std::string& pluginHash, const std::string& inputHash,
                       const std::vector<std::string>& args)
{
    sha256_ctx context;
    sha256_init(&context);
    // The label and the order of the parts belong to the key: changing either makes the keys in
    // existing logs stop matching, and a resume would render those jobs again.
    addPart(context, "vthost render job");
    addPart(context, pluginHash);
    addPart(context, inputHash);
    for (const std::string& arg : args) addPart(context, arg);
    return digestOf(context);
}

}  // namespace vthost::batch
