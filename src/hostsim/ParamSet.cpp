/*
 * Keeps parameters in a vector whose position is the parameter index, with an all-zero record in
 * slot 0 for the input layer. Edits to a parameter draw the next number from one generation
 * counter and stamp the parameter with it, and stateToken joins that stamp to a hash of the
 * contents. Reads build on each other: valueAt evaluates the keyframes, recordAt puts the result
 * into a copy of the declaration, and listAt and audioList collect those copies. Out-of-range
 * indexes are answered with false, NaN, an empty list or the slot 0 record.
 */
#include "hostsim/ParamSet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace hostsim {

namespace {

// Atomic, so that sets constructed on different threads still draw different ids.
std::atomic<uint64_t> gNextSetId{1};

// keyframes() returns a reference, so its bad-index answer needs an object that outlives the call.
const std::vector<Keyframe> kNoKeyframes;

// FNV-1a, 64-bit.
class Hash {
public:
    // Hashes the object's raw bytes, so T must be trivially copyable and free of padding. Doubles
    // count by bit pattern: 0.0 and -0.0 hash differently although they compare equal.
    template <typename T>
    void add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) state_ = (state_ ^ b) * 0x100000001b3ull;
    }
    uint64_t value() const { return state_; }

private:
    uint64_t state_ = 0xcbf29ce484222325ull;
};

double initialValue(const ParamRecord& def)
{
    switch (def.type) {
    case ParamTypeCheckBox: return def.u.checkBox.defaultValue != 0 ? 1.0 : 0.0;
    case ParamTypeFloatSlider: return double(def.u.floatSlider.defaultValue);
    default: return 0.0;
    }
}

}  // namespace

std::string declarationProblem(const ParamRecord& def)
{
    // The type is settled first because it decides which union member the later checks may read.
    if (def.type != ParamTypeCheckBox && def.type != ParamTypeNoValue && def.type != ParamTypeFloatSlider)
        return "type " + std::to_string(def.type) + " is none of 4, 9, 10";
    // The terminator must lie inside the array, so a name that fills it completely is refused.
    if (std::memchr(def.name, '\0', sizeof def.name) == nullptr) return "name not terminated within 32 bytes";
    if (def.type == ParamTypeCheckBox) {
        const CheckBoxValue& box = def.u.checkBox;
        if (box.defaultValue > 1) return "check box default " + std::to_string(box.defaultValue) + " is not 0 or 1";
        if (box.label == nullptr) return "check box without a label";
    }
    if (def.type == ParamTypeFloatSlider) {
        const FloatSliderValue& s = def.u.floatSlider;
        // Written so that a NaN anywhere fails.
        if (!(s.validMin <= s.defaultValue && s.defaultValue <= s.validMax))
            return "default outside the valid range";
        if (!(s.sliderMin <= s.defaultValue && s.defaultValue <= s.sliderMax))
            return "default outside the slider range";
        if (s.precision < 0) return "negative precision";
        if (s.displayFlags != ParamDisplayPlain && s.displayFlags != ParamDisplayPercent)
            return "display flags " + std::to_string(s.displayFlags) + " are not 0 or 1";
    }
    return "";
}

ParamListBuffer::ParamListBuffer(std::vector<ParamRecord> records) : records_(std::move(records))
{
    // The addresses are taken once records_ has its final size; a record added later could
    // reallocate the vector and leave these pointers dangling.
    pointers_.reserve(records_.size());
    for (ParamRecord& record : records_) pointers_.push_back(&record);
}

ParamSet::ParamSet() : setId_(gNextSetId++) { reset(); }

// The counter runs on across a reset, so a parameter declared again at the same index gets a new
// stamp and does not match a token taken before.
void ParamSet::reset()
{
    params_.clear();
    params_.push_back(Param{ParamRecord{}, nullptr, 0.0, {}, ++generation_});
}

int32_t ParamSet::append(const ParamRecord& def)
{
    Param& param = params_.emplace_back(Param{def, nullptr, initialValue(def), {}, ++generation_});
    // The string sits behind a shared_ptr so that its characters stay put when params_ grows; a
    // short string held directly in Param would move with it. Records copied out carry the pointer
    // without owning the text. A 300-byte label keeps its first 255 bytes, and c_str() supplies
    // the terminator.
    if (def.type == ParamTypeCheckBox && def.u.checkBox.label != nullptr) {
        const char* text = def.u.checkBox.label;
        std::size_t length = 0;
        while (length < kMaxLabelLength && text[length] != '\0') ++length;
        param.label = std::make_shared<const std::string>(text, length);
        param.def.u.checkBox.label = param.label->c_str();
    }
    return count() - 1;
}

const ParamRecord& ParamSet::declaration(int32_t index) const
{
    // Slot 0 can serve as the fallback because reset puts it back right after clearing.
    return index >= 0 && index < count() ? params_[std::size_t(index)].def : params_[0].def;
}

bool ParamSet::settable(int32_t index) const
{
    if (index <= 0 || index >= count()) return false;
    uint32_t type = params_[std::size_t(index)].def.type;
    return type == ParamTypeCheckBox || type == ParamTypeFloatSlider;
}

// Stamps even when the new value equals the old one, so setting the same value again still changes
// the token.
void ParamSet::changed(Param& param) { param.changedAt = ++generation_; }

