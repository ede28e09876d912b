/*
 * Runs one channel's audio through the mono engine. The engine state lives in the kernel and
 * carries over from one Process call to the next until Reset restarts it, so channels share no
 * history.
 */
#include "Parameters.h"
#include "TolvanexaMono.h"

void TolvanexaMono::TolvanexaMonoKernel::Reset() {
    tolvanexa::resetMonoEngine(mState);
}

void TolvanexaMono::TolvanexaMonoKernel::Process(const Float32* inSourceP, Float32* inDestP,
                                                 UInt32 inFramesToProcess, UInt32 inNumChannels,
                                                 bool& /*ioSilence*/) {
    // One read each, in this order, so a change from another thread lands between calls.
    const Float64 sampleRate = GetSampleRate();
    const AudioUnitParameterValue thresh = GetParameter(tolvanexa::kThresh);
    const AudioUnitParameterValue attack = GetParameter(tolvanexa::kAttack);
    const AudioUnitParameterValue release = GetParameter(tolvanexa::kRelease);
    const AudioUnitParameterValue gate = GetParameter(tolvanexa::kGate);
    // Every input of the derivation is passed on each call, so Reset can leave mBlockControls
    // alone.
    const tolvanexa::BlockControls& controls =
        mBlockControls.derive(thresh, attack, release, gate, sampleRate);
    tolvanexa::processMono(mState, controls, inSourceP, inDestP, inFramesToProcess, inNumChannels);
}
