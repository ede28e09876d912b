// Host threads at work on one instance at once: the audio thread processes while other threads
// set parameters and restore saved state, for both forms of the effect, or add and remove the
// Audio Unit's render notifications; and instances that process on threads of their own, side
// by side. The ThreadSanitizer build runs this program to prove there is no data race; every
// build checks that the output stays finite and that concurrent instances give what each
// gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "BuiltPlugins.h"
#include "StateChunk.h"
#include "VstPlugin.h"
#if defined(TOLVANEXA_AU_MODULE_PATH)
#include "AuPlugin.h"
#include "BuiltAuModule.h"
#endif

using tolvanexa::kNumberOfParameters;

namespace tolvanexa::reliability {
namespace {

// Frames in each block, which is also the size announced to the instances that process.
constexpr int kBlock = 256;
// 1500 blocks of 256 frames are 384000 frames, between 8 and 9 seconds of audio at 44.1 kHz. The
// side-by-side tests run a third of it for each instance.
constexpr int kBlocks = 1500;

// Stops at the first NaN or infinity; an empty vector passes.
bool allFinite(const std::vector<float>& samples) {
    for (float x : samples)
        if (!std::isfinite(x))
            return false;
    return true;
}

// Random values in 0..1, so the output must stay finite whatever the timing.
float randomValue(std::mt19937& generator) {
    // The generator is the caller's, and each thread has its own, because std::mt19937 may not be
    // shared without a lock.
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}

// The same seed gives the same block again, which the comparison of separate runs relies on. Left
// and right take turns drawing from one generator, so the channels differ.
struct NoiseBlock {
    std::vector<float> left, right;
    explicit NoiseBlock(uint32_t seed) : left(kBlock), right(kBlock) {
        std::mt19937 generator(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        for (int i = 0; i < kBlock; ++i) {
            left[size_t(i)] = uniform(generator);
            right[size_t(i)] = uniform(generator);
        }
    }
};

// The test's own thread plays the audio thread. While the two others run, nothing here may leave
// the test early: destroying a std::thread that has not been joined ends the program, so results
// are gathered and checked after the joins.
TEST(Stress, VstParametersAndChunksFromOtherThreadsWhileProcessing) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    hosting::VstInstance effect(module);
    effect.start(44100.0f, kBlock);
    std::atomic<bool> done{false};

    std::thread automation([&] {
        std::mt19937 generator(1);
        // Picks any parameter by remainder and sets it as fast as the loop allows, with no pause
        // between changes.
        while (!done.load())
            effect.setParameter(int(generator() % kNumberOfParameters), randomValue(generator));
    });
    std::thread presets([&] {
        std::mt19937 generator(2);
        while (!done.load()) {
            ParameterArray values;
            for (float& value : values)
                value = randomValue(generator);
            const StateChunk chunk = encodeStateChunk(values);
            effect.setChunk(chunk.data(), VstInt32(chunk.size()));
            // The automation thread may change a parameter between setting the chunk and reading
            // it back, so the values cannot be compared with those just sent. What must hold at
            // any moment is the size, and a range of 0 to 1 for each parameter, which a NaN fails
            // too.
            EXPECT_EQ(effect.chunk().size(), kStateChunkSize);
            for (int i = 0; i < kNumberOfParameters; ++i) {
                const float read = effect.getParameter(i);
                EXPECT_TRUE(read >= 0.0f && read <= 1.0f);
            }
        }
    });

