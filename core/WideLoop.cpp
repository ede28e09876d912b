// The frame loops vectorised across frames (AVX2) for the stereo engine and the mono kernel.
// Per chunk of frames: the chunk's noise states sixteen lanes at a time; the guard, pre-gain
// and stage inputs four frames at a time; then the short sequential pass over the state; then
// levels, gain reduction, gate and output four frames at a time, each step a loop of its own
// so that short independent iterations overlap.
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "CpuFeatures.h"
#include "EngineLoops.h"
#include "GateEnvelopeStep.h"
#include "NoiseSource.h"

namespace tolvanexa::wide {

namespace {

// Asked while the library loads, not on the first render: a function-local static would be
// initialised there under the C++ runtime's guard, which macOS's takes with a mutex.
const bool kAvx2 = cpuHasAvx2();

}  // namespace

// Reads the answer found while the library loaded, so a call costs one load and takes no lock.
bool available() {
    return kAvx2;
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

// All window sums of one frame side by side: four lanes for stereo, two for mono.
template <int kChannels>
struct SumLanes;

template <>
struct SumLanes<2> {
    using Vector = __m256d;
    static Vector load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm256_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    // Frames f to f + 3 of the attack inputs {left, right} and release inputs {left, right},
    // turned into one row per frame.
    static void storeRows(double (*rows)[4], const V4* attack, const V4* release) {
        const V4 attack02 = _mm256_unpacklo_pd(attack[0], attack[1]);
        const V4 attack13 = _mm256_unpackhi_pd(attack[0], attack[1]);
        const V4 release02 = _mm256_unpacklo_pd(release[0], release[1]);
        const V4 release13 = _mm256_unpackhi_pd(release[0], release[1]);
        _mm256_store_pd(rows[0], _mm256_permute2f128_pd(attack02, release02, 0x20));
        _mm256_store_pd(rows[1], _mm256_permute2f128_pd(attack13, release13, 0x20));
        _mm256_store_pd(rows[2], _mm256_permute2f128_pd(attack02, release02, 0x31));
        _mm256_store_pd(rows[3], _mm256_permute2f128_pd(attack13, release13, 0x31));
    }
};

template <>
struct SumLanes<1> {
    using Vector = __m128d;
    static Vector load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vector v) { _mm_storeu_pd(p, v); }
    static Vector add(Vector a, Vector b) { return _mm_add_pd(a, b); }
    static void storeRows(double (*rows)[2], const V4* attack, const V4* release) {
        const V4 rows02 = _mm256_unpacklo_pd(attack[0], release[0]);
        const V4 rows13 = _mm256_unpackhi_pd(attack[0], release[0]);
        _mm_store_pd(rows[0], _mm256_castpd256_pd128(rows02));
        _mm_store_pd(rows[1], _mm256_castpd256_pd128(rows13));
        _mm_store_pd(rows[2], _mm256_extractf128_pd(rows02, 1));
        _mm_store_pd(rows[3], _mm256_extractf128_pd(rows13, 1));
    }
};

// One stage's three window values for every channel.
template <int kChannels>
struct StageHistories {
    StageHistory channel[kChannels];
};

// The engine state the loop works on, whichever form it comes from.
template <int kChannels>
struct LoopState {
    StageHistories<kChannels> attackHistory, releaseHistory;
    double sums[2 * kChannels];  // attack per channel, then release per channel
    double attackPhase, attackPeak, releasePhase, gateEnvelope;
    uint32_t noise[kChannels];
};

LoopState<2> loadState(const StereoEngineState& s) {
    return {{{s.attackHistoryL, s.attackHistoryR}},
            {{s.releaseHistoryL, s.releaseHistoryR}},
            {s.attackSumL, s.attackSumR, s.releaseSumL, s.releaseSumR},
            s.attackPhase,
            s.attackPeak,
            s.releasePhase,
            s.gateEnvelope,
            {s.noiseStateL, s.noiseStateR}};
}

void storeState(const LoopState<2>& l, StereoEngineState& s) {
    s.attackHistoryL = l.attackHistory.channel[0];
    s.attackHistoryR = l.attackHistory.channel[1];
    s.releaseHistoryL = l.releaseHistory.channel[0];
    s.releaseHistoryR = l.releaseHistory.channel[1];
    s.attackSumL = l.sums[0];
    s.attackSumR = l.sums[1];
    s.releaseSumL = l.sums[2];
    s.releaseSumR = l.sums[3];
    s.attackPhase = l.attackPhase;
    s.attackPeak = l.attackPeak;
    s.releasePhase = l.releasePhase;
    s.gateEnvelope = l.gateEnvelope;
    s.noiseStateL = l.noise[0];
    s.noiseStateR = l.noise[1];
}

LoopState<1> loadState(const MonoEngineState& s) {
    return {{{s.attackHistory}}, {{s.releaseHistory}}, {s.attackSum, s.releaseSum},
            s.attackPhase,       s.attackPeak,         s.releasePhase,
            s.gateEnvelope,      {s.noiseState}};
}

void storeState(const LoopState<1>& l, MonoEngineState& s) {
    s.attackHistory = l.attackHistory.channel[0];
    s.releaseHistory = l.releaseHistory.channel[0];
    s.attackSum = l.sums[0];
    s.releaseSum = l.sums[1];
    s.attackPhase = l.attackPhase;
    s.attackPeak = l.attackPeak;
    s.releasePhase = l.releasePhase;
    s.gateEnvelope = l.gateEnvelope;
    s.noiseState = l.noise[0];
}

// Per-chunk scratch: what each pass derives per frame for the passes after it.
template <int kChannels>
struct ChunkScratch {
    alignas(32) double value[kChannels][kChunk];  // guarded, pre-gained, then reduced
    alignas(32) double detector[kChunk];          // largest guarded magnitude
    alignas(32) double peakMagnitude[kChunk];     // largest pre-gained magnitude
    // Per frame, what each window sum adds, in the order of LoopState::sums.
    alignas(32) double stageIn[kChunk][2 * kChannels];
    alignas(32) double attackPhase[kChunk], releasePhase[kChunk];
    alignas(32) double gateGain[kChunk];  // envelope while gating, else 1
    // One bit per frame: the detector is above the highest level that the gate envelope can
    // ask of it in this chunk (see GateBounds).
    uint64_t surelyRises = 0;
    alignas(32) double attackLevel[kChannels][kChunk], releaseLevel[kChannels][kChunk];  // twice
    alignas(32) double inverse[kChannels][kChunk];  // of the larger level
    // Each channel's noise states before frame k, and after the last frame at kChunk.
    alignas(32) uint32_t noise[kChannels][kChunk + 4];
    // Per stage, the frames at which windows ended, and from them, only when some window
    // ended, which version of the histories each frame sees.
    uint8_t attackEnds = 0, releaseEnds = 0;
    uint8_t attackEnd[kChunk], releaseEnd[kChunk];
    uint8_t attackVersion[kChunk], releaseVersion[kChunk];
    StageHistories<kChannels> attackVersions[kChunk + 1], releaseVersions[kChunk + 1];
};

inline __m128i fourStates(const uint32_t* states) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(states));
}