bool ParamSet::setValue(int32_t index, double value)
{
    if (!settable(index)) return false;
    Param& param = params_[std::size_t(index)];
    // A check box stores 1 for anything but zero, so 0.25 and NaN both become 1.
    param.value = param.def.type == ParamTypeCheckBox ? (value != 0.0 ? 1.0 : 0.0) : value;
    param.keyframes.clear();
    changed(param);
    return true;
}

bool ParamSet::setKeyframe(int32_t index, double seconds, double value)
{
    // A NaN time would break the ordering that the binary searches rely on. The value itself is
    // not checked.
    if (!settable(index) || !std::isfinite(seconds)) return false;
    Param& param = params_[std::size_t(index)];
    if (param.def.type == ParamTypeCheckBox) value = value != 0.0 ? 1.0 : 0.0;
    // Keeps times sorted and unique. With keys at 1 and 3 seconds, time 2 finds the key at 3 and
    // is inserted before it, while time 3 overwrites that key's value.
    auto at = std::lower_bound(param.keyframes.begin(), param.keyframes.end(), seconds,
                               [](const Keyframe& k, double t) { return k.seconds < t; });
    if (at != param.keyframes.end() && at->seconds == seconds)
        at->value = value;
    else
        param.keyframes.insert(at, Keyframe{seconds, value});
    changed(param);
    return true;
}

bool ParamSet::clearKeyframes(int32_t index)
{
    // Checks the index alone, not settable, so a no-value parameter also returns true and is
    // stamped.
    if (index <= 0 || index >= count()) return false;
    Param& param = params_[std::size_t(index)];
    param.keyframes.clear();
    changed(param);
    return true;
}

const std::vector<Keyframe>& ParamSet::keyframes(int32_t index) const
{
    return index >= 0 && index < count() ? params_[std::size_t(index)].keyframes : kNoKeyframes;
}

double ParamSet::valueAt(int32_t index, double seconds) const
{
    if (!settable(index)) return std::numeric_limits<double>::quiet_NaN();
    const Param& param = params_[std::size_t(index)];
    const std::vector<Keyframe>& k = param.keyframes;
    if (k.empty()) return param.value;
    // Negated so that a NaN time also takes the first keyframe's value.
    if (!(seconds > k.front().seconds)) return k.front().value;
    if (seconds >= k.back().seconds) return k.back().value;
    // k[i] is the last keyframe at or before the time, k[i + 1] the next.
    auto next = std::upper_bound(k.begin(), k.end(), seconds,
                                 [](double t, const Keyframe& key) { return t < key.seconds; });
    // The two returns above leave a time strictly between the first and last keys, so next is
    // neither begin nor end.
    const Keyframe& a = *(next - 1);
    const Keyframe& b = *next;
    if (param.def.type == ParamTypeCheckBox) return a.value;
    // Keys of 10 at 1 s and 20 at 3 s give 10 + 10 * (0.5 / 2) = 12.5 at 1.5 s. Unique times keep
    // the divisor above zero.
    return a.value + (b.value - a.value) * ((seconds - a.seconds) / (b.seconds - a.seconds));
}

ParamRecord ParamSet::recordAt(int32_t index, double seconds) const
{
    ParamRecord record = declaration(index);
    if (!settable(index)) return record;
    double value = valueAt(index, seconds);
    if (record.type == ParamTypeCheckBox)
        record.u.checkBox.value = value != 0.0 ? 1 : 0;
    else
        record.u.floatSlider.value = value;
    return record;
}

bool ParamSet::stateToken(int32_t index, ParamStateToken& token) const
{
    if (index != VT_PARAM_INDEX_ALL && (index < 0 || index >= count())) return false;
    Hash hash;
    hash.add(setId_);
    // The set id and index keep tokens of different sets or parameters apart even when their
    // values agree.
    hash.add(index);
    std::size_t first = index == VT_PARAM_INDEX_ALL ? 0 : std::size_t(index);
    std::size_t last = index == VT_PARAM_INDEX_ALL ? params_.size() : first + 1;
    for (std::size_t i = first; i < last; ++i) {
        const Param& param = params_[i];
        hash.add(param.def.type);
        hash.add(param.value);
        for (const Keyframe& k : param.keyframes) {
            hash.add(k.seconds);
            hash.add(k.value);
        }
    }
    // For one parameter the stamp ignores edits made to the others. Going from 1 to 2 and back to
    // 1 restores the digest but not the stamp, so the tokens differ. Stamps start at 2, which
    // keeps the token from being all zero.
    uint64_t stamp = index == VT_PARAM_INDEX_ALL ? generation_ : params_[first].changedAt;
    uint64_t digest = hash.value();
    std::memcpy(token.bytes, &stamp, 8);
    std::memcpy(token.bytes + 8, &digest, 8);
    return true;
}

ParamListBuffer ParamSet::listAt(double seconds) const
{
    std::vector<ParamRecord> records;
    records.reserve(params_.size());
    for (int32_t i = 0; i < count(); ++i) records.push_back(recordAt(i, seconds));
    return ParamListBuffer(std::move(records));
}

ParamListBuffer ParamSet::audioList(double startSeconds, double endSeconds) const
{
    std::vector<ParamRecord> records;
    records.reserve(2 * params_.size());
    // With count() at 3, parameter 1 has its start value in entry 1 and its end value in entry 4.
    for (int32_t i = 0; i < count(); ++i) records.push_back(recordAt(i, startSeconds));
    for (int32_t i = 0; i < count(); ++i) records.push_back(recordAt(i, endSeconds));
    return ParamListBuffer(std::move(records));
}

}  // namespace hostsim