    const NoiseBlock input(3);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    // The same noise widened to double, which is exact, so both formats are fed equal samples.
    std::vector<double> doubleLeft(input.left.begin(), input.left.end());
    std::vector<double> doubleRight(input.right.begin(), input.right.end());
    std::vector<double> doubleOutLeft(kBlock), doubleOutRight(kBlock);
    bool finite = true;
    for (int block = 0; block < kBlocks; ++block) {
        // The casts are needed because the VST call takes its inputs as pointers to non-const.
        // Output goes to buffers of its own, so the noise can be fed again for the next block.
        float* in[2] = {const_cast<float*>(input.left.data()),
                        const_cast<float*>(input.right.data())};
        float* out[2] = {outLeft.data(), outRight.data()};
        effect.process(in, out, kBlock);
        double* inDouble[2] = {doubleLeft.data(), doubleRight.data()};
        double* outDouble[2] = {doubleOutLeft.data(), doubleOutRight.data()};
        // Follows the float call on the same instance, so both processing entries meet the
        // parameter changes of the other threads.
        effect.process(inDouble, outDouble, kBlock);
        // Once false this stays false. The float outputs are checked in full, the double ones at
        // their last frame.
        finite = finite && allFinite(outLeft) && allFinite(outRight) &&
                 std::isfinite(doubleOutLeft[kBlock - 1]) &&
                 std::isfinite(doubleOutRight[kBlock - 1]);
    }
    // Has to come before the joins, as both loops run until they see it.
    done.store(true);
    automation.join();
    presets.join();
    EXPECT_TRUE(finite);
}

// Each instance on its own thread must give what it gives alone.
template <typename Instance, typename MakeInstance, typename Process>
void expectSideBySideMatchesAlone(MakeInstance make, Process process) {
    constexpr int kInstances = 3;
    // Builds a new set of instances on each call, so the second run does not start from what the
    // first left in them.
    auto runAll = [&](bool concurrently) {
        std::vector<std::unique_ptr<Instance>> instances;
        for (int i = 0; i < kInstances; ++i) {
            // Whatever an instance draws from std::rand while it is made is then equal in both
            // runs: instance 1 is made after seed 101 each time. This holds because instances are
            // made one after another here, before any worker thread starts.
            std::srand(unsigned(100 + i));
            instances.push_back(make(i));
        }
        // Sized before the threads start and not resized after, so each worker appends to its own
        // element without a lock.
        std::vector<std::vector<float>> outputs(kInstances);
        auto work = [&](int i) {
            // Seeded by the instance's number, so it gets the same input alone and side by side,
            // while its neighbours get different noise.
            const NoiseBlock input(uint32_t(10 + i));
            for (int block = 0; block < kBlocks / 3; ++block)
                process(*instances[size_t(i)], input, outputs[size_t(i)]);
        };
        if (concurrently) {
            // The workers use instances and outputs by reference, so they must be joined before
            // this lambda returns.
            std::vector<std::thread> threads;
            for (int i = 0; i < kInstances; ++i)
                threads.emplace_back(work, i);
            for (auto& thread : threads)
                thread.join();
        } else {
            for (int i = 0; i < kInstances; ++i)
                work(i);
        }
        return outputs;
    };
    const auto alone = runAll(false);
    const auto together = runAll(true);
    for (int i = 0; i < kInstances; ++i) {
        // Needed beside the comparison: two equal infinities would compare as equal, though a NaN
        // would not.
        EXPECT_TRUE(allFinite(together[size_t(i)]));
        // Compares length and samples. With 500 blocks of 256 frames on two channels, each side
        // holds 256000 values.
        EXPECT_TRUE(together[size_t(i)] == alone[size_t(i)]) << "instance " << i;
    }
}

TEST(Stress, VstInstancesProcessingOnTheirOwnThreads) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    expectSideBySideMatchesAlone<hosting::VstInstance>(
        [&](int i) {
            auto effect = std::make_unique<hosting::VstInstance>(module);
            effect->start(44100.0f, kBlock);
            // The first parameter is 0, 0.1 or 0.2 by instance, so settings that leaked from one
            // instance to another would change the output.
            const float values[kNumberOfParameters] = {0.1f * float(i), 0.3f, 0.2f, 0.2f};
            for (int p = 0; p < kNumberOfParameters; ++p)
                effect->setParameter(p, values[p]);
            return effect;
        },
        [](hosting::VstInstance& effect, const NoiseBlock& input, std::vector<float>& output) {
            std::vector<float> left(kBlock), right(kBlock);
            float* in[2] = {const_cast<float*>(input.left.data()),
                            const_cast<float*>(input.right.data())};
            float* out[2] = {left.data(), right.data()};
            effect.process(in, out, kBlock);
            // Each block is stored as 256 left samples followed by 256 right ones. The order is
            // the same in both runs, which is all the comparison needs.
            output.insert(output.end(), left.begin(), left.end());
            output.insert(output.end(), right.begin(), right.end());
        });
}

// Creation, start and destruction overlap between threads, so whatever the module shares among its
// instances is used from all four at once. Each instance is destroyed at the end of its pass,
// while other threads may be making theirs.
TEST(Stress, VstInstancesCreatedAndClosedOnManyThreads) {
    hosting::VstModule module{hosting::builtVstModulePath()};
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                hosting::VstInstance effect(module);
                effect.start(48000.0f, 64);
                made.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // 4 threads of 50 passes each; the count is atomic because all of them add to it.
    EXPECT_EQ(made.load(), 200);
}

#if defined(TOLVANEXA_AU_MODULE_PATH)

// The caller owns the returned list and must release it. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
CFPropertyListRef savedState(AudioUnit unit) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    return state;
}

