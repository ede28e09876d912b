// The stereo loop vectorised across frames (AVX2): per chunk of frames, the guard, pre-gain
// and stage inputs four frames at a time, then the short sequential pass over the state, then
// levels, gain reduction, gate and dither four frames at a time.
#include "StereoLoops.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "NoiseSource.h"

namespace tolvanexa::wide {

bool available() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

namespace {

constexpr int kChunk = 64;  // frames per pass; a multiple of 4

using V4 = __m256d;

inline V4 all(double v) {
    return _mm256_set1_pd(v);
}
inline V4 absolute(V4 v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

// One stage's three window values for both channels.
struct StageHistories {
    StageHistory left, right;
};

// Per-chunk scratch: what the first pass derives per frame for the passes after it.
struct ChunkScratch {
    alignas(32) double value[2][kChunk];       // guarded, pre-gained, then reduced
    alignas(32) double detector[kChunk];       // larger guarded magnitude
    alignas(32) double peakMagnitude[kChunk];  // larger pre-gained magnitude
    alignas(32) double attackInL[kChunk], attackInR[kChunk];
    alignas(32) double releaseInL[kChunk], releaseInR[kChunk];
    alignas(32) double attackPhase[kChunk], releasePhase[kChunk];
    alignas(32) double gateGain[kChunk];  // envelope while gating, else 1
    alignas(32) double attackLevel[2][kChunk], releaseLevel[2][kChunk];
    alignas(32) double inverse[2][kChunk];  // of the larger level
    // L, R noise pairs, the state before frame k: this chunk's, and the next chunk's, made
    // while the sequential pass waits on its own chains.
    alignas(32) uint32_t noiseBuffers[2][2 * (kChunk + 4)];
    uint32_t* noise = noiseBuffers[0];
    uint32_t* upcomingNoise = noiseBuffers[1];
    uint8_t attackVersion[kChunk], releaseVersion[kChunk];
    StageHistories attackVersions[kChunk + 1], releaseVersions[kChunk + 1];
};

// double(state) - 2147483647 for four unsigned states, exact.
inline V4 noiseMinusMidpoint(__m128i states) {
    const __m128i flipped = _mm_xor_si128(states, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), all(1.0));
}

// Four consecutive states of one channel from the L, R pairs starting at frame k.
inline __m128i channelNoise(const uint32_t* pairs, int k, int channel) {
    const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * k));
    const __m256i split =
        _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return channel == 0 ? _mm256_castsi256_si128(split) : _mm256_extracti128_si256(split, 1);
}

// pow(2, e + 62) for frexp's exponent e of each float (given widened back to double).
inline V4 ditherScale(V4 roundedToFloat) {
    const __m256i field = _mm256_and_si256(
        _mm256_srli_epi64(_mm256_castpd_si256(roundedToFloat), 52), _mm256_set1_epi64x(0x7ff));
    const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi64(field, _mm256_setzero_si256()),
                                            _mm256_cmpeq_epi64(field, _mm256_set1_epi64x(0x7ff)));
    const __m256i biased = _mm256_blendv_epi8(_mm256_add_epi64(field, _mm256_set1_epi64x(63)),
                                              _mm256_set1_epi64x(1085), special);
    return _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52));
}

inline V4 level(V4 h0, V4 h1, V4 h2, V4 p, V4 rest) {
    const V4 older =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(h1, p), _mm256_mul_pd(h2, rest)), rest);
    const V4 newer = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(h0, p), _mm256_mul_pd(h1, rest)), p);
    return _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(older, h1), newer), all(0.5));
}

// One history field for four frames: a broadcast when no window ended inside the group.
template <typename Field>
inline V4 historyLanes(const StageHistories* versions, const uint8_t* index, Field field) {
    if (index[0] == index[3])
        return all(field(versions[index[0]]));
    return _mm256_setr_pd(field(versions[index[0]]), field(versions[index[1]]),
                          field(versions[index[2]]), field(versions[index[3]]));
}