// double(state) - kNoiseMidpoint for four unsigned states, exact.
inline V4 noiseMinusMidpoint(__m128i states) {
    const __m128i flipped = _mm_xor_si128(states, _mm_set1_epi32(int32_t(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), all(1.0));
}

// kDitherStep * pow(2, e + 62) for frexp's exponent e of each float (given widened back to
// double), and e = 0 for zero, infinity and NaN. The power of two only moves the exponent
// field of kDitherStep: by the float's field less 960. One added to the field turns zero into
// 1 and the all-ones field of infinity and NaN into the sign bit, so a single comparison finds
// both. Scaling is exact here, so an offset taken with this one product has the bits of the
// step product scaled by the power of two.
inline V4 ditherStep(V4 roundedToFloat) {
    const __m256i field =
        _mm256_and_si256(_mm256_castpd_si256(roundedToFloat), _mm256_set1_epi64x(0x7ffll << 52));
    const __m256i next = _mm256_add_epi64(field, _mm256_set1_epi64x(1ll << 52));
    const __m256i finiteNonZero = _mm256_cmpgt_epi64(next, _mm256_set1_epi64x(1ll << 52));
    const __m256i moved = _mm256_add_epi64(
        next, _mm256_add_epi64(_mm256_castpd_si256(all(kDitherStep)),
                               _mm256_set1_epi64x(
                                   -(int64_t(kDoubleExponentBias - kDitherExponentOffset) << 52))));
    return _mm256_blendv_pd(all(kDitherStep * kDitherScaleOfZeroExponent),
                            _mm256_castsi256_pd(moved), _mm256_castsi256_pd(finiteNonZero));
}

// The stereo float entry's dither before its rounding to float: x plus the offset that the
// advanced noise states and each sample's own exponent give.
inline V4 ditheredSum(V4 x, __m128i noise) {
    const V4 step = ditherStep(_mm256_cvtps_pd(_mm256_cvtpd_ps(x)));
    return _mm256_add_pd(x, _mm256_mul_pd(noiseMinusMidpoint(noise), step));
}

// Twice a stage's level: the halving is left to the gain reduction, which folds it into one
// constant. Scaling by a power of two commutes with rounding while results stay normal:
// levels are 0 or far above the subnormal range, and levels near the top of the double range
// reduce the gain fully either way.
inline V4 doubledLevel(V4 h0, V4 h1, V4 h2, V4 p, V4 rest) {
    const V4 older =
        _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(h1, p), _mm256_mul_pd(h2, rest)), rest);
    const V4 newer = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(h0, p), _mm256_mul_pd(h1, rest)), p);
    return _mm256_add_pd(_mm256_add_pd(older, h1), newer);
}