TEST(Stress, AuParametersAndStateFromOtherThreadsWhileRendering) {
    hosting::AuComponent component{hosting::chosenAuModule()};
    hosting::AuInstance unit(component, 2, 44100.0, kBlock);

    // A few saved states with different values, restored in turn by the preset thread.
    std::vector<CFPropertyListRef> states;
    std::mt19937 setup(4);
    for (int s = 0; s < 4; ++s) {
        // An ASSERT may leave the test here because no other thread has been started yet.
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            ASSERT_EQ(unit.setParameter(id, randomValue(setup)), noErr);
        states.push_back(savedState(unit.unit()));
    }

    std::atomic<bool> done{false};
    std::thread automation([&] {
        std::mt19937 generator(5);
        while (!done.load())
            EXPECT_EQ(unit.setParameter(AudioUnitParameterID(generator() % kNumberOfParameters),
                                        randomValue(generator)),
                      noErr);
    });
    std::thread presets([&] {
        // The index wraps, so the four states are restored in the order 0, 1, 2, 3, 0 and so on
        // until the render loop ends.
        for (size_t s = 0; !done.load(); ++s) {
            const CFPropertyListRef state = states[s % states.size()];
            EXPECT_EQ(AudioUnitSetProperty(unit.unit(), kAudioUnitProperty_ClassInfo,
                                           kAudioUnitScope_Global, 0, &state, sizeof state),
                      noErr);
            // Reads the state back while the other threads are busy, so saving is exercised as
            // well as restoring. The contents are not compared, since automation may have changed
            // them.
            CFRelease(savedState(unit.unit()));
        }
    });

    const NoiseBlock input(6);
    std::vector<float> left(kBlock), right(kBlock);
    bool finite = true;
    OSStatus failure = noErr;
    for (int block = 0; block < kBlocks; ++block) {
        const float* in[2] = {input.left.data(), input.right.data()};
        float* out[2] = {left.data(), right.data()};
        const OSStatus result = unit.render(in, out, kBlock);
        if (result != noErr)
            failure = result;
        finite = finite && allFinite(left) && allFinite(right);
    }
    done.store(true);
    automation.join();
    presets.join();
    // Released after the preset thread has been joined, as it reads these lists until then.
    for (CFPropertyListRef state : states)
        CFRelease(state);
    EXPECT_EQ(failure, noErr);
    EXPECT_TRUE(finite);
}

// The refCon of a render notification, registered only with its owner proc; the counts are
// the render thread's.
struct NotificationToken {
    // Set before the token is first registered and not changed after, so the editing threads and
    // the render thread can read it without a lock.
    AURenderCallback owner = nullptr;
    int before = 0;
    int after = 0;
    int strangers = 0;  // calls that paired this refCon with another proc
};

// Each proc passes its own address along with the refCon it was given. A mismatch with the owner
// means the unit mixed halves of two registrations, as could happen if an entry were read while
// being replaced.
OSStatus countNotification(AURenderCallback proc, void* refCon,
                           AudioUnitRenderActionFlags* ioActionFlags) {
    auto& token = *static_cast<NotificationToken*>(refCon);
    if (token.owner != proc)
        ++token.strangers;
    ++((*ioActionFlags & kAudioUnitRenderAction_PreRender) ? token.before : token.after);
    return noErr;
}

OSStatus notifyFirst(void* refCon, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp*,
                     UInt32, UInt32, AudioBufferList*) {
    return countNotification(&notifyFirst, refCon, ioActionFlags);
}

OSStatus notifySecond(void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                      const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    return countNotification(&notifySecond, refCon, ioActionFlags);
}

