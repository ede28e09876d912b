#include "RenderLoop.h"

#include <vector>

namespace tolvanexa::render {

namespace {

template <typename Sample>
void renderIn(const RenderStreams& s) {
    const std::size_t fileChannels = std::size_t(s.reader.info().channels);
    const std::size_t channels = std::size_t(s.effect.channelCount());
    const std::size_t block = std::size_t(s.blockSize);

    std::vector<Sample> interleavedIn(block * fileChannels);
    std::vector<Sample> interleavedOut(block * channels);
    std::vector<Sample> planarIn(block * channels);
    std::vector<Sample> planarOut(block * channels);
    std::vector<const Sample*> inputs(channels);
    std::vector<Sample*> outputs(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        inputs[c] = planarIn.data() + c * block;
        outputs[c] = planarOut.data() + c * block;
    }

    long long done = 0;
    for (;;) {
        const std::size_t frames =
            std::size_t(s.reader.read(interleavedIn.data(), sf_count_t(block)));
        if (frames == 0)
            break;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t source = fileChannels == 1 ? 0 : c;
            Sample* planar = planarIn.data() + c * block;
            for (std::size_t i = 0; i < frames; ++i)
                planar[i] = interleavedIn[i * fileChannels + source];
        }
        s.effect.process(inputs.data(), outputs.data(), int(frames));
        s.meters.add(inputs.data(), outputs.data(), int(frames));
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
                interleavedOut[i * channels + c] = outputs[c][i];
        s.writer.write(interleavedOut.data(), sf_count_t(frames));
        done += (long long)frames;
        s.progress.update(done);
    }
    s.meters.finish();
    s.progress.finish();
}

}  // namespace

void renderAll(const RenderStreams& streams) {
    if (streams.doublePrecision)
        renderIn<double>(streams);
    else
        renderIn<float>(streams);
}

}  // namespace tolvanexa::render