// One history field of one channel for four frames: a broadcast when no window ended inside
// the group.
template <int kChannels, double StageHistory::*kField>
inline V4 historyLanes(const StageHistories<kChannels>* versions, const uint8_t* index,
                       int channel) {
    const auto at = [&](int i) { return versions[index[i]].channel[channel].*kField; };
    if (index[0] == index[3])
        return all(at(0));
    return _mm256_setr_pd(at(0), at(1), at(2), at(3));
}

struct Constants {
    double attackRate, releaseRate, gateThreshold, preGain, quarterAmount;
    explicit Constants(const BlockControls& c)
        : attackRate(c.attackRate),
          releaseRate(c.releaseRate),
          gateThreshold(c.gateThreshold),
          preGain(preGainOf(c)),
          quarterAmount(c.compAmount * 0.25) {}
};

// The mono kernel's dither of four lanes. The offset and the sum are taken in double precision
// first; that sum lies within three units in its last place of the x87 extended one, so
// wherever it is further than that from halfway between two floats, both round to the same
// float. Lanes that come that close (about one in ten million), or leave the normal float
// range, take the x87 path.
inline void storeExtendedDither(float* p, V4 x, __m128i noise) {
    const V4 sum = ditheredSum(x, noise);
    const __m256i bits = _mm256_castpd_si256(sum);
    // The 29 bits a float drops, within 16 of the halfway pattern.
    const __m256i fromHalfway =
        _mm256_sub_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(0x1fffffff)),
                         _mm256_set1_epi64x(0x10000000 - 16));
    const __m256i nearHalfway =
        _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), fromHalfway),
                            _mm256_cmpgt_epi64(_mm256_set1_epi64x(33), fromHalfway));
    // Magnitudes from 2^-125 below 2^127, where floats are normal and finite.
    const __m256i field = _mm256_srli_epi64(_mm256_slli_epi64(bits, 1), 53);
    const __m256i outside =
        _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(1023 - 125), field),
                        _mm256_cmpgt_epi64(field, _mm256_set1_epi64x(1023 + 126)));
    _mm_storeu_ps(p, _mm256_cvtpd_ps(sum));
    const int slow = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(nearHalfway, outside)));
    if (slow == 0)
        return;
    alignas(32) double value[4];
    alignas(16) uint32_t state[4];
    _mm256_store_pd(value, x);
    _mm_store_si128(reinterpret_cast<__m128i*>(state), noise);
    for (int i = 0; i < 4; ++i)
        if (slow & (1 << i))
            p[i] = ditherToFloatExtendedAdvanced(value[i], state[i]);
}

// How samples enter the loop and leave it: the stereo float entry with its dither, the
// stereo double entry without, and the mono kernel with its extended-precision dither.
struct FloatDither {
    using Sample = float;
    static V4 load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(float* p, V4 x, __m128i noise) {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(ditheredSum(x, noise)));
    }
};

struct NoDither {
    using Sample = double;
    static V4 load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V4 x, __m128i) { _mm256_storeu_pd(p, x); }
};

struct ExtendedDither {
    using Sample = float;
    static V4 load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    static void store(float* p, V4 x, __m128i noise) { storeExtendedDither(p, x, noise); }
};

// A chunk's noise comes sixteen lanes at a time, in two vectors whose chains of steps run side
// by side: each channel's frames are cut into runs of equal length, one lane per run. In each
// vector the lanes of channel 0 come first; the second vector takes the later runs.
template <int kChannels>
struct NoiseRuns {
    static constexpr int kLanesPerChannel = 8 / kChannels;    // in one vector
    static constexpr int kPerChannel = 2 * kLanesPerChannel;  // in both
    static constexpr int kLength = kChunk / kPerChannel;      // a multiple of 4
    static constexpr int run(int vector, int lane) {
        return vector * kLanesPerChannel + lane % kLanesPerChannel;
    }
    static constexpr int channel(int lane) { return lane / kLanesPerChannel; }
};

// The noise step is linear over the bits of the state (shifts and xor), so taking it n times
// is a fixed bit matrix: its column b is n steps from the state 1 << b, and the jump of a state
// is the xor of the columns of its set bits. The table holds those xors for each value of each
// four bits of the state.
struct NoiseJumps {
    uint32_t nibble[8][16][2][8];  // per four bits, their value, per vector, per lane
};