// Two host threads add and remove notifications while the audio thread renders: every pair
// called is one that was registered, each render tells PostRender to exactly those it told
// PreRender, and a notification registered throughout is told every render.
TEST(Stress, AuRenderNotificationsAddedAndRemovedWhileRendering) {
    hosting::AuComponent component{hosting::chosenAuModule()};
    hosting::AuInstance unit(component, 2, 44100.0, kBlock);
    constexpr size_t kTokens = 8;  // two procs each, with the steady one well within capacity
    // Must not be resized once editing starts: the unit holds the addresses of its elements as
    // refCons.
    std::vector<NotificationToken> tokens(2 * kTokens);
    // Tokens 0 to 7 belong to the first proc and 8 to 15 to the second, so entries differ in both
    // halves of the pair.
    for (size_t t = 0; t < tokens.size(); ++t)
        tokens[t].owner = t < kTokens ? &notifyFirst : &notifySecond;
    NotificationToken steady;
    steady.owner = &notifyFirst;
    // Registered before the editors start and kept apart from tokens, so no edit ever picks it.
    ASSERT_EQ(AudioUnitAddRenderNotify(unit.unit(), &notifyFirst, &steady), noErr);

    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    auto edit = [&](uint32_t seed) {
        std::mt19937 generator(seed);
        for (; !done.load(); edits.fetch_add(1)) {
            NotificationToken& token = tokens[generator() % tokens.size()];
            // A coin toss adds or removes, without regard to whether the pair is registered at the
            // time. Adding one twice or removing one that is absent must therefore return noErr as
            // well.
            const OSStatus result =
                generator() % 2 ? AudioUnitAddRenderNotify(unit.unit(), token.owner, &token)
                                : AudioUnitRemoveRenderNotify(unit.unit(), token.owner, &token);
            EXPECT_EQ(result, noErr);
        }
    };
    std::thread editor(edit, 7);
    std::thread otherEditor(edit, 8);
    while (edits.load() < 2)
        std::this_thread::yield();  // the editors are at work before the first render

    const NoiseBlock input(9);
    std::vector<float> left(kBlock), right(kBlock);
    OSStatus failure = noErr;
    for (int block = 0; block < kBlocks; ++block) {
        const float* in[2] = {input.left.data(), input.right.data()};
        float* out[2] = {left.data(), right.data()};
        const OSStatus result = unit.render(in, out, kBlock);
        if (result != noErr)
            failure = result;
    }
    done.store(true);
    editor.join();
    otherEditor.join();
    EXPECT_EQ(failure, noErr);
    // One PreRender and one PostRender call for each of the 1500 renders, whatever the editors did
    // around it.
    EXPECT_EQ(steady.before, kBlocks);
    EXPECT_EQ(steady.after, kBlocks);
    int told = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
        EXPECT_EQ(tokens[t].strangers, 0) << "token " << t;
        // Holds even for a token removed in the middle of a render. The counts are plain integers
        // that can be read here because the renders ran on this same thread.
        EXPECT_EQ(tokens[t].before, tokens[t].after) << "token " << t;
        told += tokens[t].before;
    }
    // Guards against an empty success: with no edited token ever told, the two checks above would
    // pass on zeros.
    EXPECT_GT(told, 0) << "the edits reached the render thread";
}

// The same comparison as for the VST form, with the component shared and each unit rendered on its
// own thread.
TEST(Stress, AuInstancesRenderingOnTheirOwnThreads) {
    hosting::AuComponent component{hosting::chosenAuModule()};
    expectSideBySideMatchesAlone<hosting::AuInstance>(
        [&](int i) {
            auto unit = std::make_unique<hosting::AuInstance>(component, 2, 48000.0, kBlock);
            const float values[kNumberOfParameters] = {0.1f * float(i), 0.3f, 0.2f, 0.2f};
            for (AudioUnitParameterID p = 0; p < kNumberOfParameters; ++p)
                EXPECT_EQ(unit->setParameter(p, values[p]), noErr);
            return unit;
        },
        [](hosting::AuInstance& unit, const NoiseBlock& input, std::vector<float>& output) {
            std::vector<float> left(kBlock), right(kBlock);
            const float* in[2] = {input.left.data(), input.right.data()};
            float* out[2] = {left.data(), right.data()};
            // Runs on the worker threads in the second pass; GoogleTest accepts expectations from
            // several threads where pthreads are available.
            EXPECT_EQ(unit.render(in, out, kBlock), noErr);
            output.insert(output.end(), left.begin(), left.end());
            output.insert(output.end(), right.begin(), right.end());
        });
}

// As for the VST form, opening and closing overlap: 4 threads open 50 units each from one shared
// component, and each unit goes out of scope before its thread opens the next.
TEST(Stress, AuInstancesOpenedAndClosedOnManyThreads) {
    hosting::AuComponent component{hosting::chosenAuModule()};
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                hosting::AuInstance unit(component, 2, 48000.0, 64);
                made.fetch_add(1);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), 200);
}

#endif

}  // namespace
}  // namespace tolvanexa::reliability
