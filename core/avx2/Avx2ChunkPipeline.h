// One chunk of frames through the loops vectorised across frames: the chunk's noise; the guard,
// pre-gain and stage inputs four frames at a time; the short sequential pass over the state;
// then levels, gain reduction, gate and output four frames at a time, each step a loop of its
// own so that short independent iterations overlap.
#pragma once

#include "Avx2Only.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Avx2ChunkScratch.h"
#include "Avx2Dither.h"
#include "Avx2GateBounds.h"
#include "Avx2Lanes.h"
#include "Avx2Noise.h"
#include "Avx2StageWindows.h"
#include "BlockControls.h"
#include "DitherFormula.h"
#include "EngineState.h"
#include "GateEnvelopeStep.h"
#include "GuardFormula.h"
#include "StageFormulas.h"

namespace tolvanexa::avx2 {
namespace {

struct Constants {
    double attackRate, releaseRate, gateThreshold, preGain, quarterAmount;
    explicit Constants(const BlockControls& c)
        : attackRate(c.attackRate),
          releaseRate(c.releaseRate),
          gateThreshold(c.gateThreshold),
          preGain(preGainOf(c)),
          quarterAmount(c.compAmount * 0.25) {}
};

// Io says how samples enter and leave (Avx2Dither.h), and its Lanes how many frames a vector
// holds (Avx2Lanes.h).
template <int kChannels, class Io, bool kCompress, bool kGate>
class ChunkPipeline {
public:
    using Sample = typename Io::Sample;
    using L = typename Io::Lanes;
    using V = typename L::V;
    static constexpr int kFrames = L::kFrames;
    static_assert(kChunk % kFrames == 0 && kFrames <= kWidestFrames, "whole vectors per chunk");

    ChunkPipeline(EngineState<kChannels>& engineState, const BlockControls& c)
        : state(engineState), constants(c), gateStep(c) {}

    // Whole groups of a vector's frames straight from and to the host's buffers.
    void chunk(const Sample* const* in, Sample* const* out, int n) {
        const int groups = (n + kFrames - 1) / kFrames;
        generateNoise();
        const GateBounds bounds(gateStep, state.gateEnvelope);
        guardAndMeasure(in, groups, bounds);
        advance(n, bounds);
        shapeAndStore(out, groups);
    }

    // A chunk whose frames are copied in and out, for a short tail or strided buffers.
    template <class Read, class Write>
    void copiedChunk(int n, Read read, Write write) {
        alignas(64) Sample in[kChannels][kChunk] = {}, out[kChannels][kChunk];
        const Sample* inputs[kChannels];
        Sample* outputs[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            read(c, in[c]);
            inputs[c] = in[c];
            outputs[c] = out[c];
        }
        chunk(inputs, outputs, n);
        for (int c = 0; c < kChannels; ++c)
            write(c, out[c]);
    }

private:
    EngineState<kChannels>& state;
    const Constants constants;
    ChunkScratch<kChannels> scratch;
    StageWindows<kChannels> attack, release;
    alignas(64) uint8_t endedAt[kChunk];  // per frame: bit 0 an attack window ends, bit 1 release
    GateEnvelopeStep gateStep;