template <int kChannels>
constexpr NoiseJumps noiseJumps() {
    using Runs = NoiseRuns<kChannels>;
    uint32_t column[32][2][8] = {};
    for (int b = 0; b < 32; ++b)
        for (int vector = 0; vector < 2; ++vector)
            for (int lane = 0; lane < 8; ++lane) {
                uint32_t state = 1u << b;
                for (int step = 0; step < Runs::run(vector, lane) * Runs::kLength; ++step)
                    state = advanceNoiseState(state);
                column[b][vector][lane] = state;
            }
    NoiseJumps j{};
    for (int n = 0; n < 8; ++n)
        for (int value = 0; value < 16; ++value)
            for (int vector = 0; vector < 2; ++vector)
                for (int lane = 0; lane < 8; ++lane)
                    for (int bit = 0; bit < 4; ++bit)
                        if (value & (1 << bit))
                            j.nibble[n][value][vector][lane] ^= column[4 * n + bit][vector][lane];
    return j;
}

// Each lane's state taken as many steps as its run starts after the first, for both vectors,
// from the states of the channels whose lanes fill the lower and the upper half.
template <int kChannels>
inline void jumpAhead(uint32_t lower, uint32_t upper, __m256i (&lanes)[2]) {
    static constexpr NoiseJumps kJumps = noiseJumps<kChannels>();
    const auto half = [](const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    lanes[0] = lanes[1] = _mm256_setzero_si256();
    for (int n = 0; n < 8; ++n) {
        const auto& low = kJumps.nibble[n][(lower >> 4 * n) & 15];
        const auto& high = kJumps.nibble[n][(upper >> 4 * n) & 15];
        for (int vector = 0; vector < 2; ++vector)
            lanes[vector] = _mm256_xor_si256(
                lanes[vector], _mm256_inserti128_si256(_mm256_castsi128_si256(half(low[vector])),
                                                       half(high[vector] + 4), 1));
    }
}

// advanceNoiseState on eight states at once.
inline __m256i advanceNoiseStates(__m256i v) {
    v = _mm256_xor_si256(v, _mm256_slli_epi32(v, 13));
    v = _mm256_xor_si256(v, _mm256_srli_epi32(v, 17));
    return _mm256_xor_si256(v, _mm256_slli_epi32(v, 5));
}

// The range the gate envelope keeps to through a chunk unless something unusual happens: it
// falls by releaseRate squared per frame at most, and rises no higher than where rises settle
// or where it started. Within the range, the level the detector must exceed lies between the
// two levels of its ends, so most frames' choice between rise and fall is known before the
// envelope is: the envelope can then take it without a branch that sound would make
// unpredictable. Loops that assume the range check it afterwards.
struct GateBounds {
    double lowest, highest;
    double lowestLevel, highestLevel;  // that the detector must exceed at either end
    GateBounds(const GateEnvelopeStep& gate, double start)
        : lowest(std::fmax(start - gate.fallWithin(kChunk), 0.0)),
          highest(std::fmax(start, gate.riseCeiling())),
          lowestLevel(gate.riseLevel(lowest)),
          highestLevel(gate.riseLevel(highest)) {}
};

template <int kChannels, class Io, bool kCompress, bool kGate>
class WideLoop {
public:
    using Sample = typename Io::Sample;

    WideLoop(LoopState<kChannels>& state, const BlockControls& c) : s(state), k(c), gateStep(c) {}

    // Whole groups of four frames straight from and to the host's buffers.
    void chunk(const Sample* const* in, Sample* const* out, int n) {
        const int groups = (n + 3) / 4;
        generateNoise();
        const GateBounds bounds(gateStep, s.gateEnvelope);
        guardAndMeasure(in, groups, bounds);
        advance(n, bounds);
        shapeAndStore(out, groups);
    }

    // A chunk whose frames are copied in and out, for a short tail or strided buffers.
    template <class Read, class Write>
    void copiedChunk(int n, Read read, Write write) {
        alignas(32) Sample in[kChannels][kChunk] = {}, out[kChannels][kChunk];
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
    LoopState<kChannels>& s;
    const Constants k;
    ChunkScratch<kChannels> x;
    GateEnvelopeStep gateStep;

    // The noise states before every frame of the chunk and after its last one: each lane
    // starts its run from the state a jump ahead gives, and every four steps the lanes are
    // turned into four consecutive states per run.
    void generateNoise() {
        using Runs = NoiseRuns<kChannels>;
        __m256i lanes[2];
        jumpAhead<kChannels>(s.noise[0], s.noise[kChannels - 1], lanes);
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
                    uint32_t* const to = x.noise[Runs::channel(4 * half)] +
                                         Runs::run(vector, 4 * half) * Runs::kLength + i;
                    for (int r = 0; r < 4; ++r)
                        _mm_store_si128(reinterpret_cast<__m128i*>(to + r * Runs::kLength),
                                        half == 0 ? _mm256_castsi256_si128(run[r])
                                                  : _mm256_extracti128_si256(run[r], 1));
                }
            }
        // Each channel's last lane has gone on to the state after the chunk.
        if (kChannels == 2)
            x.noise[0][kChunk] = uint32_t(_mm256_extract_epi32(lanes[1], 3));
        x.noise[kChannels - 1][kChunk] = uint32_t(_mm256_extract_epi32(lanes[1], 7));
    }

    // Denormal guard, detector, pre-gain and the stage inputs, four frames at a time.
    void guardAndMeasure(const Sample* const* in, int groups, const GateBounds& bounds) {
        const V4 highestLevel = all(bounds.highestLevel);
        uint64_t surelyRises = 0;
        for (int f = 0; f < 4 * groups; f += 4) {
            V4 detector = _mm256_setzero_pd(), peak = _mm256_setzero_pd();
            V4 attackIn[kChannels], releaseIn[kChannels];
            for (int c = 0; c < kChannels; ++c) {
                const V4 v = Io::load(in[c] + f);
                const V4 magnitude = absolute(v);
                const V4 keep =
                    _mm256_and_pd(_mm256_cmp_pd(magnitude, all(kDenormalThreshold), _CMP_GE_OQ),
                                  _mm256_cmp_pd(magnitude, all(kLargestFinite), _CMP_LE_OQ));
                V4 value = v, guarded = magnitude;
                // Substitutes are rare in sound worth processing: skip them unless needed.
                if (_mm256_movemask_pd(keep) != 0xf) {
                    const V4 state = _mm256_add_pd(noiseMinusMidpoint(fourStates(x.noise[c] + f)),
                                                   all(kNoiseMidpoint));
                    const V4 substitute = _mm256_mul_pd(state, all(kDenormalSubstituteScale));
                    value = _mm256_blendv_pd(substitute, v, keep);
                    guarded = _mm256_blendv_pd(substitute, magnitude, keep);
                }
                V4 gained = guarded;
                if (kCompress) {
                    value = _mm256_mul_pd(all(k.preGain), value);
                    gained = absolute(value);
                }
                _mm256_store_pd(x.value[c] + f, value);
                attackIn[c] = _mm256_mul_pd(gained, all(k.attackRate));
                releaseIn[c] = _mm256_mul_pd(gained, all(k.releaseRate));
                // fmax over the channels: magnitudes are never NaN past the guard.
                detector = c == 0 ? guarded : _mm256_max_pd(detector, guarded);
                peak = c == 0 ? gained : _mm256_max_pd(peak, gained);
            }
            SumLanes<kChannels>::storeRows(x.stageIn + f, attackIn, releaseIn);
            _mm256_store_pd(x.detector + f, detector);
            surelyRises |=
                uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(detector, highestLevel, _CMP_GT_OQ)))
                << f;
            _mm256_store_pd(x.peakMagnitude + f, peak);
        }
        x.surelyRises = surelyRises;
    }

    StageHistories<kChannels> closeWindow(StageHistories<kChannels> h, const double* sums,
                                          const double* peak) const {
        for (int c = 0; c < kChannels; ++c)
            pushWindowValue(h.channel[c], !kGate ? sums[c]
                                          : peak
                                              ? attackWindowValue(sums[c], *peak, k.gateThreshold)
                                              : releaseWindowValue(sums[c], k.gateThreshold));
        return h;
    }

    static double gateGainOf(double envelope) { return kGate && envelope < 1.0 ? envelope : 1.0; }

    // The state through the chunk, the gate envelope's step taken the cheapest way that the
    // chunk's sound allows: its choice between rise and fall is the one branch that sound can
    // make unpredictable.
    void advance(int n, const GateBounds& bounds) {
        const uint64_t frames = n == kChunk ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        const uint64_t rises = x.surelyRises & frames;
        const double start = s.gateEnvelope;
        if (rises == frames && gateStep.risen(start) == start) {
            // Open and settled: every frame rises to where it already is.
            advanceState(n, [start](int, double) { return start; });
        } else if (rises == frames || rises == 0) {
            // One choice throughout, or none known: the branch predicts it well.
            GateEnvelopeStep gate = gateStep;  // in registers for the loop
            advanceState(
                n, [&](int i, double envelope) { return gate.next(envelope, x.detector[i]); });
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
        for (int f = 0; f < n; f += 4)
            aboveLowest |=
                uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_load_pd(x.detector + f),
                                                          all(bounds.lowestLevel), _CMP_GT_OQ)))
                << f;
        const uint64_t unsure = aboveLowest & ~x.surelyRises;
        const double start = s.gateEnvelope;
        const __m128d lowest = _mm_set_sd(bounds.lowest), highest = _mm_set_sd(bounds.highest);
        const __m128d highestLevel = _mm_set_sd(bounds.highestLevel);
        __m128d inside = _mm_castsi128_pd(_mm_set1_epi64x(-1));
        const GateEnvelopeStep gate = gateStep;
        // The envelope stays in a vector register from step to step; the loop gets its value.
        __m128d lane = _mm_set_sd(start);
        advanceState(n, [&](int i, double) {
            inside = _mm_and_pd(
                inside, _mm_and_pd(_mm_cmpge_sd(lane, lowest), _mm_cmple_sd(lane, highest)));
            const __m128d detector = _mm_load_sd(x.detector + i);
            __m128d rises = _mm_cmpgt_sd(detector, highestLevel);
            if (__builtin_expect((unsure >> i) & 1, 0))
                rises = _mm_cmpgt_sd(detector, gate.riseLevel(lane));
            lane = _mm_blendv_pd(gate.fallen(lane), gate.risen(lane), rises);
            return _mm_cvtsd_f64(lane);
        });
        if (__builtin_expect(_mm_movemask_pd(inside) & 1, 1))
            return;
        double envelope = start;
        for (int i = 0; i < n; ++i) {
            envelope = gateStep.next(envelope, x.detector[i]);
            x.gateGain[i] = gateGainOf(envelope);
        }
        s.gateEnvelope = envelope;
    }

    // The sequential part: gate envelope, phases, sums, peak and window ends. The two phases
    // step side by side, and all window sums of a frame take one addition. nextEnvelope(i, e)
    // gives frame i's envelope from the one before.
    template <class NextEnvelope>
    void advanceState(int n, NextEnvelope nextEnvelope) {
        using Lanes = SumLanes<kChannels>;
        double envelope = s.gateEnvelope;
        __m128d phases = _mm_setr_pd(s.attackPhase, s.releasePhase);
        const __m128d rates = _mm_setr_pd(k.attackRate, k.releaseRate);
        double attackPeak = s.attackPeak;
        typename Lanes::Vector sums = Lanes::load(s.sums);
        uint8_t attackVersion = 0, releaseVersion = 0;
        x.attackVersions[0] = s.attackHistory;
        x.releaseVersions[0] = s.releaseHistory;

        for (int i = 0; i < n; ++i) {
            envelope = nextEnvelope(i, envelope);
            x.gateGain[i] = gateGainOf(envelope);

            phases = _mm_add_pd(phases, rates);
            sums = Lanes::add(sums, Lanes::load(x.stageIn[i]));
            attackPeak = attackPeak > x.peakMagnitude[i] ? attackPeak : x.peakMagnitude[i];
            const __m128d endedLanes = _mm_cmpgt_pd(phases, _mm_set1_pd(1.0));
            const int ended = _mm_movemask_pd(endedLanes);
            if (__builtin_expect(ended != 0, 0)) {
                // The remainders carry into the next windows; each ended window's value
                // moves its history on, and its sums start again from 0.
                phases = _mm_sub_pd(phases, _mm_and_pd(endedLanes, _mm_set1_pd(1.0)));
                alignas(32) double sum[2 * kChannels];
                Lanes::store(sum, sums);
                if (ended & 1) {
                    x.attackVersions[attackVersion + 1] =
                        closeWindow(x.attackVersions[attackVersion], sum, &attackPeak);
                    x.attackEnd[attackVersion++] = uint8_t(i);
                    for (int c = 0; c < kChannels; ++c)
                        sum[c] = 0.0;
                    attackPeak = 0.0;
                }
                if (ended & 2) {
                    x.releaseVersions[releaseVersion + 1] =
                        closeWindow(x.releaseVersions[releaseVersion], sum + kChannels, nullptr);
                    x.releaseEnd[releaseVersion++] = uint8_t(i);
                    for (int c = 0; c < kChannels; ++c)
                        sum[kChannels + c] = 0.0;
                }
                sums = Lanes::load(sum);
            }
            _mm_store_sd(x.attackPhase + i, phases);
            _mm_storeh_pd(x.releasePhase + i, phases);
        }
        const double attackPhase = _mm_cvtsd_f64(phases);
        const double releasePhase = _mm_cvtsd_f64(_mm_unpackhi_pd(phases, phases));
        // Pad the last group so the vector passes read defined values.
        for (int i = n; i < ((n + 3) & ~3); ++i) {
            x.gateGain[i] = 1.0;
            x.attackPhase[i] = attackPhase;
            x.releasePhase[i] = releasePhase;
        }

        s.gateEnvelope = envelope;
        s.attackPhase = attackPhase;
        s.releasePhase = releasePhase;
        s.attackPeak = attackPeak;
        Lanes::store(s.sums, sums);
        for (int c = 0; c < kChannels; ++c)
            s.noise[c] = x.noise[c][n];
        x.attackEnds = attackVersion;
        x.releaseEnds = releaseVersion;
        s.attackHistory = x.attackVersions[attackVersion];
        s.releaseHistory = x.releaseVersions[releaseVersion];
    }

    void shapeAndStore(Sample* const* out, int groups) {
        if (kCompress) {
            measureLevels(groups);
            invertLargerLevels(groups);
            reduceGain(groups);
        }
        for (int f = 0; f < 4 * groups; f += 4) {
            const V4 gate = _mm256_load_pd(x.gateGain + f);
            for (int c = 0; c < kChannels; ++c) {
                V4 value = _mm256_load_pd(x.value[c] + f);
                if (kGate)
                    value = _mm256_mul_pd(gate, value);
                Io::store(out[c] + f, value, fourStates(x.noise[c] + f + 1));
            }
        }
    }

    void measureLevels(int groups) {
        stageLevels(groups, x.attackPhase, x.attackLevel, x.attackVersions, x.attackVersion,
                    x.attackEnd, x.attackEnds);
        stageLevels(groups, x.releasePhase, x.releaseLevel, x.releaseVersions, x.releaseVersion,
                    x.releaseEnd, x.releaseEnds);
    }

    // One stage's doubled levels of every frame, a stage at a time so that its histories stay
    // in registers.
    void stageLevels(int groups, const double* phases, double (*levels)[kChunk],
                     const StageHistories<kChannels>* versions, uint8_t* version,
                     const uint8_t* end, int ends) {
        // Most chunks end no window of a stage: then every frame sees the same histories,
        // broadcast once.
        if (ends == 0) {
            V4 h[kChannels][3];
            for (int c = 0; c < kChannels; ++c) {
                const StageHistory& history = versions[0].channel[c];
                h[c][0] = all(history.h0), h[c][1] = all(history.h1), h[c][2] = all(history.h2);
            }
            return levelsOf(groups, phases, levels, [&](int, int c, V4 p, V4 rest) {
                return doubledLevel(h[c][0], h[c][1], h[c][2], p, rest);
            });
        }
        versionsOfFrames(version, end, ends, 4 * groups);
        levelsOf(groups, phases, levels, [&](int f, int c, V4 p, V4 rest) {
            return stageLevel(versions, version + f, c, p, rest);
        });
    }

    // A stage's doubled levels of every group, given how its level of a group and channel
    // comes from its phases.
    template <class LevelOf>
    void levelsOf(int groups, const double* phases, double (*levels)[kChunk], LevelOf levelOf) {
        const V4 one = all(1.0);
        for (int f = 0; f < 4 * groups; f += 4) {
            const V4 p = _mm256_load_pd(phases + f);
            const V4 rest = _mm256_sub_pd(one, p);
            for (int c = 0; c < kChannels; ++c)
                _mm256_store_pd(levels[c] + f, levelOf(f, c, p, rest));
        }
    }

    static void versionsOfFrames(uint8_t* version, const uint8_t* end, int ends, int frames) {
        int from = 0;
        for (int v = 0; v < ends; from = end[v++])
            std::memset(version + from, v, size_t(end[v] - from));
        std::memset(version + from, ends, size_t(frames - from));
    }

    static V4 stageLevel(const StageHistories<kChannels>* versions, const uint8_t* index,
                         int channel, V4 p, V4 rest) {
        return doubledLevel(historyLanes<kChannels, &StageHistory::h0>(versions, index, channel),
                            historyLanes<kChannels, &StageHistory::h1>(versions, index, channel),
                            historyLanes<kChannels, &StageHistory::h2>(versions, index, channel), p,
                            rest);
    }

    // 1 / fmax(release, attack) where that is above 0, else the larger level itself: of the
    // doubled levels, so half the true inverse.
    void invertLargerLevels(int groups) {
        const V4 one = all(1.0);
        for (int f = 0; f < 4 * groups; f += 4)
            for (int c = 0; c < kChannels; ++c) {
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
            for (int c = 0; c < kChannels; ++c) {
                const V4 attack = _mm256_load_pd(x.attackLevel[c] + f);
                const V4 release = _mm256_load_pd(x.releaseLevel[c] + f);
                const V4 inverse = _mm256_load_pd(x.inverse[c] + f);
                // Half the inverse times twice a level is the true product. Twice the blend,
                // and then four times the mixed level, which the quarter amount brings back.
                const V4 doubledBlend = _mm256_add_pd(
                    _mm256_sub_pd(_mm256_mul_pd(inverse, attack), _mm256_mul_pd(inverse, release)),
                    one);
                const V4 quadrupledMix =
                    _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(all(2.0), doubledBlend), release),
                                  _mm256_mul_pd(doubledBlend, attack));
                // fmin(v, 1): minpd answers 1 for a NaN v, as fmin does.
                const V4 gainReduction =
                    _mm256_min_pd(_mm256_mul_pd(quadrupledMix, all(k.quarterAmount)), one);
                _mm256_store_pd(x.value[c] + f, _mm256_mul_pd(_mm256_sub_pd(one, gainReduction),
                                                              _mm256_load_pd(x.value[c] + f)));
            }
    }
};

