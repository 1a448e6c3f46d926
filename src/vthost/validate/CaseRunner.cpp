/*
 * Chooses validation cases from the table, runs them one after another and counts the outcomes.
 * runCases() is the loop: it calls runCase() directly or, when isolation is asked for on a system
 * with fork(), through runInChild(). There a child process runs the case and sends its CaseResult
 * back over a pipe, in a byte layout that serialise() and deserialise() must share. A child that
 * is killed or reports incompletely becomes a failed case, so the remaining cases can still run.
 */
#include "vthost/validate/CaseRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "vthost/validate/PluginUnderTest.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vthost::validate {

// A name in only may be a single case or a whole group. An empty list selects the full table, but
// a list of nothing except unknown names selects no case at all. unknown may be null when the
// caller does not want those names.
std::vector<const CaseDefinition*> selectCases(const std::vector<std::string>& only,
                                               std::vector<std::string>* unknown)
{
    std::vector<const CaseDefinition*> selected;
    const auto& table = allCases();
    // Marking table entries instead of appending matches keeps the table's order and selects a
    // case once, even if both its own name and its group are given.
    std::vector<bool> taken(table.size(), false);
    for (const std::string& name : only) {
        bool any = false;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string_view caseName = table[i].name;
            if (caseName == name || caseGroup(caseName) == name) {
                taken[i] = true;
                any = true;
            }
        }
        if (!any && unknown != nullptr) unknown->push_back(name);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        if (only.empty() || taken[i]) selected.push_back(&table[i]);
    return selected;
}

// Checks what the case needs before running it, the file first and the entry points second, and
// returns at the first need that is not met. An exception derived from std::exception, or of any
// other type, turns into a failure of this case and does not reach the caller; a crash is not
// caught here.
CaseResult runCase(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings)
{
    CaseContext context(plugin, settings, definition.name);
    // A library that is damaged or cannot be loaded fails what it cannot
    // answer; entry points without a file, or a file of another platform,
    // only leave the cases that need them unanswered.
    if ((definition.needs & NeedsFile) != 0 && plugin.contents() == nullptr) {
        if (plugin.hasFile() && plugin.isLibraryFile())
            context.fail("the file is not a valid plug-in library: " + plugin.readProblem());
        else
            context.skip("no library file to read: " + plugin.readProblem());
        return context.result();
    }
    if ((definition.needs & NeedsEntryPoints) != 0 && !plugin.loaded()) {
        if (plugin.foreign())
            context.skip("not loaded: " + plugin.loadProblem());
        else
            context.fail("the plug-in cannot be loaded: " + plugin.loadProblem());
        return context.result();
    }
    try {
        definition.run(context);
    } catch (const std::exception& e) {
        context.fail(std::string("the validator stopped: ") + e.what());
    } catch (...) {
        context.fail("the validator stopped on an exception of unknown type");
    }
    return context.result();
}

#if defined(_WIN32)

bool isolationAvailable() { return false; }

#else

bool isolationAvailable() { return true; }

namespace {

// The child's result on the pipe: outcome, figures, then the lines, each
// as its length and its bytes.
void writeAll(int fd, const void* data, std::size_t size)
{
    // A write may take only part of the data, so the loop continues from where it stopped. On an
    // error it gives up silently; the parent then finds the record too short and reports a
    // failure.
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= std::size_t(n);
    }
}

