// The interact callback table (InData interact) and the record of its calls.
// addParam's checks and the parameter set live in Host; the string callbacks
// in StringService. Everything here is recorded for tests to inspect.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hostsim/Violations.h"
#include "veltrane/VeltraneHost.h"

namespace hostsim {

struct AddParamCall {
    VtEffectRef effect;
    int32_t index;
    ParamRecord def;  // zero when the effect passed null
    int32_t result;
};

struct ProgressCall {
    int32_t done;
    int32_t total;
    int32_t answer;
};

// Answers a reportProgress; callNumber counts every call from 1.
using ProgressResponder = std::function<int32_t(int32_t done, int32_t total, uint64_t callNumber)>;

class InteractCalls {
public:
    explicit InteractCalls(ViolationLog& log) : log_(log) {}

    const std::vector<AddParamCall>& addParamCalls() const { return addParam_; }
    // Makes the n-th addParam from now on (1-based) answer code without declaring; n 0 disarms.
    void failAddParam(uint64_t n, int32_t code);

    const std::vector<ProgressCall>& progressCalls() const { return progress_; }
    // Sets who answers reportProgress; null answers 0 (go on).
    void setProgressResponder(ProgressResponder responder) { responder_ = std::move(responder); }
    // Makes the n-th reportProgress from now on (1-based) answer `answer`, all others 0.
    void answerProgressAt(uint64_t n, int32_t answer);

    const std::vector<CustomUiInfo>& registerUiCalls() const { return registerUi_; }
    // The code registerUi answers (after recording).
    void setRegisterUiResult(int32_t code) { registerUiResult_ = code; }

    // Forgets the recorded calls (faults and answers stay armed).
    void clear();
    // Forgets the recorded reportProgress calls alone.
    void clearProgressCalls() { progress_.clear(); }

    // The callbacks' work.
    int32_t reportProgress(int32_t done, int32_t total);
    // Whether the armed fault takes this addParam; its code into *code.
    bool addParamFails(int32_t* code);
    void recordAddParam(const AddParamCall& call) { addParam_.push_back(call); }
    // Records the registration; a second one since the last ParamsSetup is a violation.
    int32_t registerUi(const CustomUiInfo* info);
    // A new ParamsSetup may register the UI again.
    void allowUiRegistration() { uiRegistered_ = false; }

private:
    ViolationLog& log_;
    std::vector<AddParamCall> addParam_;
    uint64_t addParamSeen_ = 0;
    uint64_t addParamFailAt_ = 0;
    int32_t addParamFailCode_ = 0;
    std::vector<ProgressCall> progress_;
    uint64_t progressCount_ = 0;
    ProgressResponder responder_;
    std::vector<CustomUiInfo> registerUi_;
    int32_t registerUiResult_ = ErrNone;
    bool uiRegistered_ = false;
};

// The table InData interact holds; every entry reports to the current Host.
InteractCallbacks interactCallbacks();

}  // namespace hostsim