struct Constants {
    double attackRate, releaseRate, gateThreshold, preGain, compAmount, overallScale, riseScale,
        releaseSquared;
    bool unitScale;  // 44100 Hz: the envelope's rise skips its exact multiplications by 1
    explicit Constants(const BlockControls& c)
        : attackRate(c.attackRate),
          releaseRate(c.releaseRate),
          gateThreshold(c.gateThreshold),
          preGain(preGainOf(c)),
          compAmount(c.compAmount),
          overallScale(c.overallScale),
          riseScale(0.25 / c.overallScale),
          releaseSquared(c.releaseRate * c.releaseRate),
          unitScale(c.overallScale == 1.0) {}
};

struct FloatIo {
    using Sample = float;
    static V4 load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(float* p, V4 x, V4 noiseOffset) {
        const V4 rounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
        const V4 offset =
            _mm256_mul_pd(ditherScale(rounded), _mm256_mul_pd(noiseOffset, all(5.5e-36)));
        _mm_storeu_ps(p, _mm256_cvtpd_ps(_mm256_add_pd(x, offset)));
    }
};

struct DoubleIo {
    using Sample = double;
    static V4 load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V4 x, V4) { _mm256_storeu_pd(p, x); }
};

template <class Io, bool kCompress, bool kGate>
class WideLoop {
public:
    using Sample = typename Io::Sample;

    WideLoop(StereoEngineState& state, const BlockControls& c) : s(state), k(c) {}

    void run(const Sample* const* inputs, Sample* const* outputs, int32_t frames) {
        generateNoise(x.noise, s.noiseStateL, s.noiseStateR);
        for (int32_t done = 0; done < frames; done += kChunk) {
            const int n = frames - done < kChunk ? int(frames - done) : kChunk;
            const int padded = (n + 3) & ~3;
            const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
            Sample* out[2] = {outputs[0] + done, outputs[1] + done};
            if (n == padded) {
                chunk(in, out, n);
            } else {
                // Short tail: through buffers of whole groups, never past the host's ends.
                alignas(32) Sample tailIn[2][kChunk] = {}, tailOut[2][kChunk];
                for (int c = 0; c < 2; ++c)
                    std::memcpy(tailIn[c], in[c], sizeof(Sample) * size_t(n));
                const Sample* tin[2] = {tailIn[0], tailIn[1]};
                Sample* tout[2] = {tailOut[0], tailOut[1]};
                chunk(tin, tout, n);
                for (int c = 0; c < 2; ++c)
                    std::memcpy(out[c], tailOut[c], sizeof(Sample) * size_t(n));
            }
        }
    }

private:
    StereoEngineState& s;
    const Constants k;
    ChunkScratch x;
    double lastRiseFrom = NAN, lastRiseTo = NAN;

    void chunk(const Sample* const* in, Sample* const* out, int n) {
        const int groups = (n + 3) / 4;
        guardAndMeasure(in, groups);
        advanceState(n);
        shapeAndStore(out, groups);
        std::swap(x.noise, x.upcomingNoise);
    }

    // The noise states before every frame of a chunk and after its last one.
    static void generateNoise(uint32_t* pairs, uint32_t l, uint32_t r) {
        for (int i = 0; i <= kChunk; ++i) {
            pairs[2 * i] = l;
            pairs[2 * i + 1] = r;
            l = advanceNoiseState(l);
            r = advanceNoiseState(r);
        }
    }