template <class Io, bool kCompress, bool kGate>
void runStereo(LoopState<2>& s, const BlockControls& c, const typename Io::Sample* const* inputs,
               typename Io::Sample* const* outputs, int32_t frames) {
    using Sample = typename Io::Sample;
    WideLoop<2, Io, kCompress, kGate> loop(s, c);
    for (int32_t done = 0; done < frames; done += kChunk) {
        const int n = frames - done < kChunk ? int(frames - done) : kChunk;
        const Sample* in[2] = {inputs[0] + done, inputs[1] + done};
        Sample* out[2] = {outputs[0] + done, outputs[1] + done};
        if (n % 4 == 0) {
            loop.chunk(in, out, n);
        } else {
            // A short tail goes through whole groups, never past the host's ends.
            loop.copiedChunk(
                n, [&](int ch, Sample* to) { std::memcpy(to, in[ch], sizeof(Sample) * size_t(n)); },
                [&](int ch, const Sample* from) {
                    std::memcpy(out[ch], from, sizeof(Sample) * size_t(n));
                });
        }
    }
}

template <bool kCompress, bool kGate>
void runMono(LoopState<1>& s, const BlockControls& c, const float* source, float* destination,
             uint32_t frameCount, size_t stride) {
    WideLoop<1, ExtendedDither, kCompress, kGate> loop(s, c);
    for (uint32_t done = 0; done < frameCount; done += kChunk) {
        const int n = frameCount - done < kChunk ? int(frameCount - done) : kChunk;
        const size_t first = size_t(done) * stride;
        if (stride == 1 && n % 4 == 0) {
            const float* in[1] = {source + first};
            float* out[1] = {destination + first};
            loop.chunk(in, out, n);
            continue;
        }
        loop.copiedChunk(
            n,
            [&](int, float* to) {
                for (int i = 0; i < n; ++i)
                    to[i] = source[first + size_t(i) * stride];
            },
            [&](int, const float* from) {
                for (int i = 0; i < n; ++i)
                    destination[first + size_t(i) * stride] = from[i];
            });
    }
}

