// Runs the built renderer as a user would and reads what it wrote.
#pragma once

#include <sndfile.h>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvanexa::render::test {

struct RunResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

RunResult runRenderer(const std::vector<std::string>& arguments);

// As runRenderer, with every file the renderer writes limited to maxBytes: a write past that
// fails as on a full disk.
RunResult runRendererWithFileLimit(long long maxBytes, const std::vector<std::string>& arguments);

// Starts the renderer without waiting; pair with waitRenderer.
int startRenderer(const std::vector<std::string>& arguments);
RunResult waitRenderer(int processId);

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