    // Denormal guard, detector, pre-gain and the stage inputs, four frames at a time.
    void guardAndMeasure(const Sample* const* in, int groups) {
        for (int g = 0; g < groups; ++g) {
            const int f = 4 * g;
            V4 guarded[2], gainedMagnitude[2];
            for (int c = 0; c < 2; ++c) {
                const V4 v = Io::load(in[c] + f);
                const V4 magnitude = absolute(v);
                const V4 keep = _mm256_and_pd(
                    _mm256_cmp_pd(magnitude, all(kDenormalThreshold), _CMP_GE_OQ),
                    _mm256_cmp_pd(magnitude, all(1.7976931348623157e308), _CMP_LE_OQ));
                const V4 state = _mm256_add_pd(noiseMinusMidpoint(channelNoise(x.noise, f, c)),
                                               all(2147483647.0));
                const V4 substitute = _mm256_mul_pd(state, all(kDenormalSubstituteScale));
                V4 value = _mm256_blendv_pd(substitute, v, keep);
                guarded[c] = _mm256_blendv_pd(substitute, magnitude, keep);
                gainedMagnitude[c] = guarded[c];
                if (kCompress) {
                    value = _mm256_mul_pd(all(k.preGain), value);
                    gainedMagnitude[c] = absolute(value);
                }
                _mm256_store_pd(x.value[c] + f, value);
                _mm256_store_pd((c == 0 ? x.attackInL : x.attackInR) + f,
                                _mm256_mul_pd(gainedMagnitude[c], all(k.attackRate)));
                _mm256_store_pd((c == 0 ? x.releaseInL : x.releaseInR) + f,
                                _mm256_mul_pd(gainedMagnitude[c], all(k.releaseRate)));
            }
            // fmax of two magnitudes, which are never NaN past the guard.
            _mm256_store_pd(x.detector + f, _mm256_max_pd(guarded[0], guarded[1]));
            _mm256_store_pd(x.peakMagnitude + f,
                            _mm256_max_pd(gainedMagnitude[0], gainedMagnitude[1]));
        }
    }

