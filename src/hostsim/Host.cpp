#include "hostsim/Host.h"

namespace hostsim {

SoundDesc defaultSound()
{
    SoundDesc sound{};
    sound.sampleRate = 44100.0;
    sound.channelCount = 2;
    sound.format = SoundFormatFloat;
    sound.bytesPerSample = 4;
    return sound;
}

Host::Host() : handles_(violations_), utils_(violations_) {}

Host::~Host() = default;

VtEffectRef Host::effectRef() const
{
    return reinterpret_cast<VtEffectRef>(const_cast<char*>(&effectTag_));
}

InData Host::makeInData() const
{
    InData in{};
    in.utils = utilCallbacks();
    in.effectRef = effectRef();
    in.globalData = globalData_;
    in.sourceSound = defaultSound();
    return in;
}

OutData Host::makeOutData() const
{
    OutData out{};
    out.globalData = globalData_;
    return out;
}

}  // namespace hostsim
