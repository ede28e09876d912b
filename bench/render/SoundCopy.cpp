// tolvanexa-sndcopy IN OUT: copies an audio file through libsndfile block by block in the same
// format, the file I/O a render does without the effect, for the render benchmark to compare.
#include <sndfile.h>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvanexa-sndcopy IN OUT\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "tolvanexa-sndcopy: %s\n", sf_strerror(nullptr));
        return 3;
    }
    SF_INFO outInfo = info;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out == nullptr) {
        std::fprintf(stderr, "tolvanexa-sndcopy: %s\n", sf_strerror(nullptr));
        sf_close(in);
        return 4;
    }
    constexpr sf_count_t kBlock = 512;
    std::vector<float> block(std::size_t(kBlock) * std::size_t(info.channels));
    sf_count_t frames;
    while ((frames = sf_readf_float(in, block.data(), kBlock)) > 0)
        if (sf_writef_float(out, block.data(), frames) != frames) {
            std::fprintf(stderr, "tolvanexa-sndcopy: %s\n", sf_strerror(out));
            return 1;
        }
    sf_close(in);
    return sf_close(out) == 0 ? 0 : 1;
}
