// A render ended by a signal leaves nothing behind: the partial output is removed, an older file
// of the same name survives untouched, and the program ends by the signal it got. A signal the
// renderer started with ignored, as under nohup or in a script's background job, stays ignored.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

struct Signal {
    int number;
    const char* name;
};

void PrintTo(const Signal& s, std::ostream* os) {
    *os << s.name;
}

std::string signalName(const ::testing::TestParamInfo<Signal>& test) {
    return test.param.name;
}

// Ten seconds of stereo float WAV: enough that a tenth of it leaves the render blocked reading.
std::vector<uint8_t> wholeInput(const std::string& scratch) {
    writeSound(scratch, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 441000, 0, 2));
    return readBytes(scratch);
}

class RenderInterrupt : public ::testing::TestWithParam<Signal> {};

TEST_P(RenderInterrupt, RemovesThePartialOutput) {
    const std::string folder = scratchFolder();
    const std::vector<uint8_t> bytes = wholeInput(folder + "/../" + GetParam().name + "-whole.wav");
    // The input is a pipe fed only part of its promised length, so the render is certainly
    // still running, blocked on its read, when the signal comes.
    InputPipe input(folder + "/in.wav");
    const std::string output = folder + "/out.wav";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeBytes(output, old);

    const int child = startRenderer({folder + "/in.wav", output, "--force"});
    const bool fed = input.feed({bytes.begin(), bytes.begin() + bytes.size() / 10});
    const bool started = fed && waitForPartialOutput(folder, "out.wav");
    kill(child, GetParam().number);
    const RunResult run = waitRenderer(child);
    input.close();

    ASSERT_TRUE(started) << "the render never created its partial output: " << run.err;
    EXPECT_EQ(run.signal, GetParam().number) << "exit code " << run.exitCode << ": " << run.err;
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(readBytes(output), old);
}

// Every signal that would end the program by default and that it can catch, from the terminal,
// a timer, a supervisor or the real-time range.
INSTANTIATE_TEST_SUITE_P(Signals, RenderInterrupt,
                         ::testing::Values(Signal{SIGINT, "Interrupt"},
                                           Signal{SIGTERM, "Terminate"}, Signal{SIGHUP, "Hangup"},
                                           Signal{SIGQUIT, "Quit"}, Signal{SIGUSR1, "User1"},
                                           Signal{SIGALRM, "Alarm"}, Signal{SIGXCPU, "CpuLimit"},
                                           Signal{SIGRTMIN + 2, "RealTime"}),
                         signalName);

class RenderIgnoredSignal : public ::testing::TestWithParam<Signal> {};

TEST_P(RenderIgnoredSignal, StaysIgnoredAndTheRenderFinishes) {
    const std::string folder = scratchFolder();
    const std::vector<uint8_t> bytes = wholeInput(folder + "/../" + GetParam().name + "-whole.wav");
    InputPipe input(folder + "/in.wav");
    const std::string output = folder + "/out.wav";

    const int child = startRenderer({folder + "/in.wav", output}, {{GetParam().number}, {}});
    const std::size_t part = bytes.size() / 10;
    const bool started = input.feed({bytes.begin(), bytes.begin() + part}) &&
                         waitForPartialOutput(folder, "out.wav");
    kill(child, GetParam().number);
    const bool fedAll = input.feed({bytes.begin() + part, bytes.end()});
    input.close();
    const RunResult run = waitRenderer(child);

    ASSERT_TRUE(started) << "the render never created its partial output: " << run.err;
    EXPECT_TRUE(fedAll);
    ASSERT_EQ(run.signal, 0) << "ended by the signal it started with ignored";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readSound(output).info.frames, 441000);
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// nohup ignores SIGHUP; a non-interactive shell starts a background job with SIGINT and SIGQUIT
// ignored.
INSTANTIATE_TEST_SUITE_P(Inherited, RenderIgnoredSignal,
                         ::testing::Values(Signal{SIGHUP, "Hangup"}, Signal{SIGINT, "Interrupt"},
                                           Signal{SIGQUIT, "Quit"}),
                         signalName);

}  // namespace
}  // namespace tolvanexa::render::test
