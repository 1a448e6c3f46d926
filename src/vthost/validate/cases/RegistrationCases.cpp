// Registration: what the file says without running anything, what
// PluginDataEntryFunction says, and that the two agree; the About text and
// the global setup's answer.
#include <cstring>
#include <string>

#include "hostsim/Host.h"
#include "hostsim/Session.h"
#include "vthost/reader/RegistrationText.h"
#include "vthost/reader/PiplDecoder.h"
#include "vthost/validate/cases/CaseGroups.h"
#include "vthost/validate/harness/HostedEffect.h"
#include "vthost/validate/harness/PluginUnderTest.h"
#include "vthost/validate/oracles/EffectFacts.h"

namespace vthost::validate {

namespace {

// Each property's vendor is compared with this code in checkResource. The failure message there
// spells '9KRW' out by hand, so the two change together.
constexpr uint32_t kVendorCode = pipl::fourCharCode("9KRW");
constexpr uint32_t kEffectKind = pipl::fourCharCode("eFKT");

// The registration resource decoded and interpreted; the case fails when it
// cannot be.
bool readRegistration(CaseContext& context, pipl::Resource& resource, pipl::Registration& registration)
{
    // Decoding and interpreting are two steps, and either may throw. Only reader::ReadError
    // becomes a case failure here; another exception type passes through to the caller. On false
    // the registration is unusable, so callers must test the result before reading it. contents()
    // is dereferenced without a test, so a caller that may run without the file has to check it
    // first, as checkGlobalSetup does.
    try {
        resource = pipl::decode(context.plugin().contents()->registration);
        registration = pipl::interpret(resource);
        return true;
    } catch (const reader::ReadError& e) {
        context.fail(std::string("the registration resource cannot be read: ") + e.what());
        return false;
    }
}

// The text after "=" of a localization key: what shows when no dictionary has it.
std::string defaultText(const std::string& key)
{
    // Only the first '=' splits the key: "a/b=Gain" gives "Gain" and "a/b=x=y" gives "x=y". A key
    // without '=' and a key ending in '=' both give an empty string, so the name check in
    // checkResource treats them alike.
    const std::size_t at = key.find('=');
    return at == std::string::npos ? std::string() : key.substr(at + 1);
}

// Judges the resource on its own, without calling the plug-in. Once it can be read, no failed
// check ends the function, so a single run reports every deviation.
void checkResource(CaseContext& context)
{
    pipl::Resource resource;
    pipl::Registration r;
    if (!readRegistration(context, resource, r)) return;
    context.check(resource.formatVersion == 1, "format version " + std::to_string(resource.formatVersion) + ", not 1");
    context.check(resource.reserved == 0, "reserved field " + std::to_string(resource.reserved) + ", not 0");
    // The 12 in the message is a literal while the comparison uses facts::kPropertyCount; a change
    // to one needs the other.
    context.check(int(resource.properties.size()) == facts::kPropertyCount,
                  std::to_string(resource.properties.size()) + " properties, not 12");
    context.check(resource.trailingBytes == 0, std::to_string(resource.trailingBytes) + " bytes after the last property");
    for (std::size_t i = 0; i < resource.properties.size(); ++i) {
        const pipl::Property& p = resource.properties[i];
        // Messages count properties from 1, so index 0 is reported as "property 1".
        context.check(p.vendor == kVendorCode, "property " + std::to_string(i + 1) + " has vendor '" +
                                                   pipl::fourCharText(p.vendor) + "', not '9KRW'");
        context.check(p.id == 0, "property " + std::to_string(i + 1) + " has identifier " + std::to_string(p.id));
    }
    // The interpreted fields can each be absent. Below, absence is reported first and the value is
    // looked at only in the else branch, which keeps an empty field from being dereferenced.
    const auto missing = [&](const char* what) { context.fail(std::string("no ") + what + " property"); };
    if (!r.kind) missing("kind");
    else context.check(*r.kind == kEffectKind, "kind " + describeKind(*r.kind) + ", not an effect 'eFKT'");
    if (!r.nameKey) missing("name");
    else context.check(!defaultText(*r.nameKey).empty(), "the name key " + vthost::quoted(*r.nameKey) + " has no default text");
    // Only presence is asked for here; the category's text is compared with the callback's in
    // checkRegistrationAgrees.
    if (!r.categoryKey) missing("category");
    if (!r.entryPoint) missing("x86-64 entry point");
    else context.check(*r.entryPoint == "FilterMain", "entry point " + vthost::quoted(*r.entryPoint) + ", not \"FilterMain\"");
    if (!r.matchName) missing("match name");
    else context.check(!r.matchName->empty(), "an empty match name");
    if (!r.propertyListVersion) missing("property list version");
    else context.check(r.propertyListVersion->major == 2 && r.propertyListVersion->minor == 0,
                       "property list version " + std::to_string(r.propertyListVersion->major) + "." +
                           std::to_string(r.propertyListVersion->minor) + ", not 2.0");
    if (!r.effectVersion) missing("effect version");
    else context.check(*r.effectVersion == facts::kEffectVersion,
                       "effect version " + describeEffectVersion(*r.effectVersion) + ", not " +
                           describeEffectVersion(facts::kEffectVersion));
    if (!r.globalFlags) missing("global flags");
    else context.check(*r.globalFlags == facts::kGlobalFlags,
                       "global flags " + describeGlobalFlags(*r.globalFlags) + ", not 0x90008010");
    // The last four need only be present. The values of the interface version and 'vtFL' are
    // compared with what the callback receives in checkRegistrationAgrees.
    if (!r.interfaceVersion) missing("interface version");
    if (!r.infoFlags) missing("information flags");
    if (!r.registrationFlags) missing("'vtFL'");
    if (!r.reserved) missing("'vtRD'");
}

void checkExports(CaseContext& context)
{
    const auto& exports = context.plugin().contents()->exports;
    // The reader decides whether the export set is right; everything after this line only builds
    // the failure message.
    if (reader::exportsExactlyEntryPoints(exports)) return;
    // An export without a name is listed by its ordinal, for example "#7", followed by its kind in
    // parentheses. An empty export list reads "none".
    std::string names;
    for (const auto& s : exports)
        names += (names.empty() ? "" : ", ") + (s.name.empty() ? "#" + std::to_string(s.ordinal) : s.name) + " (" +
                 reader::symbolKindName(s.kind) + ")";
    context.fail("exports are not exactly the functions FilterMain and PluginDataEntryFunction: " +
                 (names.empty() ? std::string("none") : names));
}

// Compares two statements of the same facts: the fields decoded from the file and the arguments
// PluginDataEntryFunction hands to the host's callback.
void checkRegistrationAgrees(CaseContext& context)
{
    pipl::Resource resource;
    pipl::Registration r;
    if (!readRegistration(context, resource, r)) return;
    // The callback's answer must come back unchanged, whatever it is.
    for (int32_t answer : {0, 1234, -5}) {
        // A new Host for each answer starts with no recorded calls or violations, so exactly one
        // call is expected every time round the loop.
        hostsim::Host host;
        host.registration().setResult(answer);
        const int32_t result = host.registerEffect(context.plugin().dataEntry());
        ++context.figures().inputs;
        context.check(result == answer, "PluginDataEntryFunction returned " + std::to_string(result) +
                                            " when the callback answered " + std::to_string(answer));
        const auto& calls = host.registration().calls();
        // This must come before calls[0] is read: with no recorded call there would be no element
        // to refer to.
        if (!context.check(calls.size() == 1, "the registration callback was called " +
                                                   std::to_string(calls.size()) + " times, not once"))
            continue;
        context.check(host.violations().empty(), "registration broke a host rule: " + host.violations().describeAll());
        // The arguments are compared only for answer 0. The answers 1234 and -5 test that the
        // result passes through, so a mismatched field is reported once and not three times.
        if (answer != 0) continue;
        const hostsim::RegistrationCall& c = calls[0];
        context.check(c.hostPtr == host.registration().hostPointer(), "the host pointer was not passed back");
        const auto differs = [&](const char* what, const std::string& got, const std::string& resourceValue) {
            context.fail(std::string(what) + ": PluginDataEntryFunction says " + got + ", the resource " + resourceValue);
        };
        // A field the resource lacks is skipped here and in the comparisons below, since
        // checkResource already reports it as missing.
        if (r.nameKey && c.nameKey != *r.nameKey) differs("name key", vthost::quoted(c.nameKey), vthost::quoted(*r.nameKey));
        if (r.matchName && c.matchName != *r.matchName) differs("match name", vthost::quoted(c.matchName), vthost::quoted(*r.matchName));
        if (r.entryPoint && c.entryPointName != *r.entryPoint)
            differs("entry point", vthost::quoted(c.entryPointName), vthost::quoted(*r.entryPoint));
        if (r.kind && c.kind != *r.kind) differs("kind", describeKind(c.kind), describeKind(*r.kind));
        if (r.interfaceVersion &&
            (c.interfaceMajor != r.interfaceVersion->major || c.interfaceMinor != r.interfaceVersion->minor))
            differs("interface version", std::to_string(c.interfaceMajor) + "." + std::to_string(c.interfaceMinor),
                    std::to_string(r.interfaceVersion->major) + "." + std::to_string(r.interfaceVersion->minor));
        if (r.registrationFlags && c.flagsValue != *r.registrationFlags)
            differs("'vtFL' value", std::to_string(c.flagsValue), std::to_string(*r.registrationFlags));
        // The two category keys differ by design; they must name the same category.
        if (r.categoryKey && defaultText(c.categoryKey) != defaultText(*r.categoryKey))
            differs("category", vthost::quoted(c.categoryKey), vthost::quoted(*r.categoryKey));
    }
}

void checkAbout(CaseContext& context)
{
    // The plain text first, then texts a translator might give: a format
    // the host's sprintf must not see, and one longer than the message.
    struct Variant {
        const char* what;
        std::string translation;  // empty: the table's own text
    };
    // The second text holds %s, which makes sprintf read through a pointer argument, and %n, which
    // makes it write through one. The third is 609 characters: 9 for "v%ld.%ld " and 600 of 'x'.
    const Variant variants[] = {
        {"the table's about text", ""},
        {"a translated about text with %s and %n in it", "Tonvane %s%n%s v%ld.%ld"},
        {"a translated about text of 600 characters", "v%ld.%ld " + std::string(600, 'x')},
    };
    for (const Variant& v : variants) {
        // Each variant gets its own effect and host, so a translation set for one cannot show up
        // in the next.
        HostedEffect effect(context);
        // The translation is set before GlobalSetup, so it is in place for every command that
        // could look the string up.
        if (!v.translation.empty()) effect.host().strings().setTranslation(facts::stringPath(0), v.translation);
        // A failed setup ends the whole case, not just this variant, because About has nothing to
        // run on.
        if (effect.send(effect.first(), CmdGlobalSetup, "GlobalSetup") != ErrNone) return;
        effect.send(effect.first(), CmdAbout, std::string("About with ") + v.what);
        ++context.figures().inputs;
        const std::string text = messageOf(effect.first());
        // The table's own text must name the version and keep no '%'. For the %s text two results
        // pass: the translation copied verbatim, or any text that names the version. The long text
        // matches neither branch, so its wording is not judged, only the flags and the effect's
        // run.
        if (v.translation.empty()) {
            context.check(text.find(facts::kVersionText) != std::string::npos,
                          "the about text does not name " + std::string(facts::kVersionText) + ": " +
                              vthost::quoted(text));
            context.check(text.find('%') == std::string::npos, "the about text kept a format directive: " + vthost::quoted(text));
        }
        else if (v.translation.find("%s") != std::string::npos)
            context.check(text == v.translation || text.find(facts::kVersionText) != std::string::npos,
                          "About used an unsafe translated text as a format: " + vthost::quoted(text));
        context.check(effect.first().lastOut().outFlags == 0,
                      "About with " + std::string(v.what) + " set outFlags " + hex32(effect.first().lastOut().outFlags));
        effect.finish();
    }
}

void checkGlobalSetup(CaseContext& context)
{
    pipl::Resource resource;
    pipl::Registration r;
    // This case does not require the file, so contents() may be null; the && then keeps
    // readRegistration from dereferencing it. Without a resource the checks against facts still
    // run and only the comparisons with the resource drop out. A resource that is there but
    // unreadable still fails the case.
    const bool haveResource = context.plugin().contents() != nullptr && readRegistration(context, resource, r);
    hostsim::Host host;
    InData in = host.makeInData();
    OutData out = host.makeOutData();
    // A bit the host set itself must survive.
    constexpr uint32_t kHostBit = 0x4;
    // The bit must lie outside the effect's own flags, or masking it off below would hide one of
    // them. 0x4 is not part of 0x90008010.
    out.outFlags = kHostBit;
    const FilterMainFn entry = context.plugin().filterMain();
    const int32_t result = hostsim::sendDirect(host, entry, CmdGlobalSetup, in, out);
    ++context.figures().commands;
    // Without a successful setup there is no global data to examine or set down, so the rest is
    // skipped.
    if (!context.check(result == ErrNone, "GlobalSetup returned " + std::to_string(result))) return;
    context.check(out.version == facts::kEffectVersion, "GlobalSetup set version " + hex32(out.version));
    if (haveResource && r.effectVersion)
        context.check(out.version == *r.effectVersion, "GlobalSetup's version " + hex32(out.version) +
                                                           " differs from the resource's " + hex32(*r.effectVersion));
    // With the host's bit kept, outFlags should be 0x90008014; removing 0x4 leaves 0x90008010 to
    // compare. Whether the bit survived is checked separately below.
    const uint32_t flags = out.outFlags & ~kHostBit;
    context.check(flags == facts::kGlobalFlags, "GlobalSetup set out flags " + describeGlobalFlags(flags));
    if (haveResource && r.globalFlags)
        context.check(flags == *r.globalFlags, "GlobalSetup's flags " + hex32(flags) + " differ from the resource's " +
                                                   hex32(*r.globalFlags));
    context.check((out.outFlags & kHostBit) != 0, "GlobalSetup cleared an out flag the host had set");
    context.check(out.globalData != nullptr && out.globalData == in.globalData,
                  "GlobalSetup did not put the same handle into InData and OutData globalData");
    context.check(host.strings().registeredCount() == 1,
                  std::to_string(host.strings().registeredCount()) + " string tables registered, not 1");

    // GlobalSetdown gets fresh blocks that carry over only the global data handle, in both InData
    // and OutData, so it cannot rely on anything else left in the blocks from setup.
    InData down = host.makeInData();
    down.globalData = out.globalData;
    OutData downOut = host.makeOutData();
    downOut.globalData = out.globalData;
    context.check(hostsim::sendDirect(host, entry, CmdGlobalSetdown, down, downOut) == ErrNone, "GlobalSetdown did not return 0");
    context.check(downOut.globalData == nullptr && down.globalData == nullptr,
                  "GlobalSetdown left globalData in InData or OutData");
    context.check(host.strings().registeredCount() == 0, "GlobalSetdown left the string table registered");
    InData again = host.makeInData();
    // A second setdown, after the first has released everything, must also return 0 when there is
    // no global data.
    again.globalData = nullptr;
    OutData againOut = host.makeOutData();
    context.check(hostsim::sendDirect(host, entry, CmdGlobalSetdown, again, againOut) == ErrNone,
                  "GlobalSetdown without global data did not return 0");
    // Adds the two setdowns to the setup counted earlier, three commands in all.
    context.figures().commands += 2;
    // Violations and live handles are read last, so they cover the setup and both setdowns.
    context.check(host.violations().empty(), host.violations().describeAll());
    context.check(host.handles().live().empty(), "handles alive after GlobalSetdown: " + host.handles().describeLive());
}

}  // namespace

std::vector<CaseDefinition> registrationCases()
{
    // The checks that dereference contents() untested declare NeedsFile, and those that call into
    // the plug-in declare NeedsEntryPoints; the agreement case does both. A check that starts
    // using the other source needs its flag here changed, or its own test as in checkGlobalSetup.
    return {
        {"registration.resource",
         "the registration resource decodes into the effect's 12 properties with its kind, entry point, version and flags",
         NeedsFile, checkResource},
        {"registration.exports", "the library exports exactly the functions FilterMain and PluginDataEntryFunction",
         NeedsFile, checkExports},
        {"registration.agrees",
         "PluginDataEntryFunction calls back once, returns the callback's answer and says what the resource says",
         NeedsFile | NeedsEntryPoints, checkRegistrationAgrees},
        {"registration.about",
         "About writes a text naming its version, sets no flag, and survives translated texts that are unsafe formats or too long",
         NeedsEntryPoints, checkAbout},
        {"registration.global-setup",
         "GlobalSetup answers the resource's version and flags, keeps the host's bits, and GlobalSetdown undoes it all",
         NeedsEntryPoints, checkGlobalSetup},
    };
}

}  // namespace vthost::validate