template <class T>
void put(std::string& out, const T& value)
{
    // Copies the value's raw memory, so T must be trivially copyable. Host byte order is fine
    // because the reader is the same program on the same machine.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string serialise(const CaseResult& r)
{
    std::string out;
    put(out, int32_t(r.outcome));
    put(out, r.figures);
    put(out, uint64_t(r.linesDropped));
    put(out, uint64_t(r.lines.size()));
    for (const std::string& line : r.lines) {
        put(out, uint64_t(line.size()));
        out += line;
    }
    return out;
}

// Reads values back in the order they were put. Each call returns false, without moving on, when
// too few bytes are left. It keeps a reference, so the string must outlive it.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    template <class T>
    bool get(T& value)
    {
        // at_ never exceeds the size, so the subtraction cannot wrap. Comparing with what is left
        // also avoids adding a size taken from the data, which could overflow.
        if (bytes_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool text(std::string& value, uint64_t size)
    {
        if (bytes_.size() - at_ < size) return false;
        value.assign(bytes_, at_, std::size_t(size));
        at_ += std::size_t(size);
        return true;
    }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// The fields must be read in exactly the order and with the types serialise() writes. On false, r
// may be partly filled and should not be used.
bool deserialise(const std::string& bytes, CaseResult& r)
{
    Reader in(bytes);
    int32_t outcome = 0;
    uint64_t dropped = 0, count = 0;
    if (!in.get(outcome) || !in.get(r.figures) || !in.get(dropped) || !in.get(count)) return false;
    r.outcome = Outcome(outcome);
    r.linesDropped = std::size_t(dropped);
    // Nothing is reserved from count, so a count larger than the data simply fails at the first
    // line that is missing.
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        std::string line;
        if (!in.get(size) || !in.text(line, size)) return false;
        r.lines.push_back(std::move(line));
    }
    return true;
}

CaseResult crashed(const std::string& line)
{
    CaseResult r;
    r.outcome = Outcome::Fail;
    r.lines.push_back(line);
    return r;
}

// The child works on its own copy of the parent's memory, so what the case changes there does not
// reach the parent; the result arrives only through the pipe. If no pipe or process can be
// created, the case runs in this process, without isolation.
CaseResult runInChild(const CaseDefinition& definition, const PluginUnderTest& plugin, const Settings& settings)
{
    int fds[2];
    if (::pipe(fds) != 0) return runCase(definition, plugin, settings);
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return runCase(definition, plugin, settings);
    }
    if (child == 0) {
        ::close(fds[0]);
        const std::string bytes = serialise(runCase(definition, plugin, settings));
        writeAll(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
        // Straight out: the parent's exit handlers are not the child's to run.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string bytes;
    char buffer[4096];
    // The pipe is drained before waitpid(): a child with more output than the pipe holds would
    // block in write() and never exit if the parent waited first. The end of the data shows only
    // once no process holds the write end, which is why the parent closed its own copy above.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fds[0]);
    int status = 0;
    // A signal handled by the parent can interrupt the wait, which is then repeated so that the
    // child is collected.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the bytes are looked at: a child killed by a signal counts as crashed even if
    // its report had arrived in full.
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return crashed("the case's process was killed by signal " + std::to_string(sig) + " (" +
                       strsignal(sig) + "), the plug-in crashed or was stopped");
    }
    CaseResult result;
    // Exit status 0 alone is not enough. Plug-in code can end the process itself with that status,
    // and then the missing report is what gives it away.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialise(bytes, result))
        return crashed("the case's process ended with status " + std::to_string(WEXITSTATUS(status)) +
                       " before reporting (a sanitizer or an abort in the plug-in: see above)");
    return result;
}

}  // namespace

#endif

RunSummary runCases(const std::vector<const CaseDefinition*>& cases, const PluginUnderTest& plugin,
                    const Settings& settings, bool isolate, const std::function<void(const CaseReport&)>& onDone)
{
    RunSummary summary;
    for (const CaseDefinition* definition : cases) {
#if defined(_WIN32)
        (void)isolate;
        CaseReport report{definition, runCase(*definition, plugin, settings)};
#else
        CaseReport report{definition, isolate ? runInChild(*definition, plugin, settings)
                                              : runCase(*definition, plugin, settings)};
#endif
        summary.figures += report.result.figures;
        switch (report.result.outcome) {
        case Outcome::Pass: ++summary.passed; break;
        case Outcome::Fail: ++summary.failed; break;
        case Outcome::Skip: ++summary.skipped; break;
        case Outcome::Warning: ++summary.warnings; break;
        }
        // Called after each case and before the next one starts, so progress can be shown while
        // the run goes on. It must stay ahead of the move below, which empties report; a callback
        // that needs the data later has to copy it.
        if (onDone) onDone(report);
        summary.cases.push_back(std::move(report));
    }
    return summary;
}

}  // namespace vthost::validate