    // The noise states before every frame of the chunk and after its last one: each lane
    // starts its run from the state a jump ahead gives, and every four steps the lanes are
    // turned into four consecutive states per run.
    void generateNoise() {
        using Runs = NoiseRuns<kChannels>;
        __m256i lanes[2];
        jumpAhead<kChannels>(state.noiseState[0], state.noiseState[kChannels - 1], lanes);
        for (int i = 0; i < Runs::kLength; i += 4)
            for (int vector = 0; vector < 2; ++vector) {
                const __m256i v0 = lanes[vector], v1 = advanceNoiseStates(v0),
                              v2 = advanceNoiseStates(v1), v3 = advanceNoiseStates(v2);
                lanes[vector] = advanceNoiseStates(v3);
                const __m256i low01 = _mm256_unpacklo_epi32(v0, v1),
                              low23 = _mm256_unpacklo_epi32(v2, v3);
                const __m256i high01 = _mm256_unpackhi_epi32(v0, v1),
                              high23 = _mm256_unpackhi_epi32(v2, v3);
                const __m256i run[4] = {
                    _mm256_unpacklo_epi64(low01, low23), _mm256_unpackhi_epi64(low01, low23),
                    _mm256_unpacklo_epi64(high01, high23), _mm256_unpackhi_epi64(high01, high23)};
                // Each half of the vector: four lanes, four consecutive runs of one channel.
                for (int half = 0; half < 2; ++half) {
                    uint32_t* const to = scratch.noise[Runs::channel(4 * half)] +
                                         Runs::run(vector, 4 * half) * Runs::kLength + i;
                    for (int r = 0; r < 4; ++r)
                        _mm_store_si128(reinterpret_cast<__m128i*>(to + r * Runs::kLength),
                                        half == 0 ? _mm256_castsi256_si128(run[r])
                                                  : _mm256_extracti128_si256(run[r], 1));
                }
            }
        // Each channel's last lane has gone on to the state after the chunk.
        if (kChannels == 2)
            scratch.noise[0][kChunk] = uint32_t(_mm256_extract_epi32(lanes[1], 3));
        scratch.noise[kChannels - 1][kChunk] = uint32_t(_mm256_extract_epi32(lanes[1], 7));
    }

    // Denormal guard, detector, pre-gain and the stage inputs, a vector of frames at a time.
    void guardAndMeasure(const Sample* const* in, int groups, const GateBounds& bounds) {
        // In locals: the stores to the scratch could alias the members and the host's pointers.
        const V highestLevel = L::all(bounds.highestLevel), preGain = L::all(constants.preGain);
        const V attackRate = L::all(constants.attackRate);
        const V releaseRate = L::all(constants.releaseRate);
        const Sample* from[kChannels];
        for (int c = 0; c < kChannels; ++c)
            from[c] = in[c];
        uint64_t surelyRises = 0;
        for (int f = 0; f < kFrames * groups; f += kFrames) {
            V detector = L::zero(), peak = L::zero();
            V attackIn[kChannels], releaseIn[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                // step: guard (a vector of frames at a time)
                const V v = Io::load(from[c] + f);
                const V magnitude = L::absolute(v);
                const typename L::Mask keep = L::guardKeeps(magnitude);
                V value = v, guarded = magnitude;
                // Substitutes are rare in sound worth processing: skip them unless needed.
                if (L::bits(keep) != L::kAllBits) {
                    const V substitute = guardSubstitute(
                        L::noiseOffsets(L::states(scratch.noise[c] + f)) + kNoiseMidpoint);
                    value = L::select(keep, v, substitute);
                    guarded = L::select(keep, magnitude, substitute);
                }
                V gained = guarded;
                // step: pre-gain (a vector of frames at a time)
                if (kCompress) {
                    value = preGain * value;
                    gained = L::absolute(value);
                }
                L::store(scratch.value[c] + f, value);
                // step: attack and release stage inputs (a vector of frames at a time)
                attackIn[c] = gained * attackRate;
                releaseIn[c] = gained * releaseRate;
                // fmax over the channels: magnitudes are never NaN past the guard.
                detector = c == 0 ? guarded : L::max(detector, guarded);
                peak = c == 0 ? gained : L::max(peak, gained);
            }
            storeStageRows<kChannels>(L{}, scratch.stageIn + f, attackIn, releaseIn);
            L::store(scratch.detector + f, detector);
            surelyRises |= uint64_t(L::bits(L::greater(detector, highestLevel))) << f;
            L::store(scratch.peakMagnitude + f, peak);
        }
        scratch.surelyRises = surelyRises;
    }

    static double gateGainOf(double envelope) { return kGate && envelope < 1.0 ? envelope : 1.0; }

    // The state through the chunk, the gate envelope's step taken the cheapest way that the
    // chunk's sound allows: its choice between rise and fall is the one branch that sound can
    // make unpredictable.
    void advance(int n, const GateBounds& bounds) {
        const uint64_t frames = n == kChunk ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        const uint64_t rises = scratch.surelyRises & frames;
        const double start = state.gateEnvelope;
        if (rises == frames && gateRise(start, gateStep.law) == start) {
            // Open and settled: every frame rises to where it already is.
            advanceState(n, [start](int, double) { return start; });
        } else if (rises == frames || rises == 0) {
            // One choice throughout, or none known: the branch predicts it well.
            GateEnvelopeStep gate = gateStep;  // in registers for the loop
            advanceState(n, [&](int i, double envelope) {
                return gate.next(envelope, scratch.detector[i]);
            });
            gateStep = gate;
        } else {
            advanceWithKnownChoices(n, bounds);
        }
    }

