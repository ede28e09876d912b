#include "Parameters.h"
#include "TolvanexaMono.h"

void TolvanexaMono::TolvanexaMonoKernel::Reset() {
    mProcessor.reset();
}

void TolvanexaMono::TolvanexaMonoKernel::Process(const Float32* inSourceP, Float32* inDestP,
                                                 UInt32 inFramesToProcess, UInt32 inNumChannels,
                                                 bool& /*ioSilence*/) {
    // One read each, in this order, so a change from another thread lands between calls.
    const Float64 sampleRate = GetSampleRate();
    tolvanexa::ParameterArray values;
    for (int i = 0; i < tolvanexa::kNumberOfParameters; ++i)
        values[std::size_t(i)] = GetParameter(AudioUnitParameterID(i));
    mProcessor.process(values, sampleRate, inSourceP, inDestP, inFramesToProcess, inNumChannels);
}
