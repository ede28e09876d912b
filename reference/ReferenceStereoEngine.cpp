/*
 * Runs the stereo engine a frame at a time for 32-bit and 64-bit samples. Both entry points guard
 * a frame's two samples, pass them by reference through one shared routine that changes them in
 * place, and then store them in their own way. The two channels share the gate envelope, the
 * window phases and the attack peak, but have their own sums, histories and noise states. All of
 * these live in the caller's state and carry over to the next call, so blocks must come in playing
 * order.
 */
#include "ReferenceEngines.h"

#include <cmath>

#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "NoiseSource.h"

namespace tolvanexa::reference {

namespace {

// Everything between the denormal guard and the output of one frame, on the guarded L and R.
inline void runEngineFrame(StereoEngineState& s, const BlockControls& c, double& L, double& R) {
    // step: gate envelope
    s.gateEnvelope = nextGateEnvelope(s.gateEnvelope, std::fmax(std::fabs(L), std::fabs(R)), c);

    // step: pre-gain
    if (c.compAmount > 0.0) {
        // The gate envelope has already been updated, so this gain does not affect when the gate
        // closes. With compAmount at 0 the samples skip both this and the gain reduction, yet the
        // windows below still fill, so the histories are current when compAmount rises again.
        const double preGain = preGainOf(c);
        L = preGain * L;
        R = preGain * R;
    }
    const double magnitudeL = std::fabs(L);
    const double magnitudeR = std::fabs(R);

    // step: attack stage
    s.attackPhase = s.attackPhase + c.attackRate;
    s.attackSumL += magnitudeL * c.attackRate;
    s.attackSumR += magnitudeR * c.attackRate;
    // One peak serves both channels: with 0.2 on the left and 0.5 on the right, both window values
    // are worked out with 0.5.
    s.attackPeak = std::fmax(s.attackPeak, std::fmax(magnitudeL, magnitudeR));
    if (s.attackPhase > 1.0) {
        s.attackPhase = s.attackPhase - 1.0;
        pushWindowValue(s.attackHistoryL,
                        attackWindowValue(s.attackSumL, s.attackPeak, c.gateThreshold));
        s.attackSumL = 0.0;
        pushWindowValue(s.attackHistoryR,
                        attackWindowValue(s.attackSumR, s.attackPeak, c.gateThreshold));
        s.attackSumR = 0.0;
        // Cleared only after both pushes, because the right channel's window value reads it too.
        s.attackPeak = 0.0;
    }

    // step: release stage
    s.releasePhase = s.releasePhase + c.releaseRate;
    s.releaseSumL += magnitudeL * c.releaseRate;
    s.releaseSumR += magnitudeR * c.releaseRate;
    if (s.releasePhase > 1.0) {
        s.releasePhase = s.releasePhase - 1.0;
        pushWindowValue(s.releaseHistoryL, releaseWindowValue(s.releaseSumL, c.gateThreshold));
        s.releaseSumL = 0.0;
        pushWindowValue(s.releaseHistoryR, releaseWindowValue(s.releaseSumR, c.gateThreshold));
        s.releaseSumR = 0.0;
    }

    // step: levels, gain reduction
    if (c.compAmount > 0.0) {
        // Reads the history and phase after this frame's update, so a window that has just closed
        // already counts here.
        L = reduceGain(L, stageLevel(s.attackHistoryL, s.attackPhase),
                       stageLevel(s.releaseHistoryL, s.releasePhase), c.compAmount);
        R = reduceGain(R, stageLevel(s.attackHistoryR, s.attackPhase),
                       stageLevel(s.releaseHistoryR, s.releasePhase), c.compAmount);
    }

    // step: gate
    if (gateCloses(s.gateEnvelope, c.gateThreshold)) {
        // The same factor on both sides keeps the balance between left and right while the gate is
        // closed.
        L = s.gateEnvelope * L;
        R = s.gateEnvelope * R;
    }
}

}  // namespace

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    // These pointers are read before the frame count is tested, so both arrays need two entries
    // even when sampleFrames is zero or negative and no frame runs.
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        // step: guard
        double L = guardDenormal(double(inL[i]), state.noiseStateL);
        // Both inputs are read before either output is written, so even swapped buffers, with the
        // left output on the right input, work in place.
        double R = guardDenormal(double(inR[i]), state.noiseStateR);
        // steps: gate envelope to gate
        runEngineFrame(state, controls, L, R);
        // step: dither and store
        outL[i] = ditherToFloat(L, state.noiseStateL);
        outR[i] = ditherToFloat(R, state.noiseStateR);
    }
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    const double* inL = inputs[0];
    const double* inR = inputs[1];
    double* outL = outputs[0];
    double* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        // step: guard
        double L = guardDenormal(inL[i], state.noiseStateL);
        double R = guardDenormal(inR[i], state.noiseStateR);
        // steps: gate envelope to gate
        runEngineFrame(state, controls, L, R);
        // step: dither (none for 64-bit samples, but the noise states advance) and store
        state.noiseStateL = advanceNoiseState(state.noiseStateL);
        state.noiseStateR = advanceNoiseState(state.noiseStateR);
        outL[i] = L;
        outR[i] = R;
    }
}

}  // namespace tolvanexa::reference
