#include "RenderLoop.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "OutputGain.h"
#include "PendingFile.h"
#include "StageRing.h"

namespace tolvanexa::render {

namespace {

// Enough slots that no stage waits on another's short stall, each large enough that handing
// one over costs little beside the work on it.
constexpr long long kSlots = 4;
constexpr std::size_t kFramesPerSlot = 8192;

enum Stage : int { kRead, kProcess, kMeasure, kWrite, kStageCount };

// Reading, processing, measuring and writing run on threads of their own, slots of whole
// blocks passing between them in order, so the effect sees the blocks a single loop would give
// it, on the calling thread.
template <typename Sample>
class Pipeline {
public:
    explicit Pipeline(const RenderStreams& streams);

    void run();

private:
    struct Slot {
        std::vector<Sample> input;          // planar blocks, one after another
        std::vector<Sample> output;         // the same layout
        std::vector<const Sample*> inputs;  // per block, one pointer per channel
        std::vector<Sample*> outputs;
        std::vector<std::size_t> frames;  // per block read; fewer blocks at the end
        std::vector<Sample> interleaved;  // the output as frames, all blocks in a row
        std::vector<int> integers;        // the same encoded, for formats that take integers
    };

    // Runs one stage over the slots in turn; work returns false after the last slot. When it
    // throws, the slot must hold only the blocks it finished.
    template <typename Work>
    void runStage(int stage, Work work);

    bool readSlot(Slot& slot);
    bool processSlot(Slot& slot);
    bool measureSlot(Slot& slot);
    bool writeSlot(Slot& slot);

    const RenderStreams& s;
    const std::size_t fileChannels;
    const std::size_t channels;
    const std::size_t block;
    const std::size_t blocksPerSlot;
    std::vector<Slot> slots;
    std::vector<Sample> interleavedIn;  // the reading thread's
    long long written = 0;              // the writing thread's
    StageRing ring;
};

template <typename Sample>
Pipeline<Sample>::Pipeline(const RenderStreams& streams)
    : s(streams),
      fileChannels(std::size_t(streams.reader.info().channels)),
      channels(std::size_t(streams.effect.channelCount())),
      block(std::size_t(streams.blockSize)),
      blocksPerSlot(std::max<std::size_t>(1, kFramesPerSlot / block)),
      slots(std::size_t(kSlots)),
      interleavedIn(block * fileChannels),
      ring(kStageCount, kSlots) {
    const std::size_t samples = blocksPerSlot * block * channels;
    for (Slot& slot : slots) {
        slot.input.resize(samples);
        slot.output.resize(samples);
        for (std::size_t b = 0; b < blocksPerSlot; ++b) {
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t at = (b * channels + c) * block;
                slot.inputs.push_back(slot.input.data() + at);
                slot.outputs.push_back(slot.output.data() + at);
            }
        }
        slot.frames.reserve(blocksPerSlot);
        slot.interleaved.resize(samples);
        if (streams.writer.takesIntegers())
            slot.integers.resize(samples);
    }
}

template <typename Sample>
template <typename Work>
void Pipeline<Sample>::runStage(int stage, Work work) {
    for (long long n = 0; ring.acquire(stage, n); ++n) {
        bool more = false;
        try {
            more = work(slots[std::size_t(n % kSlots)]);
        } catch (...) {
            ring.fail(stage, n, std::current_exception());
            return;
        }
        ring.release(stage, n);
        if (!more) {
            ring.end(n + 1);
            return;
        }
    }
}

template <typename Sample>
bool Pipeline<Sample>::readSlot(Slot& slot) {
    slot.frames.clear();
    while (slot.frames.size() < blocksPerSlot) {
        const std::size_t frames =
            std::size_t(s.reader.read(interleavedIn.data(), sf_count_t(block)));
        if (frames == 0)
            return false;
        const std::size_t b = slot.frames.size();
        for (std::size_t c = 0; c < channels; ++c) {
            const Sample* source = interleavedIn.data() + (fileChannels == 1 ? 0 : c);
            Sample* planar = slot.input.data() + (b * channels + c) * block;
            for (std::size_t i = 0; i < frames; ++i)
                planar[i] = source[i * fileChannels];
        }
        slot.frames.push_back(frames);
    }
    return true;
}

template <typename Sample>
bool Pipeline<Sample>::processSlot(Slot& slot) {
    std::size_t b = 0;
    try {
        for (; b < slot.frames.size(); ++b) {
            s.effect.process(slot.inputs.data() + b * channels, slot.outputs.data() + b * channels,
                             int(slot.frames[b]));
        }
    } catch (...) {
        slot.frames.resize(b);
        throw;
    }
    return true;
}

template <typename Sample>
bool Pipeline<Sample>::measureSlot(Slot& slot) {
    Sample* interleaved = slot.interleaved.data();
    for (std::size_t b = 0; b < slot.frames.size(); ++b) {
        const std::size_t frames = slot.frames[b];
        Sample* const* outputs = slot.outputs.data() + b * channels;
        if (s.outputGain != 1.0)
            for (std::size_t c = 0; c < channels; ++c)
                applyGain(outputs[c], frames, s.outputGain);
        s.meters.add(slot.inputs.data() + b * channels, outputs, int(frames));
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
                interleaved[i * channels + c] = outputs[c][i];
        interleaved += frames * channels;
    }
    if (s.writer.takesIntegers())
        s.writer.encode(slot.interleaved.data(), std::size_t(interleaved - slot.interleaved.data()),
                        slot.integers.data());
    return true;
}

template <typename Sample>
bool Pipeline<Sample>::writeSlot(Slot& slot) {
    std::size_t frames = 0;
    for (const std::size_t blockFrames : slot.frames)
        frames += blockFrames;
    if (s.writer.takesIntegers())
        s.writer.writeIntegers(slot.integers.data(), sf_count_t(frames));
    else
        s.writer.write(slot.interleaved.data(), sf_count_t(frames));
    written += (long long)frames;
    s.progress.update(written);  // here, so the effect's thread never draws on the terminal
    return true;
}

template <typename Sample>
void Pipeline<Sample>::run() {
    std::vector<std::thread> workers;
    std::exception_ptr startFailure;
    try {
        workers.reserve(3);
        // The workers keep the interrupt signals blocked, so the cleanup handler always runs
        // on this thread, where the guards around creating and renaming files hold it back.
        const InterruptGuard inheritedByWorkers;
        workers.emplace_back([this] { runStage(kRead, [this](Slot& x) { return readSlot(x); }); });
        workers.emplace_back(
            [this] { runStage(kMeasure, [this](Slot& x) { return measureSlot(x); }); });
        workers.emplace_back(
            [this] { runStage(kWrite, [this](Slot& x) { return writeSlot(x); }); });
    } catch (...) {
        startFailure = std::current_exception();
        ring.end(0);
    }
    runStage(kProcess, [this](Slot& x) { return processSlot(x); });
    for (std::thread& worker : workers)
        worker.join();
    s.progress.finish();  // so any message starts on a line of its own
    if (startFailure)
        std::rethrow_exception(startFailure);
    ring.rethrowFailure();
    s.meters.finish();
}

}  // namespace

void renderAll(const RenderStreams& streams) {
    if (streams.doublePrecision)
        Pipeline<double>(streams).run();
    else
        Pipeline<float>(streams).run();
}

}  // namespace tolvanexa::render