    // The gate envelope for frames whose choice is known from the bounds, taken without a
    // branch; the few others compare as usual. Should the envelope leave the bounds after all,
    // the envelope alone is taken again the usual way: nothing else depends on it.
    void advanceWithKnownChoices(int n, const GateBounds& bounds) {
        // Frames between the two levels compare as usual.
        uint64_t aboveLowest = 0;
        for (int f = 0; f < n; f += kFrames)
            aboveLowest |= uint64_t(L::bits(L::greater(L::load(scratch.detector + f),
                                                       L::all(bounds.lowestLevel))))
                           << f;
        const uint64_t unsure = aboveLowest & ~scratch.surelyRises;
        const double start = state.gateEnvelope;
        const __m128d lowest = _mm_set_sd(bounds.lowest), highest = _mm_set_sd(bounds.highest);
        const __m128d highestLevel = _mm_set_sd(bounds.highestLevel);
        __m128d inside = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        const GateEnvelopeStep gate = gateStep;
        // The envelope stays in a vector register from step to step; the loop gets its value.
        __m128d lane = _mm_set_sd(start);
        advanceState(n, [&](int i, double) {
            inside = _mm_and_pd(
                inside, _mm_and_pd(_mm_cmpge_sd(lane, lowest), _mm_cmple_sd(lane, highest)));
            const __m128d detector = _mm_load_sd(scratch.detector + i);
            __m128d rises = _mm_cmpgt_sd(detector, highestLevel);
            if (__builtin_expect((unsure >> i) & 1, 0))
                rises = _mm_cmpgt_sd(detector, gateRiseLevel(lane, gate.law));
            lane = _mm_blendv_pd(gateFall(lane, gate.law), gateRise(lane, gate.law), rises);
            return _mm_cvtsd_f64(lane);
        });
        if (__builtin_expect(_mm_movemask_pd(inside) & 1, 1))
            return;
        double envelope = start;
        for (int i = 0; i < n; ++i) {
            envelope = gateStep.next(envelope, scratch.detector[i]);
            scratch.gateGain[i] = gateGainOf(envelope);
        }
        state.gateEnvelope = envelope;
    }

