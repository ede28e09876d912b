// Runs the built renderer as a user would and reads what it wrote.
#pragma once

#include <sndfile.h>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvanexa::render::test {

struct RunResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// How the renderer starts besides its arguments. Every signal but those named here starts at
// its default action and unblocked, whatever the test program inherited.
struct RunSettings {
    std::vector<int> ignoredSignals;       // as nohup or a script's background job leaves them
    std::vector<std::string> environment;  // NAME=value, added to this program's or replacing
};

RunResult runRenderer(const std::vector<std::string>& arguments, const RunSettings& settings = {});

// As runRenderer, with every file the renderer writes limited to maxBytes: a write past that
// fails as on a full disk.
RunResult runRendererWithFileLimit(long long maxBytes, const std::vector<std::string>& arguments);

// Starts the renderer without waiting; pair with waitRenderer.
int startRenderer(const std::vector<std::string>& arguments, const RunSettings& settings = {});
RunResult waitRenderer(int processId);
// As waitRenderer, but a renderer still running after the limit is killed; none then.
std::optional<RunResult> waitRendererWithin(int processId, std::chrono::seconds limit);

// A named pipe as the renderer's input, fed by the test as it likes, so a render can be held at
// a known point: blocked reading, its output files created.
class InputPipe {
public:
    explicit InputPipe(const std::string& path);  // makes the pipe
    ~InputPipe();
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    // Waits (up to 20 s) for the renderer to open the pipe, then writes the bytes; false when
    // it never opened it or stopped reading.
    bool feed(const std::vector<uint8_t>& bytes);
    // The end of the input.
    void close();

private:
    std::string pipePath;
    int fd = -1;
};

// Whether the folder holds a hidden partial file of the named output.
bool partialOutputExists(const std::string& folder, const std::string& outputName);
// Polls until it does, up to 20 s.
bool waitForPartialOutput(const std::string& folder, const std::string& outputName);

// A fresh, empty folder for the running test under the build tree.
std::string scratchFolder();

// File names in a folder, hidden ones included, sorted.
std::vector<std::string> listFolder(const std::string& folder);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct Sound {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved, full scale 1.0
};

// Integer formats are written exactly: the samples must already lie on their grid.
void writeSound(const std::string& path, int format, int channels, int sampleRate,
                const std::vector<double>& interleaved);
Sound readSound(const std::string& path);

// Bursts of tone and noise with quiet gaps, on the grid of the given integer depth (0: any
// float). Deterministic for a seed.
std::vector<double> testSignal(int channels, int frames, int gridBits, uint32_t seed);

std::string hexBits(float value);
std::string hexBits(double value);

}  // namespace tolvanexa::render::test