    // The sequential part: gate envelope, phases, sums, peak and window ends.
    void advanceState(int n) {
        double envelope = s.gateEnvelope;
        double attackPhase = s.attackPhase, releasePhase = s.releasePhase;
        double attackPeak = s.attackPeak;
        double attackSumL = s.attackSumL, attackSumR = s.attackSumR;
        double releaseSumL = s.releaseSumL, releaseSumR = s.releaseSumR;
        uint8_t attackVersion = 0, releaseVersion = 0;
        x.attackVersions[0] = {s.attackHistoryL, s.attackHistoryR};
        x.releaseVersions[0] = {s.releaseHistoryL, s.releaseHistoryR};

        // The next chunk starts from the state after this chunk's last frame.
        uint32_t noiseL = x.noise[2 * n], noiseR = x.noise[2 * n + 1];
        for (int i = 0; i < n; ++i) {
            x.upcomingNoise[2 * i] = noiseL;
            x.upcomingNoise[2 * i + 1] = noiseR;
            noiseL = advanceNoiseState(noiseL);
            noiseR = advanceNoiseState(noiseR);

            if (x.detector[i] > envelope * k.releaseRate + k.gateThreshold) {
                if (!(envelope == lastRiseFrom)) {
                    lastRiseFrom = envelope;
                    lastRiseTo = k.unitScale
                                     ? (envelope * 3.0 + 3.0) * 0.25
                                     : ((envelope * k.overallScale) * 3.0 + 3.0) * k.riseScale;
                }
                envelope = lastRiseTo;
            } else {
                const double fallen = envelope - k.releaseSquared;  // never -0 or NaN here
                envelope = fallen > 0.0 ? fallen : 0.0;
            }
            x.gateGain[i] = kGate && envelope < 1.0 ? envelope : 1.0;

            attackPhase = attackPhase + k.attackRate;
            attackSumL += x.attackInL[i];
            attackSumR += x.attackInR[i];
            attackPeak = attackPeak > x.peakMagnitude[i] ? attackPeak : x.peakMagnitude[i];
            if (attackPhase > 1.0) {
                attackPhase = attackPhase - 1.0;
                StageHistories next = x.attackVersions[attackVersion];
                pushWindowValue(next.left,
                                kGate ? attackWindowValue(attackSumL, attackPeak, k.gateThreshold)
                                      : attackSumL);
                pushWindowValue(next.right,
                                kGate ? attackWindowValue(attackSumR, attackPeak, k.gateThreshold)
                                      : attackSumR);
                x.attackVersions[++attackVersion] = next;
                attackSumL = attackSumR = attackPeak = 0.0;
            }
            x.attackPhase[i] = attackPhase;
            x.attackVersion[i] = attackVersion;

            releasePhase = releasePhase + k.releaseRate;
            releaseSumL += x.releaseInL[i];
            releaseSumR += x.releaseInR[i];
            if (releasePhase > 1.0) {
                releasePhase = releasePhase - 1.0;
                StageHistories next = x.releaseVersions[releaseVersion];
                pushWindowValue(next.left, kGate ? releaseWindowValue(releaseSumL, k.gateThreshold)
                                                 : releaseSumL);
                pushWindowValue(next.right, kGate ? releaseWindowValue(releaseSumR, k.gateThreshold)
                                                  : releaseSumR);
                x.releaseVersions[++releaseVersion] = next;
                releaseSumL = releaseSumR = 0.0;
            }
            x.releasePhase[i] = releasePhase;
            x.releaseVersion[i] = releaseVersion;
        }
        x.upcomingNoise[2 * n] = noiseL;
        x.upcomingNoise[2 * n + 1] = noiseR;
        // Pad the last group so the vector pass reads defined values.
        for (int i = n; i < ((n + 3) & ~3); ++i) {
            x.gateGain[i] = 1.0;
            x.attackPhase[i] = attackPhase;
            x.releasePhase[i] = releasePhase;
            x.attackVersion[i] = attackVersion;
            x.releaseVersion[i] = releaseVersion;
        }

        s.gateEnvelope = envelope;
        s.attackPhase = attackPhase;
        s.releasePhase = releasePhase;
        s.attackPeak = attackPeak;
        s.attackSumL = attackSumL;
        s.attackSumR = attackSumR;
        s.releaseSumL = releaseSumL;
        s.releaseSumR = releaseSumR;
        s.attackHistoryL = x.attackVersions[attackVersion].left;
        s.attackHistoryR = x.attackVersions[attackVersion].right;
        s.releaseHistoryL = x.releaseVersions[releaseVersion].left;
        s.releaseHistoryR = x.releaseVersions[releaseVersion].right;
        s.noiseStateL = x.noise[2 * n];
        s.noiseStateR = x.noise[2 * n + 1];
    }

    // Levels, gain reduction, gate and output, four frames of one channel at a time. Each
    // step is a loop of its own over the chunk: the whole chain per group would be too long
    // for the processor to overlap enough groups, while short independent iterations overlap.
    void shapeAndStore(Sample* const* out, int groups) {
        if (kCompress) {
            measureLevels(groups);
            invertLargerLevels(groups);
            reduceGain(groups);
        }
        for (int g = 0; g < groups; ++g) {
            const int f = 4 * g;
            const V4 gate = _mm256_load_pd(x.gateGain + f);
            for (int c = 0; c < 2; ++c) {
                V4 value = _mm256_load_pd(x.value[c] + f);
                if (kGate)
                    value = _mm256_mul_pd(gate, value);
                Io::store(out[c] + f, value, noiseMinusMidpoint(channelNoise(x.noise, f + 1, c)));
            }
        }
    }

    void measureLevels(int groups) {
        const V4 one = all(1.0);
        for (int g = 0; g < groups; ++g) {
            const int f = 4 * g;
            const V4 p = _mm256_load_pd(x.attackPhase + f);
            const V4 q = _mm256_load_pd(x.releasePhase + f);
            const V4 p1 = _mm256_sub_pd(one, p);
            const V4 q1 = _mm256_sub_pd(one, q);
            for (int c = 0; c < 2; ++c) {
                _mm256_store_pd(x.attackLevel[c] + f,
                                stageLevel(x.attackVersions, x.attackVersion + f, c, p, p1));
                _mm256_store_pd(x.releaseLevel[c] + f,
                                stageLevel(x.releaseVersions, x.releaseVersion + f, c, q, q1));
            }
        }
    }