// The compressor and the gate switch on per block; each combination gets its own loop.
template <typename Run>
void bySwitches(const BlockControls& c, Run run) {
    const bool compress = c.compAmount > 0.0;
    const bool gate = c.gateThreshold > 0.0;
    if (compress && gate)
        run(std::true_type{}, std::true_type{});
    else if (compress)
        run(std::true_type{}, std::false_type{});
    else if (gate)
        run(std::false_type{}, std::true_type{});
    else
        run(std::false_type{}, std::false_type{});
}

template <class Io>
void stereo(StereoEngineState& state, const BlockControls& c,
            const typename Io::Sample* const* inputs, typename Io::Sample* const* outputs,
            int32_t frames) {
    if (frames <= 0)
        return;
    LoopState<2> s = loadState(state);
    bySwitches(c, [&](auto compress, auto gate) {
        runStereo<Io, decltype(compress)::value, decltype(gate)::value>(s, c, inputs, outputs,
                                                                        frames);
    });
    storeState(s, state);
}

}  // namespace

// As above for the mono kernel's dither, including its slow path for single lanes.
void ditherToFloatExtended4(const double* x, const uint32_t* advancedStates, float* out) {
    storeExtendedDither(out, _mm256_loadu_pd(x),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(advancedStates)));
}

void processStereo(StereoEngineState& state, const BlockControls& controls,
                   const float* const* inputs, float* const* outputs, int32_t sampleFrames) {
    stereo<FloatDither>(state, controls, inputs, outputs, sampleFrames);
}

// NoDither ignores the noise it is given, so the samples leave in full double precision.
void processStereoDouble(StereoEngineState& state, const BlockControls& controls,
                         const double* const* inputs, double* const* outputs,
                         int32_t sampleFrames) {
    stereo<NoDither>(state, controls, inputs, outputs, sampleFrames);
}

void processMono(MonoEngineState& state, const BlockControls& controls, const float* source,
                 float* destination, uint32_t frameCount, uint32_t stride) {
    if (frameCount == 0)
        return;
    LoopState<1> s = loadState(state);
    bySwitches(controls, [&](auto compress, auto gate) {
        runMono<decltype(compress)::value, decltype(gate)::value>(s, controls, source, destination,
                                                                  frameCount, stride);
    });
    storeState(s, state);
}

}  // namespace tolvanexa::wide
