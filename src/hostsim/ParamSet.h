// One instance's parameters as the host keeps them: the declarations the
// effect made through addParam, each parameter's current value and its
// keyframes, and the ParamList built from them for a command.
//
// Index 0 is the host's input layer; declared parameters follow from 1.
// Times are in seconds. Between keyframes a float slider moves linearly; a
// check box steps (the value of the latest keyframe at or before the time);
// before the first keyframe and after the last the value is that keyframe's.
// Values are not clamped to the declared ranges: tests may set any value.
// A check box's label is copied when it is declared, and the records point
// at the copy, so they stay readable after the effect's strings are gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "veltrane/VeltraneParams.h"
#include "veltrane/VeltraneSuites.h"

namespace hostsim {

// Why the host refuses a declaration, or "" when it accepts it.
std::string declarationProblem(const ParamRecord& def);

// A ParamList and the records its entries point at; the records live as long
// as the buffer (moving it keeps them in place).
class ParamListBuffer {
public:
    ParamListBuffer() = default;
    explicit ParamListBuffer(std::vector<ParamRecord> records);
    ParamListBuffer(ParamListBuffer&&) = default;
    ParamListBuffer& operator=(ParamListBuffer&&) = default;
    ParamListBuffer(const ParamListBuffer&) = delete;
    ParamListBuffer& operator=(const ParamListBuffer&) = delete;

    // The list to pass to the effect; null when empty.
    ParamList list() { return pointers_.empty() ? nullptr : pointers_.data(); }
    std::size_t size() const { return records_.size(); }
    ParamRecord& operator[](std::size_t i) { return records_[i]; }
    const ParamRecord& operator[](std::size_t i) const { return records_[i]; }

private:
    std::vector<ParamRecord> records_;
    std::vector<ParamRecord*> pointers_;
};

struct Keyframe {
    double seconds;
    double value;
};

class ParamSet {
public:
    // Labels are copied up to this many bytes.
    static constexpr std::size_t kMaxLabelLength = 255;

    // Holds the input layer alone.
    ParamSet();

    // Parameters including the input layer at index 0.
    int32_t count() const { return int32_t(params_.size()); }
    // Adds a declared parameter at the next index, valued at its default; returns the index.
    int32_t append(const ParamRecord& def);
    // Back to the input layer alone (a new ParamsSetup).
    void reset();
    // The record as declared (index 0: the host's input layer, all zero).
    const ParamRecord& declaration(int32_t index) const;

    // Sets a constant value and drops the keyframes; false for index 0, a bad index or a no-value parameter.
    bool setValue(int32_t index, double value);
    // Adds a keyframe (replacing one at the same time); false as setValue, or for a non-finite time.
    bool setKeyframe(int32_t index, double seconds, double value);
    // Drops the keyframes, keeping the constant value; false for a bad index.
    bool clearKeyframes(int32_t index);
    // Keyframes of a parameter in time order (empty for a bad index).
    const std::vector<Keyframe>& keyframes(int32_t index) const;

    // The value at a time (check boxes 0 or 1); NaN for a bad index or a no-value parameter.
    double valueAt(int32_t index, double seconds) const;
    // The declared record carrying the value at a time; the input layer for a bad index.
    ParamRecord recordAt(int32_t index, double seconds) const;

    // Counts every change of any value, keyframe or declaration; never 0.
    uint64_t generation() const { return generation_; }
    // A token for one parameter's state, or for all with VT_PARAM_INDEX_ALL; false for a bad index.
    // Equal tokens mean the same state; a token is never all zero.
    bool stateToken(int32_t index, ParamStateToken& token) const;

    // The list for most commands: every parameter's value at one time.
    ParamListBuffer listAt(double seconds) const;
    // The AudioRender list: count() entries at startSeconds, then count() at endSeconds.
    ParamListBuffer audioList(double startSeconds, double endSeconds) const;

private:
    struct Param {
        ParamRecord def;
        std::shared_ptr<const std::string> label;  // the check box label def points at
        double value;
        std::vector<Keyframe> keyframes;
        uint64_t changedAt;  // generation of the last change
    };

    bool settable(int32_t index) const;
    void changed(Param& param);

    uint64_t setId_;  // tells the tokens of different sets apart
    uint64_t generation_ = 1;
    std::vector<Param> params_;
};

}  // namespace hostsim
