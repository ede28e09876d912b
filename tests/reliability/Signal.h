// Multichannel test signals in double precision, whatever the sample format of the path that
// processes them, and the checks the reliability tests make on outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvanexa::reliability {

class Signal {
public:
    Signal(int channelCount, size_t frameCount, double value = 0.0);
    Signal(const Signal& other);
    Signal& operator=(const Signal& other);

    int channelCount() const { return int(samples.size()); }
    size_t frameCount() const { return samples.empty() ? 0 : samples[0].size(); }
    double& at(int channel, size_t frame) { return samples[channel][frame]; }
    double at(int channel, size_t frame) const { return samples[channel][frame]; }

    // One pointer per channel, starting at the given frame.
    double* const* from(size_t frame);

private:
    std::vector<std::vector<double>> samples;
    std::vector<double*> pointers;
};

// Uniform noise in -amplitude..amplitude on every channel, reproducible from the seed.
Signal noise(int channelCount, size_t frameCount, uint32_t seed, double amplitude);

bool allFinite(const Signal& signal);
// Subnormal in the sample format the signal came from: a float subnormal widens to a normal
// double, so single-precision outputs are judged by the float range.
bool anySubnormal(const Signal& signal, bool singlePrecision);
// Largest magnitude over frames first..last-1 of every channel.
double peak(const Signal& signal, size_t first, size_t last);
// Bit for bit, frames first..last-1; -1 when equal, else the first differing frame.
long firstDifference(const Signal& a, const Signal& b, size_t first, size_t last);

}  // namespace tolvanexa::reliability
