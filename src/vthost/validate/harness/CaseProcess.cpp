/*
 * Runs one case in a process of its own and carries its result back as bytes. The constructor
 * starts the child, by fork or, on Windows, by starting the executable again with the request
 * packed into a hex argument. The child runs the case and reports the serialised result as its
 * verdict; poll() decodes that, or builds a failure from how the process ended. The bytes carry no
 * field tags, so each writer and its reader must keep the same field order.
 */
#include "vthost/validate/harness/CaseProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "hostsim/CommandName.h"
#include "hostsim/CommandObservers.h"
#include "hostsim/Violations.h"
#include "vthost/child/CrashReport.h"
#include "vthost/child/PluginGuard.h"
#include "vthost/validate/harness/PluginUnderTest.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vthost::validate {

namespace {

// A case's result, as a child sends it: outcome, figures, then the lines,
// each as its length and its bytes.
template <class T>
void put(std::string& out, const T& value)
{
    // The value travels as its bytes in memory, so both ends must agree on the type's layout. The
    // assertion keeps out types such as std::string, whose bytes would hold pointers that mean
    // nothing in the other process.
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, const std::string& text)
{
    // The length is always eight bytes, whatever the width of size_t: "ab" takes ten bytes in all.
    put(out, uint64_t(text.size()));
    out += text;
}

// Reads values back in the order they were put. It holds a reference, so the string must outlive
// it. at_ never passes the end, which keeps the subtraction in the size checks from wrapping
// round.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <class T>
    bool get(T& value)
    {
        if (bytes_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool text(std::string& value)
    {
        uint64_t size = 0;
        // The length is compared with the bytes left, not added to at_, as a huge length could
        // overflow the sum. When the text is short, at_ has already moved past the length, so
        // callers give up on the first false.
        if (!get(size) || bytes_.size() - at_ < size) return false;
        value.assign(bytes_, at_, std::size_t(size));
        at_ += std::size_t(size);
        return true;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

std::string serialise(const CaseResult& r)
{
    std::string out;
    put(out, int32_t(r.outcome));
    put(out, r.figures);
    put(out, uint64_t(r.linesDropped));
    put(out, uint64_t(r.lines.size()));
    for (const std::string& line : r.lines) putText(out, line);
    return out;
}

bool deserialise(const std::string& bytes, CaseResult& r)
{
    Reader in(bytes);
    int32_t outcome = 0;
    uint64_t dropped = 0, count = 0;
    if (!in.get(outcome) || !in.get(r.figures) || !in.get(dropped) || !in.get(count)) return false;
    // Relies on Pass being the first outcome and Fail the last; an outcome added outside that
    // range would be refused here.
    if (outcome < int32_t(Outcome::Pass) || outcome > int32_t(Outcome::Fail)) return false;
    r.outcome = Outcome(outcome);
    r.linesDropped = std::size_t(dropped);
    // No space is reserved from count: one that is too large simply runs out of bytes and returns
    // false. r may then be partly filled, which poll() covers by replacing the whole result.
    for (uint64_t i = 0; i < count; ++i) {
        std::string line;
        if (!in.text(line)) return false;
        r.lines.push_back(std::move(line));
    }
    return in.atEnd();
}

std::string toHex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15: 0xAF becomes
    // "af". Hex is needed because the packed request contains zero bytes, which would end a
    // command-line argument.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool fromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0) return false;
    // Accepts only the lower-case digits toHex writes. "af" gives 10 * 16 + 15 = 175; an
    // upper-case "A" gives -1 and the text is refused.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += char(high * 16 + low);
    }
    return true;
}

const CaseDefinition* caseByName(const std::string& name)
{
    if (name == loadCheck().name) return &loadCheck();
    for (const CaseDefinition& c : allCases())
        if (name == c.name) return &c;
    return nullptr;
}

CaseResult failed(const std::string& line)
{
    CaseResult r;
    r.outcome = Outcome::Fail;
    r.lines.push_back(line);
    return r;
}

// In a case's process: the commands it must not send.
uint64_t g_blocked = 0;

// Ends the case's process, the case not run, before it sends a command an
// earlier case hung in: its time limit need not pass once more.
void stopBeforeBlocked(hostsim::CommandPhase phase, int32_t command, const InData&, const OutData&)
{
    // A command outside 0 to 63 has no bit, so it is never stopped here.
    if (phase != hostsim::CommandPhase::Before || (g_blocked & commandBit(command)) == 0) return;
    CaseResult r;
    r.outcome = Outcome::Skip;
    r.lines.push_back("not run: it sends " + hostsim::commandName(command) +
                      ", in which an earlier case gave no answer in its time limit");
    // The verdict has to go out before the exit below, which does not return to the case. With
    // status 0 the parent takes it as an ordinary answer and shows a skip, not a crash.
    reportVerdict(serialise(r));
#if defined(_WIN32)
    // vthost started for this case alone: its own exit handlers run.
    std::exit(0);
#else
    // _Exit does not write out stdio buffers, so pending output would be lost without these two
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // Straight out: the parent's exit handlers are not the child's to run.
    std::_Exit(0);
#endif
}

// In a case's own process: the case against a plug-in that this process
// loads itself when the case runs its code.
CaseResult runCaseInOwnProcess(const CaseDefinition& definition, const PluginUnderTest& plugin,
                               const Settings& settings)
{
    if (settings.blockedCommands != 0) {
        // Set before the observer is added, since the observer reads it at each command.
        g_blocked = settings.blockedCommands;
        hostsim::addCommandObserver(stopBeforeBlocked);
    }
    // The library is loaded here only for a case that calls its code, when the parent has not
    // loaded it and there is a file. A crash while loading then ends this process and not the run.
    if ((definition.needs & NeedsEntryPoints) == 0 || plugin.loaded() || !plugin.hasFile())
        return runCase(definition, plugin, settings);
    const PluginUnderTest loaded(plugin.path());
    return runCase(definition, loaded, settings);
}

// Why a process that gave no verdict ended, and what it sent of its crash.
CaseResult unanswered(const ChildEnd& end)
{
    // The time-out is tested first, since such a process was stopped by its parent and its end is
    // no crash to describe.
    if (end.kind == ChildEnd::Kind::TimedOut) {
        char text[64];
        std::snprintf(text, sizeof text, "no answer in %g s: the case's process was stopped", end.seconds);
        const std::string command = commandEndedIn(end);
        return failed(text + (command.empty() ? "" : " in " + command));
    }
    if (end.kind == ChildEnd::Kind::NotStarted) return failed("the case's process " + end.describe());
    if (endedFromOutside(end))
        return failed("the case's process " + end.describe() + " before its verdict" + outsideSender(end));
    const std::string command = commandEndedIn(end);
    // An end while loading is named in preference to a command; with neither known, the message
    // gives only how the process ended.
    CaseResult r = failed("the case's process " + end.describe() + " before its verdict" +
                          (endedWhileLoading(end) ? ", while loading the library"
                           : command.empty()      ? ""
                                                  : ", in " + command) +
                          " (a sanitizer's report, if any, is above)");
    for (std::string& line : crashReport(end)) r.lines.push_back(std::move(line));
    return r;
}

}  // namespace

// The range test comes before the shift because shifting by a negative count or by 64 or more is
// undefined. Command 3 gives 8; command 64 gives 0.
uint64_t commandBit(int32_t command) { return command >= 0 && command < 64 ? uint64_t(1) << command : 0; }

CaseProcess::CaseProcess(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings,
                         const Isolation& isolation, double limitSeconds)
    : limit_(limitSeconds)
{
#if defined(_WIN32)
    // This path runs the whole case inside the constructor, with no time limit. end_ is filled in
    // as for a process that answered, and done_ makes poll() return at once without touching
    // child_.
    if (!plugin.hasFile()) {
        // No file to load again in another process: the case runs here.
        result_ = runCase(definition, plugin, settings);
        done_ = true;
        end_.kind = ChildEnd::Kind::Exited;
        end_.hasVerdict = true;
        return;
    }
    std::vector<std::string> args = {"validate"};
    for (std::string& a : caseProcessArguments(definition, plugin, settings)) args.push_back(std::move(a));
    child_.spawn(isolation.executable, args);
#else
    (void)isolation;
    // True only in the child, which ends inside this block; the parent carries on with the
    // constructor. The child has its own copy of the definition, plug-in and settings in memory,
    // so nothing needs encoding.
    if (child_.fork()) {
        watchThePlugin();
        answerAtTimeLimit();
        reportVerdict(serialise(runCaseInOwnProcess(definition, plugin, settings)));
        std::fflush(stdout);
        std::fflush(stderr);
        // Straight out: the parent's exit handlers are not the child's to run.
        ::_exit(0);
    }
#endif
}

bool CaseProcess::poll(int sliceMs)
{
    if (done_) return true;
    if (!child_.poll(limit_, sliceMs, end_)) return false;
    done_ = true;
    // A verdict counts only with exit status 0 and when it decodes to its last byte. Otherwise it
    // is discarded and the case fails with the way its process ended.
    if (!end_.answered(0) || !deserialise(end_.verdict, result_)) result_ = unanswered(end_);
    return true;
}

// A process that crashed inside a command gives kNoCommand too, so only time-outs lead to a
// command being blocked.
int32_t CaseProcess::hungIn() const { return timedOut() ? commandNumberEndedIn(end_) : hostsim::kNoCommand; }

std::vector<std::string> caseProcessArguments(const CaseDefinition& definition, const PluginUnderTest& plugin,
                                              const Settings& settings)
{
    std::string bytes;
    // Settings, name, path: the order runCaseProcess reads them in. Settings goes as raw bytes, so
    // the executable started must have the same Settings layout as this one.
    put(bytes, settings);
    putText(bytes, definition.name);
    const std::u8string path = plugin.path().u8string();
    putText(bytes, std::string(path.begin(), path.end()));
    return {kCaseProcessOption, toHex(bytes)};
}

int runCaseProcess(const std::string& encoded)
{
    std::string bytes;
    Settings settings;
    std::string name, path;
    // Status 2 means the request could not be understood. No verdict is sent then, so the parent
    // reports the case as failed.
    if (!fromHex(encoded, bytes)) return 2;
    Reader in(bytes);
    if (!in.get(settings) || !in.text(name) || !in.text(path) || !in.atEnd()) return 2;
    const CaseDefinition* definition = caseByName(name);
    if (definition == nullptr) return 2;
    answerAtTimeLimit();
    const PluginUnderTest plugin(std::filesystem::path(std::u8string(path.begin(), path.end())), false);
    // The status is 0 even when the case fails: it says only that a verdict was sent, and the
    // outcome is inside it.
    reportVerdict(serialise(runCaseInOwnProcess(*definition, plugin, settings)));
    return 0;
}

}  // namespace vthost::validate
