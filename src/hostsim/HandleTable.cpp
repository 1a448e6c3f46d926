/*
 * Hands out memory handles as a host would and logs their misuse. Each handle's content sits
 * between two guard areas, and its record holds the lock count, serial and state. With moving on,
 * unlocked contents are relocated whenever a handle is made, locked or disposed and between
 * commands, so a pointer kept past its unlock goes stale. Old places stay filled and poisoned
 * until the guard check, which looks for writes in them and then frees them.
 */
#include "hostsim/HandleTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsim/CommandName.h"

#if HOSTSIM_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#define HOSTSIM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HOSTSIM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HOSTSIM_POISON(p, n) ((void)(p), (void)(n))
#define HOSTSIM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace hostsim {

namespace {

constexpr unsigned char kGuardByte = 0xFD;

std::string pointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

// Counts calls only while armed. With at set to 3, Once fails the third call alone, and the other
// mode fails the third and all later ones.
bool HandleTable::Fault::fires()
{
    if (at == 0) return false;
    ++seen;
    return mode == FaultMode::Once ? seen == at : seen >= at;
}

HandleTable::HandleTable(ViolationLog& log) : log_(log) {}

HandleTable::~HandleTable()
{
    // Disposed records hold a null block, which free ignores, so this releases just the handles
    // still alive.
    for (Record& record : records_) std::free(record.block);
    for (Retired& old : retired_) {
        HOSTSIM_UNPOISON(old.block, old.bytes);
        std::free(old.block);
    }
}

void HandleTable::betweenCommands() { moveUnlocked(nullptr); }

void HandleTable::recordCalls(bool on)
{
    recording_ = on;
    if (on) sequence_.clear();
}

// Looks the handle up without logging a violation. An unknown or not yet made handle is noted with
// serial 0, which no real handle has, since serials start at 1.
void HandleTable::note(HandleCall::Kind kind, VtHandle handle, uint64_t size)
{
    if (!recording_) return;
    auto it = index_.find(handle);
    sequence_.push_back(HandleCall{kind, it != index_.end() ? records_[it->second].info.serial : 0, size});
}

void HandleTable::moveUnlocked(const Record* except)
{
    if (!moving_) return;
    for (std::size_t index : live_) {
        Record& record = records_[index];
        if (&record != except && record.info.lockCount == 0) move(record);
    }
}

// Copies the block with its guards, so earlier overruns are still found at the new place. The
// handle is the address of the record's content field, so updating that field keeps the handle
// valid while old content pointers go stale. The old block must be filled before it is poisoned.
void HandleTable::move(Record& record)
{
    const std::size_t bytes = std::size_t(record.info.size) + 2 * kGuardSize;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    // Without memory for the new place the content stays where it is.
    if (block == nullptr) return;
    std::memcpy(block, record.block, bytes);
    std::memset(record.block, kRetiredByte, bytes);
    HOSTSIM_POISON(record.block, bytes);
    retired_.push_back(Retired{record.block, bytes, record.info.serial});
    record.block = block;
    record.content = block + kGuardSize;
    ++calls_.moved;
}

// Unpoisons each old block before reading it, then counts bytes that differ from the fill. A stale
// write of the fill value itself goes unnoticed. Returns true when nothing was retired.
bool HandleTable::releaseRetired()
{
    bool clean = true;
    for (Retired& old : retired_) {
        HOSTSIM_UNPOISON(old.block, old.bytes);
        std::size_t written = 0;
        for (std::size_t i = 0; i < old.bytes; ++i) written += old.block[i] != kRetiredByte;
        if (written != 0) {
            clean = false;
            log_.record(ViolationKind::StaleWrite,
                        std::to_string(written) + " byte(s) written where handle #" +
                            std::to_string(old.serial) + "'s content was before the host moved it");
        }
        std::free(old.block);
    }
    retired_.clear();
    return clean;
}

VtHandle HandleTable::newHandle(uint64_t size)
{
    ++calls_.newHandle;
    note(HandleCall::Kind::New, nullptr, size);
    // A manager short of memory compacts before it gives up, so a failing call moves too.
    moveUnlocked(nullptr);
    // The fault is asked first, so a request over the size limit also counts towards the armed
    // call number.
    if (newFault_.fires() || size > kMaxSize) {
        ++calls_.failedNewHandle;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::calloc(std::size_t(size) + 2 * kGuardSize, 1));
    if (block == nullptr) {
        ++calls_.failedNewHandle;
        return nullptr;
    }
    std::memset(block, kGuardByte, kGuardSize);
    std::memset(block + kGuardSize + size, kGuardByte, kGuardSize);
    std::size_t at = records_.size();
    // A disposed record is reused, oldest first, only once more than kQuarantine of them wait, so
    // late use of a disposed handle is still recognised until then. Reuse yields the same handle
    // value again, with a new serial.
    if (disposed_.size() > kQuarantine) {
        at = disposed_.front();
        disposed_.pop_front();
    } else {
        records_.emplace_back();
    }
    Record& record = records_[at];
    record.content = block + kGuardSize;
    record.block = block;
    auto handle = static_cast<VtHandle>(&record.content);
    record.info = HandleInfo{handle, ++made_, size, 0, true, log_.currentCommand()};
    index_[handle] = at;
    live_.push_back(at);
    return handle;
}

HandleTable::Record* HandleTable::find(VtHandle handle, const char* operation)
{
    auto it = index_.find(handle);
    if (it == index_.end()) {
        log_.record(ViolationKind::UnknownHandle,
                    std::string(operation) + " of unknown handle " + pointerText(handle));
        return nullptr;
    }
    Record& record = records_[it->second];
    if (!record.info.alive) {
        log_.record(ViolationKind::DisposedHandle,
                    std::string(operation) + " of disposed " + name(record));
        return nullptr;
    }
    return &record;
}

void* HandleTable::lock(VtHandle handle)
{
    ++calls_.lockHandle;
    note(HandleCall::Kind::Lock, handle);
    // Asked before the lookup, so calls with a bad handle count too. An injected failure still
    // moves the other unlocked contents but leaves the lock count alone.
    bool injected = lockFault_.fires();
    Record* record = find(handle, "lockHandle");
    if (record != nullptr) moveUnlocked(record);
    if (record == nullptr || injected) {
        ++calls_.failedLockHandle;
        return nullptr;
    }
    ++record->info.lockCount;
    return record->content;
}

void HandleTable::unlock(VtHandle handle)
{
    ++calls_.unlockHandle;
    note(HandleCall::Kind::Unlock, handle);
    Record* record = find(handle, "unlockHandle");
    if (record == nullptr) return;
    if (record->info.lockCount == 0) {
        log_.record(ViolationKind::UnlockUnlocked, "unlockHandle of unlocked " + name(*record));
        return;
    }
    --record->info.lockCount;
}

void HandleTable::dispose(VtHandle handle)
{
    ++calls_.disposeHandle;
    note(HandleCall::Kind::Dispose, handle);
    // Checked ahead of find, which would log a second dispose as mere use of a disposed handle.
    auto it = index_.find(handle);
    if (it != index_.end() && !records_[it->second].info.alive) {
        log_.record(ViolationKind::DoubleDispose,
                    "disposeHandle of already disposed " + name(records_[it->second]));
        return;
    }
    Record* record = find(handle, "disposeHandle");
    if (record == nullptr) return;
    if (!guardsIntact(*record))
        log_.record(ViolationKind::HandleOverrun, "bytes written outside " + name(*record) +
                                                      ", found at disposeHandle");
    // This record is left out of the move, as its block is freed next, even if it is still locked.
    moveUnlocked(record);
    std::free(record->block);
    record->block = nullptr;
    record->content = nullptr;
    record->info.alive = false;
    record->info.lockCount = 0;
    std::erase(live_, index_.at(handle));
    disposed_.push_back(index_.at(handle));
}

uint64_t HandleTable::size(VtHandle handle)
{
    ++calls_.getHandleSize;
    note(HandleCall::Kind::Size, handle);
    Record* record = find(handle, "getHandleSize");
    return record != nullptr ? record->info.size : 0;
}

// A disposed handle still yields its info, with alive false, until its record is reused.
std::optional<HandleInfo> HandleTable::info(VtHandle handle) const
{
    auto it = index_.find(handle);
    if (it == index_.end()) return std::nullopt;
    return records_[it->second].info;
}

std::vector<HandleInfo> HandleTable::live() const
{
    std::vector<HandleInfo> result;
    for (std::size_t index : live_) result.push_back(records_[index].info);
    return result;
}

std::string HandleTable::describeLive() const
{
    std::string text;
    for (std::size_t index : live_) {
        const Record& record = records_[index];
        text += name(record) + ", " + std::to_string(record.info.lockCount) + " lock(s), made " +
                (record.info.createdDuring == kNoCommand
                     ? std::string("outside any command")
                     : "during " + commandName(record.info.createdDuring)) +
                "\n";
    }
    return text;
}

bool HandleTable::guardsIntact(const Record& record) const
{
    // The second guard starts right after the content: with a size of 10 it begins at block +
    // kGuardSize + 10.
    const unsigned char* tail = record.block + kGuardSize + record.info.size;
    for (std::size_t i = 0; i < kGuardSize; ++i)
        if (record.block[i] != kGuardByte || tail[i] != kGuardByte) return false;
    return true;
}

bool HandleTable::checkGuards()
{
    bool intact = true;
    // The live handles alone: the check runs after every command, and a long
    // render has made and disposed of many more.
    for (std::size_t index : live_) {
        Record& record = records_[index];
        if (guardsIntact(record)) continue;
        intact = false;
        log_.record(ViolationKind::HandleOverrun, "bytes written outside " + name(record));
        // Restore the guards so one overrun is reported once.
        std::memset(record.block, kGuardByte, kGuardSize);
        std::memset(record.block + kGuardSize + record.info.size, kGuardByte, kGuardSize);
    }
    // The release comes first in the expression because && would skip it after a damaged guard,
    // leaving the retired blocks unchecked and held.
    return releaseRetired() && intact;
}

// Assigning a new Fault restarts the count, so n is counted from this call on, and 0 disarms it.
void HandleTable::failNewHandle(uint64_t n, FaultMode mode) { newFault_ = Fault{n, mode, 0}; }

void HandleTable::failLockHandle(uint64_t n, FaultMode mode) { lockFault_ = Fault{n, mode, 0}; }

void HandleTable::clearFaults()
{
    newFault_ = Fault{};
    lockFault_ = Fault{};
}

std::string HandleTable::name(const Record& record) const
{
    return "handle #" + std::to_string(record.info.serial) + " (" +
           std::to_string(record.info.size) + " bytes)";
}

}  // namespace hostsim
