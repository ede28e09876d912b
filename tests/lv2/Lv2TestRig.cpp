/*
 * Renders one stereo signal through the LV2 and the VST form in the same schedule of blocks and
 * compares the audio bit by bit. Both renderers share one block loop, so entry n of gainsDb covers
 * the same frames on either side. The LV2 gain is read from the port after each run, while the VST
 * side's is worked out from the block's input and output peaks. Controls and gain port are
 * connected once when the rig is built, and the audio ports again before each run.
 */
#include "Lv2TestRig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Bits.h"
#include "BlockGain.h"
#include "BuiltLv2Bundle.h"
#include "BuiltPlugins.h"
#include "SegmentedNoise.h"
#include "TolvanexaLv2Ports.h"
#include "VstPlugin.h"

namespace tolvanexa::lv2test {

namespace {

// Loaded on the first call and kept until the program ends, so the renders share one module and
// each makes its own instance from it.
const hosting::VstModule& vstModule() {
    static const hosting::VstModule module{hosting::builtVstModulePath()};
    return module;
}

// Calls run(first, frames) for each block of the schedule until frames frames are done.
template <typename Run>
void inBlocks(size_t total, const BlockSizes& sizes, Run run) {
    // With 10 frames and sizes {0, 7, 1} the calls are (0, 0), (0, 7), (7, 1), (8, 0) and (8, 2).
    // An empty block is passed on like the others. The schedule needs at least one size above
    // zero, since only that moves first towards total.
    size_t first = 0;
    for (size_t call = 0; first < total; ++call) {
        const size_t frames = std::min<size_t>(sizes[call % sizes.size()], total - first);
        run(first, frames);
        first += frames;
    }
}

StereoAudio silence(size_t frames) {
    StereoAudio audio;
    for (auto& c : audio.channel)
        c.assign(frames, 0.0f);
    return audio;
}

// Non-finite samples are skipped rather than ending the scan, and zero frames give a peak of 0.
double finitePeak(const float* samples, size_t frames) {
    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i)
        if (std::isfinite(samples[i]))
            peak = std::max(peak, std::fabs(double(samples[i])));
    return peak;
}

}  // namespace

StereoAudio testSignal(size_t frames, uint32_t seed) {
    testing_support::SegmentedNoise noise(seed, {0.0, 1e-7, 0.0005, 0.02, 0.3, 0.9, 0.004}, 150,
                                          2500);
    StereoAudio audio = silence(frames);
    // Both channels draw from one generator, left before right, so the order of these calls is
    // part of what the seed reproduces.
    for (size_t i = 0; i < frames; ++i) {
        noise.nextFrame();
        audio.channel[0][i] = float(noise.sample());
        audio.channel[1][i] = float(noise.sample());
    }
    return audio;
}

Lv2Rig::Lv2Rig(double sampleRate) : lv2(hosting::builtLv2Bundle(), sampleRate) {
    set(kParameterDefaults);
    // Counts on the control ports being numbered from 0 in the order of ParameterArray. The ports
    // get the addresses of members, so a later set() needs no new connection, but the rig must
    // stay where it was built.
    for (uint32_t i = 0; i < uint32_t(kNumberOfParameters); ++i)
        lv2.connect(i, &controls[i]);
    lv2.connect(lv2::kGainPort, &gainDb);
}

void Lv2Rig::set(const ParameterArray& values) {
    std::copy(values.begin(), values.end(), controls);
}

void Lv2Rig::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 uint32_t frames) {
    // The cast is there because one connect call serves inputs and outputs alike.
    lv2.connect(lv2::kInputLeftPort, const_cast<float*>(inLeft));
    lv2.connect(lv2::kInputRightPort, const_cast<float*>(inRight));
    lv2.connect(lv2::kOutputLeftPort, outLeft);
    lv2.connect(lv2::kOutputRightPort, outRight);
    lv2.run(frames);
}

Rendered renderLv2(const StereoAudio& input, const ParameterArray& values, double sampleRate,
                   const BlockSizes& sizes, Buffers buffers) {
    Lv2Rig rig(sampleRate);
    rig.set(values);
    rig.lv2.activate();
    Rendered rendered;
    // In place, the output starts as a copy of the input and source refers to that same copy.
    // Blocks do not overlap, so each run still finds its own frames unprocessed.
    rendered.audio = buffers == Buffers::kInPlace ? input : silence(input.frames());
    const StereoAudio& source = buffers == Buffers::kInPlace ? rendered.audio : input;
    std::vector<float>* out = rendered.audio.channel;
    inBlocks(input.frames(), sizes, [&](size_t first, size_t frames) {
        rig.run(source.channel[0].data() + first, source.channel[1].data() + first,
                out[0].data() + first, out[1].data() + first, uint32_t(frames));
        // The next run writes to the same float, so the value is taken now.
        rendered.gainsDb.push_back(rig.gainDb);
    });
    return rendered;
}

Rendered renderVst(const StereoAudio& input, const ParameterArray& values, double sampleRate,
                   const BlockSizes& sizes) {
    hosting::VstInstance vst(vstModule());
    // The largest size in the schedule is announced, so no later block exceeds it.
    vst.start(float(sampleRate), VstInt32(*std::max_element(sizes.begin(), sizes.end())));
    for (int i = 0; i < kNumberOfParameters; ++i)
        vst.setParameter(i, values[i]);
    Rendered rendered;
    rendered.audio = silence(input.frames());
    inBlocks(input.frames(), sizes, [&](size_t first, size_t frames) {
        const float* in[2] = {input.channel[0].data() + first, input.channel[1].data() + first};
        float* out[2] = {rendered.audio.channel[0].data() + first,
                         rendered.audio.channel[1].data() + first};
        vst.process(in, out, VstInt32(frames));
        const float* written[2] = {out[0], out[1]};
        rendered.gainsDb.push_back(expectedGainDb(in, written, frames));
    });
    return rendered;
}

float expectedGainDb(const float* const inputs[2], const float* const outputs[2], size_t frames) {
    BlockGain gain;
    for (int c = 0; c < 2; ++c)
        gain.addChannel(finitePeak(inputs[c], frames), finitePeak(outputs[c], frames));
    return gain.db();
}

std::string firstDifference(const StereoAudio& got, const StereoAudio& expected) {
    if (got.frames() != expected.frames())
        return "lengths differ";
    for (size_t i = 0; i < got.frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            const float g = got.channel[c][i];
            const float e = expected.channel[c][i];
            // Comparing bits tells 0 from -0 and accepts two NaNs of the same pattern, neither of
            // which == would do.
            const uint32_t gb = testing_support::bitsOf(g);
            const uint32_t eb = testing_support::bitsOf(e);
            if (gb != eb) {
                char text[160];
                // Nine significant digits are enough to tell any two different floats apart.
                std::snprintf(text, sizeof text,
                              "frame %zu, channel %d: LV2 %.9g (0x%08x), VST %.9g (0x%08x)", i, c,
                              double(g), gb, double(e), eb);
                return text;
            }
        }
    return "";
}

}  // namespace tolvanexa::lv2test
