#include "ReferenceLoops.h"

#include <cmath>
#include <cstddef>

#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "NoiseSource.h"

namespace tolvanexa::reference {

namespace {

// Where the engines part: which samples a frame reads and writes, and how each one is stored.
// The stereo engine's 32-bit entry dithers in double precision, its 64-bit one stores without
// dither while the noise states advance all the same, and the mono kernel reads and writes
// every stride-th sample and dithers in extended precision.
struct StereoFloatSamples {
    const float* const* inputs;
    float* const* outputs;
    double load(int channel, size_t frame) const { return double(inputs[channel][frame]); }
    void store(int channel, size_t frame, double x, uint32_t& noise) const {
        outputs[channel][frame] = ditherToFloat(x, noise);
    }
};

struct StereoDoubleSamples {
    const double* const* inputs;
    double* const* outputs;
    double load(int channel, size_t frame) const { return inputs[channel][frame]; }
    void store(int channel, size_t frame, double x, uint32_t& noise) const {
        noise = advanceNoiseState(noise);
        outputs[channel][frame] = x;
    }
};

struct StridedMonoSamples {
    const float* source;
    float* destination;
    size_t stride;
    double load(int, size_t frame) const { return double(source[frame * stride]); }
    void store(int, size_t frame, double x, uint32_t& noise) const {
        destination[frame * stride] = ditherToFloatExtended(x, noise);
    }
};

template <int kChannels>
void magnitudesOf(const double (&x)[kChannels], double (&magnitude)[kChannels]) {
    for (int ch = 0; ch < kChannels; ++ch)
        magnitude[ch] = std::fabs(x[ch]);
}

// fmax over the channels; one channel's value is its own.
template <int kChannels>
double largestOf(const double (&magnitude)[kChannels]) {
    double largest = magnitude[0];
    for (int ch = 1; ch < kChannels; ++ch)
        largest = std::fmax(largest, magnitude[ch]);
    return largest;
}

// Every frame, each step in order over every channel. All samples of a frame are read before
// any is written, so outputs may alias inputs.
template <int kChannels, class Samples>
void runFrames(EngineState<kChannels>& s, const BlockControls& c, const Samples& samples,
               size_t frames) {
    const GateLaw gate(c);
    for (size_t i = 0; i < frames; ++i) {
        double x[kChannels], magnitude[kChannels];
        // step: guard
        for (int ch = 0; ch < kChannels; ++ch)
            x[ch] = guardDenormal(samples.load(ch, i), s.noiseState[ch]);

        // step: gate envelope
        magnitudesOf(x, magnitude);
        s.gateEnvelope = nextGateEnvelope(s.gateEnvelope, largestOf(magnitude), gate);

        // step: pre-gain
        if (c.compAmount > 0.0) {
            const double preGain = preGainOf(c);
            for (double& value : x)
                value = preGain * value;
        }
        magnitudesOf(x, magnitude);

        // step: attack stage
        s.attackPhase = s.attackPhase + c.attackRate;
        for (int ch = 0; ch < kChannels; ++ch)
            s.channel[ch].attackSum += magnitude[ch] * c.attackRate;
        s.attackPeak = std::fmax(s.attackPeak, largestOf(magnitude));
        if (s.attackPhase > 1.0) {
            s.attackPhase = s.attackPhase - 1.0;
            for (ChannelState& channel : s.channel) {
                pushWindowValue(
                    channel.attackHistory,
                    attackWindowValue(channel.attackSum, s.attackPeak, c.gateThreshold));
                channel.attackSum = 0.0;
            }
            s.attackPeak = 0.0;
        }

        // step: release stage
        s.releasePhase = s.releasePhase + c.releaseRate;
        for (int ch = 0; ch < kChannels; ++ch)
            s.channel[ch].releaseSum += magnitude[ch] * c.releaseRate;
        if (s.releasePhase > 1.0) {
            s.releasePhase = s.releasePhase - 1.0;
            for (ChannelState& channel : s.channel) {
                pushWindowValue(channel.releaseHistory,
                                releaseWindowValue(channel.releaseSum, c.gateThreshold));
                channel.releaseSum = 0.0;
            }
        }

        // step: levels, gain reduction
        if (c.compAmount > 0.0)
            for (int ch = 0; ch < kChannels; ++ch)
                x[ch] = reduceGain(x[ch], stageLevel(s.channel[ch].attackHistory, s.attackPhase),
                                   stageLevel(s.channel[ch].releaseHistory, s.releasePhase),
                                   c.compAmount);

        // step: gate
        if (gateCloses(s.gateEnvelope, c.gateThreshold))
            for (double& value : x)
                value = s.gateEnvelope * value;

        // step: dither and store
        for (int ch = 0; ch < kChannels; ++ch)
            samples.store(ch, i, x[ch], s.noiseState[ch]);
    }
}

size_t framesOf(int32_t sampleFrames) {
    return sampleFrames > 0 ? size_t(sampleFrames) : 0;
}

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    runFrames(state, controls, StereoFloatSamples{inputs, outputs}, framesOf(sampleFrames));
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    runFrames(state, controls, StereoDoubleSamples{inputs, outputs}, framesOf(sampleFrames));
}

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    runFrames(state, controls, StridedMonoSamples{source, destination, stride}, frameCount);
}

}  // namespace

const FrameLoops kFrameLoops = {"reference", processStereo, processStereoDouble, processMono,
                                runsEverywhere};

}  // namespace tolvanexa::reference