    // The sequential part: gate envelope, phases, sums, peak and window ends. Each phase steps
    // in the lanes of its sums, so all window sums of a frame take one addition and an end
    // clears its sums with a mask; the ended windows are only noted here and closed four at a
    // time afterwards (Avx2StageWindows.h). nextEnvelope(i, e) gives frame i's envelope from
    // the one before.
    template <class NextEnvelope>
    void advanceState(int n, NextEnvelope nextEnvelope) {
        using Lanes = SumLanes<kChannels>;
        double envelope = state.gateEnvelope;
        typename Lanes::Vector phases = Lanes::phases(state.attackPhase, state.releasePhase);
        const typename Lanes::Vector rates =
            Lanes::phases(constants.attackRate, constants.releaseRate);
        double attackPeak = state.attackPeak;
        alignas(32) double sum[2 * kChannels];
        for (int c = 0; c < kChannels; ++c) {
            sum[c] = state.channel[c].attackSum;
            sum[kChannels + c] = state.channel[c].releaseSum;
        }
        attack.template start<&ChannelState::attackHistory>(state.channel);
        release.template start<&ChannelState::releaseHistory>(state.channel);
        typename Lanes::Vector sums = Lanes::load(sum);
        int attackCount = 0, releaseCount = 0;

        for (int i = 0; i < n; ++i) {
            // step: gate envelope (one frame at a time; the ways to take it in advance())
            envelope = nextEnvelope(i, envelope);
            scratch.gateGain[i] = gateGainOf(envelope);

            // step: attack stage, release stage (one frame at a time, all sums in lanes)
            phases = Lanes::add(phases, rates);
            sums = Lanes::add(sums, Lanes::load(scratch.stageIn[i]));
            attackPeak =
                attackPeak > scratch.peakMagnitude[i] ? attackPeak : scratch.peakMagnitude[i];
            const typename Lanes::Vector endedLanes = Lanes::endedLanes(phases);
            const int ended = Lanes::endedStages(endedLanes);
            if (__builtin_expect(ended != 0, 0)) {
                // The remainders carry into the next windows. Both stages' slots take the
                // sums; only an ended stage moves on to its next slot.
                phases = Lanes::sub(phases, Lanes::stepBack(ended));
                Lanes::storeAttack(attack.sums[attackCount], sums);
                Lanes::storeRelease(release.sums[releaseCount], sums);
                attack.peak[attackCount] = attackPeak;
                sums = Lanes::clear(endedLanes, sums);
                const int attackEnds = ended & 1;
                attackCount += attackEnds;
                releaseCount += ended >> 1;
                attackPeak = attackEnds ? 0.0 : attackPeak;
            }
            // Each stage's end bits come from these afterwards: 64-bit shifts by the frame
            // would cost the 32-bit build far more than a store.
            endedAt[i] = uint8_t(ended);
            scratch.attackPhase[i] = Lanes::attackPhase(phases);
            scratch.releasePhase[i] = Lanes::releasePhase(phases);
        }
        const double attackPhase = Lanes::attackPhase(phases);
        const double releasePhase = Lanes::releasePhase(phases);
        // Pad the last group so the vector passes read defined values.
        for (int i = n; i < (n + kFrames - 1) / kFrames * kFrames; ++i) {
            scratch.gateGain[i] = 1.0;
            scratch.attackPhase[i] = attackPhase;
            scratch.releasePhase[i] = releasePhase;
        }
        attack.count = attackCount;
        release.count = releaseCount;
        if (attackCount + releaseCount > 0)
            endBits(n);
        if (attackCount > 0)
            closeWindows<kChannels, kGate, true>(attack, constants.gateThreshold);
        if (releaseCount > 0)
            closeWindows<kChannels, kGate, false>(release, constants.gateThreshold);

        state.gateEnvelope = envelope;
        state.attackPhase = attackPhase;
        state.releasePhase = releasePhase;
        state.attackPeak = attackPeak;
        Lanes::store(sum, sums);
        for (int c = 0; c < kChannels; ++c) {
            ChannelState& channel = state.channel[c];
            channel.attackSum = sum[c];
            channel.releaseSum = sum[kChannels + c];
            channel.attackHistory = attack.history(c);
            channel.releaseHistory = release.history(c);
            state.noiseState[c] = scratch.noise[c][n];
        }
    }

