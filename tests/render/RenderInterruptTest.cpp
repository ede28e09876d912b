// An interrupted render leaves nothing behind: the partial output is removed, an older file
// of the same name survives untouched, and the program ends by the signal it got.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <thread>

#include "RenderTestSupport.h"

namespace tolvanexa::render::test {
namespace {

bool partialOutputExists(const std::string& folder) {
    for (const std::string& name : listFolder(folder))
        if (name.rfind(".out.wav.partial-", 0) == 0)
            return true;
    return false;
}

class RenderInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(RenderInterrupt, RemovesThePartialOutput) {
    const int signalNumber = GetParam();
    const std::string folder = scratchFolder();
    // The input is a pipe fed only part of its promised length, so the render is certainly
    // still running, blocked on its read, when the signal comes.
    const std::string whole = folder + "/../" + std::to_string(signalNumber) + "-whole.wav";
    writeSound(whole, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, testSignal(2, 441000, 0, 2));
    const std::vector<uint8_t> bytes = readBytes(whole);
    const std::string input = folder + "/in.wav";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const std::string output = folder + "/out.wav";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    writeBytes(output, old);

    const int child = startRenderer({input, output, "--force"});
    const int feed = open(input.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    const std::size_t part = bytes.size() / 10;
    ASSERT_EQ(write(feed, bytes.data(), part), ssize_t(part));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!partialOutputExists(folder) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool started = partialOutputExists(folder);
    kill(child, signalNumber);
    const RunResult run = waitRenderer(child);
    close(feed);

    ASSERT_TRUE(started) << "the render never created its partial output: " << run.err;
    EXPECT_EQ(run.signal, signalNumber) << "exit code " << run.exitCode << ": " << run.err;
    EXPECT_EQ(listFolder(folder), (std::vector<std::string>{"in.wav", "out.wav"}));
    EXPECT_EQ(readBytes(output), old);
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderInterrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return test.param == SIGINT ? std::string("Interrupt")
                                                         : std::string("Terminate");
                         });

}  // namespace
}  // namespace tolvanexa::render::test
