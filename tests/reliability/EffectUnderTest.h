// One processing path of a built plug-in, seen from a host: the VST float entry, the VST double
// entry, or the Audio Unit's render call. The reliability tests run each behaviour on every
// path through this one interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvanexa::reliability {

enum class EffectPath { kVstFloat, kVstDouble, kAuFloat };

const char* pathName(EffectPath path);

// Every path of the plug-ins built in this tree.
std::vector<EffectPath> builtPaths();

class EffectUnderTest {
public:
    virtual ~EffectUnderTest() = default;

    virtual int channelCount() const = 0;
    virtual bool singlePrecision() const = 0;
    // Through the host interface (setParameter, AudioUnitSetParameter): stored as given.
    virtual void setParameter(int index, float value) = 0;
    // The value stored there, read back through the same interface.
    virtual float parameter(int index) = 0;
    // in and out hold channelCount() channels of frames samples and may be the same memory.
    // frames is at most the maximum block size the effect was made with.
    virtual void process(const double* const* in, double* const* out, int frames) = 0;
};

class Signal;

// Runs the whole of in through the effect in blocks of at most blockSize frames into out.
void processInBlocks(EffectUnderTest& effect, Signal& in, Signal& out, int blockSize);

// Draws the noise seeds from rand(): call srand first for a reproducible instance. Throws
// std::runtime_error when the plug-in cannot be loaded or started.
std::unique_ptr<EffectUnderTest> makeEffect(EffectPath path, double sampleRate, int maxFrames);

}  // namespace tolvanexa::reliability