    // 1 / fmax(release, attack) where that is above 0, else the larger level itself.
    void invertLargerLevels(int groups) {
        const V4 one = all(1.0);
        for (int f = 0; f < 4 * groups; f += 4)
            for (int c = 0; c < 2; ++c) {
                const V4 attack = _mm256_load_pd(x.attackLevel[c] + f);
                const V4 release = _mm256_load_pd(x.releaseLevel[c] + f);
                // fmax(release, attack): the release level unless it is smaller or attack is NaN.
                const V4 larger = _mm256_blendv_pd(_mm256_max_pd(release, attack), release,
                                                   _mm256_cmp_pd(attack, attack, _CMP_UNORD_Q));
                _mm256_store_pd(
                    x.inverse[c] + f,
                    _mm256_blendv_pd(larger, _mm256_div_pd(one, larger),
                                     _mm256_cmp_pd(larger, _mm256_setzero_pd(), _CMP_GT_OQ)));
            }
    }

    void reduceGain(int groups) {
        const V4 one = all(1.0);
        for (int f = 0; f < 4 * groups; f += 4)
            for (int c = 0; c < 2; ++c) {
                const V4 attack = _mm256_load_pd(x.attackLevel[c] + f);
                const V4 release = _mm256_load_pd(x.releaseLevel[c] + f);
                const V4 inverse = _mm256_load_pd(x.inverse[c] + f);
                const V4 levelBlend =
                    _mm256_mul_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(inverse, attack),
                                                              _mm256_mul_pd(inverse, release)),
                                                one),
                                  all(0.5));
                const V4 mixed =
                    _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, levelBlend), release),
                                  _mm256_mul_pd(levelBlend, attack));
                // fmin(v, 1): minpd answers 1 for a NaN v, as fmin does.
                const V4 gainReduction =
                    _mm256_min_pd(_mm256_mul_pd(mixed, all(k.compAmount)), one);
                _mm256_store_pd(x.value[c] + f, _mm256_mul_pd(_mm256_sub_pd(one, gainReduction),
                                                              _mm256_load_pd(x.value[c] + f)));
            }
    }

    static V4 stageLevel(const StageHistories* versions, const uint8_t* index, int channel, V4 p,
                         V4 rest) {
        const auto h = [channel](const StageHistories& v) -> const StageHistory& {
            return channel == 0 ? v.left : v.right;
        };
        return level(
            historyLanes(versions, index, [&](const StageHistories& v) { return h(v).h0; }),
            historyLanes(versions, index, [&](const StageHistories& v) { return h(v).h1; }),
            historyLanes(versions, index, [&](const StageHistories& v) { return h(v).h2; }), p,
            rest);
    }
};

template <class Io>
void dispatch(StereoEngineState& s, const BlockControls& c, const typename Io::Sample* const* in,
              typename Io::Sample* const* out, int32_t frames) {
    if (frames <= 0)
        return;
    const bool compress = c.compAmount > 0.0;
    const bool gate = c.gateThreshold > 0.0;
    if (compress && gate)
        WideLoop<Io, true, true>(s, c).run(in, out, frames);
    else if (compress)
        WideLoop<Io, true, false>(s, c).run(in, out, frames);
    else if (gate)
        WideLoop<Io, false, true>(s, c).run(in, out, frames);
    else
        WideLoop<Io, false, false>(s, c).run(in, out, frames);
}

}  // namespace

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    dispatch<FloatIo>(state, controls, inputs, outputs, sampleFrames);
}

void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    dispatch<DoubleIo>(state, controls, inputs, outputs, sampleFrames);
}

}  // namespace tolvanexa::wide
