// The Audio Unit form of the effect: four global parameters, no latency, no tail, and one
// unlinked mono kernel per channel.
#pragma once

#include "AUEffectBase.h"
#include "Processor.h"

class TolvanexaMono : public AUEffectBase {
public:
    // Open request's thread (under the component-open mutex).
    explicit TolvanexaMono(ComponentInstance component);
    ~TolvanexaMono() override = default;

    // Non-render threads.
    OSStatus Version() override;
    // Makes one kernel per channel, then resets them all.
    OSStatus Initialize() override;
    // The unit adds no properties: the base answers.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, UInt32& outDataSize,
                             Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                         AudioUnitElement inElement, void* outData) override;
    // Writes the read/write flags before any check, so a refused request leaves them.
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    // No parameter has value strings.
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override;
    // Initialisation thread: a kernel that reads this unit's rate and parameters.
    AUKernelBase* NewKernel() override;

    class TolvanexaMonoKernel : public AUKernelBase {
    public:
        explicit TolvanexaMonoKernel(AUEffectBase* owner) : AUKernelBase(owner) {}
        ~TolvanexaMonoKernel() override = default;

        // Thread of the resetting request: start values and a fresh noise seed from rand().
        void Reset() override;
        // Render thread; no allocation or lock. Reads the sample rate, then each parameter,
        // once, then runs the channel's frames. The silence flag is left as it came.
        void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                     UInt32 inNumChannels, bool& ioSilence) override;

    private:
        // The SDK base owns the unit's parameter values (its global element, saved through
        // ClassInfo and scheduled by the host), so the kernel hands the object a snapshot of
        // them for each call rather than a second copy to keep in step; the object's own
        // values go unused here.
        tolvanexa::MonoProcessor mProcessor;
    };
};