    // Each stage's end bits, one per frame, from the frames' end flags.
    void endBits(int n) {
        for (int i = n; i < kChunk; ++i)
            endedAt[i] = 0;
        for (int w = 0; w < 2; ++w) {
            const __m256i flags =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(endedAt + 32 * w));
            // movemask takes each byte's top bit.
            attack.ended[w] = uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(flags, 7)));
            release.ended[w] = uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(flags, 6)));
        }
    }

    void shapeAndStore(Sample* const* out, int groups) {
        if (kCompress) {
            // step: levels (a vector of frames at a time)
            if (attack.count == 0 && release.count == 0) {
                unchangedLevelsAndInverses(groups);
            } else {
                measureLevels(groups);
                // step: gain reduction (a vector of frames at a time)
                invertLargerLevels(groups);
            }
            reduceGain(groups);
        }
        for (int f = 0; f < kFrames * groups; f += kFrames) {
            const V gate = L::load(scratch.gateGain + f);
            for (int c = 0; c < kChannels; ++c) {
                V value = L::load(scratch.value[c] + f);
                // step: gate (a vector of frames at a time)
                if (kGate)
                    value = gate * value;
                // step: dither and store (a vector of frames at a time; Avx2Dither.h)
                Io::store(out[c] + f, value, L::states(scratch.noise[c] + f + 1));
            }
        }
    }

    // Most chunks end no window of either stage: then every frame sees the histories the chunk
    // started with, broadcast once, and both stages' levels and their inverse come in one pass,
    // where the division overlaps the products of the levels.
    void unchangedLevelsAndInverses(int groups) {
        V h[2][kChannels][3];
        const StageWindows<kChannels>* windows[2] = {&attack, &release};
        for (int stage = 0; stage < 2; ++stage)
            for (int c = 0; c < kChannels; ++c) {
                const double* v = windows[stage]->values[c];
                h[stage][c][0] = L::all(v[2]), h[stage][c][1] = L::all(v[1]);
                h[stage][c][2] = L::all(v[0]);
            }
        const V one = L::all(1.0);
        for (int f = 0; f < kFrames * groups; f += kFrames) {
            const V attackPhase = L::load(scratch.attackPhase + f);
            const V releasePhase = L::load(scratch.releasePhase + f);
            const V attackRest = one - attackPhase;
            const V releaseRest = one - releasePhase;
            for (int c = 0; c < kChannels; ++c) {
                // step: levels (a vector of frames at a time)
                const V attackLevel =
                    doubledStageLevel(h[0][c][0], h[0][c][1], h[0][c][2], attackPhase, attackRest);
                const V releaseLevel = doubledStageLevel(h[1][c][0], h[1][c][1], h[1][c][2],
                                                         releasePhase, releaseRest);
                L::store(scratch.attackLevel[c] + f, attackLevel);
                L::store(scratch.releaseLevel[c] + f, releaseLevel);
                // step: gain reduction (a vector of frames at a time)
                L::store(scratch.inverse[c] + f,
                         halfInverseOfLargerLevel(attackLevel, releaseLevel));
            }
        }
    }

    void measureLevels(int groups) {
        stageLevels(groups, scratch.attackPhase, scratch.attackLevel, attack);
        stageLevels(groups, scratch.releasePhase, scratch.releaseLevel, release);
    }

    // One stage's doubled levels of every frame, a stage at a time so that its histories stay
    // in registers.
    void stageLevels(int groups, const double* phases, double (*levels)[kChunk],
                     const StageWindows<kChannels>& windows) {
        // Most chunks end no window of a stage: then every frame sees the same histories,
        // broadcast once.
        if (windows.count == 0) {
            V h[kChannels][3];
            for (int c = 0; c < kChannels; ++c) {
                const double* v = windows.values[c];
                h[c][0] = L::all(v[2]), h[c][1] = L::all(v[1]), h[c][2] = L::all(v[0]);
            }
            return levelsOf(groups, phases, levels, [&](int, V p, V rest, auto store) {
                for (int c = 0; c < kChannels; ++c)
                    store(c, doubledStageLevel(h[c][0], h[c][1], h[c][2], p, rest));
            });
        }
        GroupVersions<kChannels, kFrames> group(windows);
        levelsOf(groups, phases, levels, [&](int f, V p, V rest, auto store) {
            group.next(f);
            for (int c = 0; c < kChannels; ++c)
                store(c,
                      versionedLevel<L>(windows.values[c] + group.version, group.pattern, p, rest));
        });
    }

    // A stage's doubled levels of every group: levelsOf(f, p, rest, store) gives each channel's
    // level of the group from frame f to store(channel, level).
    template <class LevelsOf>
    void levelsOf(int groups, const double* phases, double (*levels)[kChunk], LevelsOf of) {
        const V one = L::all(1.0);
        for (int f = 0; f < kFrames * groups; f += kFrames) {
            const V p = L::load(phases + f);
            const V rest = one - p;
            of(f, p, rest, [&](int c, V level) { L::store(levels[c] + f, level); });
        }
    }

    // The inverse of the larger doubled level, so half the true inverse.
    void invertLargerLevels(int groups) {
        for (int f = 0; f < kFrames * groups; f += kFrames)
            for (int c = 0; c < kChannels; ++c)
                L::store(scratch.inverse[c] + f,
                         halfInverseOfLargerLevel(L::load(scratch.attackLevel[c] + f),
                                                  L::load(scratch.releaseLevel[c] + f)));
    }

    void reduceGain(int groups) {
        const V quarterAmount = L::all(constants.quarterAmount);
        for (int f = 0; f < kFrames * groups; f += kFrames)
            for (int c = 0; c < kChannels; ++c)
                L::store(scratch.value[c] + f,
                         reducedByDoubledLevels(L::load(scratch.value[c] + f),
                                                L::load(scratch.attackLevel[c] + f),
                                                L::load(scratch.releaseLevel[c] + f),
                                                L::load(scratch.inverse[c] + f), quarterAmount));
    }
};

}  // namespace
}  // namespace tolvanexa::avx2
