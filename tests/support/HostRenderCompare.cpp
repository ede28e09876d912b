// Compares a real host's render through one of our plug-ins with tolvanexa-render's run on the
// audio that host fed the plug-in (the host's render without it). The arithmetic is the same in
// every build and form, and the host tests start the renderer at the rand() state the host's
// plug-in instance drew its noise seeds from, so the two must agree bit for bit.
//   tolvanexa_host_render_compare HOST DRY.wav WET.wav EXPECTED.wav
// HOST names the host in the messages. Exit 0 when WET equals EXPECTED and differs from DRY;
// 1 otherwise, saying why.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bits.h"

namespace {

struct Audio {
    int channels = 0;
    std::vector<float> samples;  // interleaved
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

bool readAudio(const char* path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) {
        std::fprintf(stderr, "%s: read %lld of %lld frames\n", path, (long long)got,
                     (long long)info.frames);
        return false;
    }
    return true;
}

using testing_support::bitsOf;

size_t countDiffering(const Audio& a, const Audio& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        count += bitsOf(a.samples[i]) != bitsOf(b.samples[i]);
    return count;
}

float peakOf(const Audio& audio) {
    float peak = 0.0f;
    for (float sample : audio.samples)
        peak = std::fmax(peak, std::fabs(sample));
    return peak;
}

// Samples of the track's sound (above -60 dBFS) that came out more than 20 dB lower: the gate
// at work.
size_t countGated(const Audio& dry, const Audio& wet) {
    size_t count = 0;
    for (size_t i = 0; i < dry.samples.size(); ++i) {
        const float in = std::fabs(dry.samples[i]);
        count += in > 1e-3f && std::fabs(wet.samples[i]) < 0.1f * in;
    }
    return count;
}

const char* host = "the host";

void reportMismatch(const Audio& wet, const Audio& expected) {
    size_t first = wet.samples.size();
    size_t count = 0;
    double largest = 0.0;
    for (size_t i = 0; i < wet.samples.size(); ++i) {
        if (bitsOf(wet.samples[i]) == bitsOf(expected.samples[i]))
            continue;
        if (count++ == 0)
            first = i;
        largest = std::fmax(largest, std::fabs(double(wet.samples[i]) - expected.samples[i]));
    }
    const float w = wet.samples[first];
    const float e = expected.samples[first];
    std::printf(
        "FAIL: %s's output differs from tolvanexa-render's in %zu samples, by at most %.9g; "
        "the first at frame %zu, channel %zu: %s %.9g (0x%08x), renderer %.9g (0x%08x)\n",
        host, count, largest, first / size_t(wet.channels), first % size_t(wet.channels), host,
        double(w), bitsOf(w), double(e), bitsOf(e));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST DRY.wav WET.wav EXPECTED.wav\n", argv[0]);
        return 1;
    }
    host = argv[1];
    Audio dry, wet, expected;
    if (!readAudio(argv[2], dry) || !readAudio(argv[3], wet) || !readAudio(argv[4], expected))
        return 1;
    if (dry.channels != 2 || wet.channels != 2 || expected.channels != 2 ||
        wet.samples.size() != dry.samples.size() || expected.samples.size() != dry.samples.size()) {
        std::printf(
            "FAIL: expected three stereo files of one length, got %d x %zu (dry), "
            "%d x %zu (%s), %d x %zu (renderer) channels x frames\n",
            dry.channels, dry.frames(), wet.channels, wet.frames(), host, expected.channels,
            expected.frames());
        return 1;
    }

    const size_t total = dry.samples.size();
    const size_t changedByHost = countDiffering(dry, wet);
    const size_t changedByRenderer = countDiffering(dry, expected);
    std::printf("%zu frames; the effect changed %zu of %zu samples in %s, %zu in the renderer\n",
                dry.frames(), changedByHost, total, host, changedByRenderer);
    std::printf("peak %.6f dry, %.6f through the effect; %zu samples gated by more than 20 dB\n",
                double(peakOf(dry)), double(peakOf(wet)), countGated(dry, wet));

    if (changedByRenderer == 0) {
        std::printf("FAIL: these settings leave the audio unchanged, so nothing is shown\n");
        return 1;
    }
    if (changedByHost == 0) {
        std::printf("FAIL: %s passed the audio through unprocessed: no plug-in ran\n", host);
        return 1;
    }
    if (peakOf(wet) == 0.0f) {
        std::printf("FAIL: %s's output is digital silence: the plug-in's process failed\n", host);
        return 1;
    }
    if (countDiffering(wet, expected) != 0) {
        reportMismatch(wet, expected);
        return 1;
    }
    std::printf("%s's output equals tolvanexa-render's bit for bit\n", host);
    return 0;
}
