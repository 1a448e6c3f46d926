// The host's memory handles. A disposed handle stays in the table until
// kQuarantine more handles have been disposed after it, so a disposed or
// foreign handle is recognised and recorded as a violation instead of being
// followed; only then is its record reused, which bounds the table's memory
// in a long render. Content is zeroed on creation and framed by
// guard bytes, so writes just past either end are caught.
//
// With moving on, the table behaves as a compacting memory manager may: the
// content of every unlocked handle moves before each command
// (betweenCommands) and inside every newHandle, every lockHandle of another
// handle and every disposeHandle. The old block is filled with
// kRetiredByte and kept until the end of the command (checkGuards), where a
// write through the stale address is recorded as a StaleWrite; under
// AddressSanitizer it is also poisoned, so a stale access is reported where
// it happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneBase.h"

// 1 when built with AddressSanitizer (by g++ or clang), which then poisons moved-away blocks.
#if defined(__SANITIZE_ADDRESS__)
#define HOSTSIM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTSIM_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef HOSTSIM_ADDRESS_SANITIZER
#define HOSTSIM_ADDRESS_SANITIZER 0
#endif

namespace hostsim {

struct HandleInfo {
    VtHandle handle;
    uint64_t serial;        // creation order: 1 for the first handle made
    uint64_t size;          // content bytes as requested
    int32_t lockCount;      // lockHandle calls not yet undone
    bool alive;             // false once disposed
    int32_t createdDuring;  // command in progress at creation, or kNoCommand
};

// One handle call as the effect made it, for comparing call sequences.
struct HandleCall {
    enum class Kind { New, Lock, Unlock, Dispose, Size };
    Kind kind;
    uint64_t serial;  // the handle's creation order; 0 for one this table did not make
    uint64_t size;    // with New: the size asked for
    bool operator==(const HandleCall&) const = default;
};

// Which calls an armed fault makes fail.
enum class FaultMode {
    Once,      // only the n-th call
    FromThen,  // the n-th call and every one after it
};

// Calls received so far, failed ones included.
struct HandleCallCounts {
    uint64_t newHandle = 0;
    uint64_t lockHandle = 0;
    uint64_t unlockHandle = 0;
    uint64_t disposeHandle = 0;
    uint64_t getHandleSize = 0;
    uint64_t failedNewHandle = 0;   // answered null (fault or no memory)
    uint64_t failedLockHandle = 0;  // answered null (fault, or a bad handle)
    uint64_t moved = 0;             // contents moved with moving on
};

class HandleTable {
public:
    // Requests above this many bytes are answered null, as out of memory.
    static constexpr uint64_t kMaxSize = uint64_t(1) << 31;
    // Guard bytes before and after each content block.
    static constexpr std::size_t kGuardSize = 16;
    // Disposed handles kept recognisable before their records are reused.
    static constexpr std::size_t kQuarantine = 65536;
    // What the old block of a moved content is filled with.
    static constexpr unsigned char kRetiredByte = 0xDD;

    explicit HandleTable(ViolationLog& log);
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A new unlocked handle with size zeroed bytes; null on an injected fault or no memory.
    VtHandle newHandle(uint64_t size);
    // Adds one lock and yields the content; null (and a violation) for a dead or unknown handle.
    void* lock(VtHandle handle);
    // Removes one lock; a violation if the handle holds none.
    void unlock(VtHandle handle);
    // Frees the content, keeps the record; locked handles may be disposed.
    void dispose(VtHandle handle);
    // Content size; 0 and a violation for a dead or unknown handle.
    uint64_t size(VtHandle handle);

    // The record of a handle this table made, dead or alive; no violation.
    std::optional<HandleInfo> info(VtHandle handle) const;
    // Handles not yet disposed, in creation order.
    std::vector<HandleInfo> live() const;
    // One line per live handle ("handle #3, 48 bytes, 1 lock, made during AudioSetup"); "" if none.
    std::string describeLive() const;
    // Records a HandleOverrun for each live handle whose guard bytes changed,
    // and a StaleWrite for each moved-away block written since; frees those
    // blocks. True if nothing was found.
    bool checkGuards();

    // Turns moving on or off (off by default).
    void setMoving(bool on) { moving_ = on; }
    bool moving() const { return moving_; }
    // The move before a command: every unlocked content moves, with moving on.
    void betweenCommands();

    // Starts (or stops) keeping every call in callSequence(); starting forgets the earlier ones.
    void recordCalls(bool on);
    const std::vector<HandleCall>& callSequence() const { return sequence_; }

    // Makes the n-th newHandle (1-based, counted from this call on) fail; n 0 disarms.
    void failNewHandle(uint64_t n, FaultMode mode = FaultMode::Once);
    // The same for lockHandle.
    void failLockHandle(uint64_t n, FaultMode mode = FaultMode::Once);
    // Disarms both faults.
    void clearFaults();

    const HandleCallCounts& calls() const { return calls_; }

private:
    struct Record {
        void* content;  // the handle points here; null once disposed
        unsigned char* block;
        HandleInfo info;
    };
    struct Retired {
        unsigned char* block;  // filled with kRetiredByte, poisoned under ASan
        std::size_t bytes;
        uint64_t serial;  // of the handle that moved away
    };
    struct Fault {
        uint64_t at = 0;  // 0: disarmed
        FaultMode mode = FaultMode::Once;
        uint64_t seen = 0;
        bool fires();
    };

    Record* find(VtHandle handle, const char* operation);
    bool guardsIntact(const Record& record) const;
    std::string name(const Record& record) const;
    // With moving on: moves every unlocked live content but except's.
    void moveUnlocked(const Record* except);
    void move(Record& record);
    // Checks and frees the moved-away blocks; true if none was written.
    bool releaseRetired();
    void note(HandleCall::Kind kind, VtHandle handle, uint64_t size = 0);

    ViolationLog& log_;
    std::deque<Record> records_;  // never shrinks: element addresses are the handles
    std::deque<std::size_t> disposed_;  // records of disposed handles, oldest first
    uint64_t made_ = 0;
    std::unordered_map<const void*, std::size_t> index_;
    HandleCallCounts calls_;
    Fault newFault_;
    Fault lockFault_;
    bool moving_ = false;
    bool recording_ = false;
    std::vector<HandleCall> sequence_;
    std::vector<std::size_t> live_;  // indices of live records, in creation order
    std::vector<Retired> retired_;
};

}  // namespace hostsim
