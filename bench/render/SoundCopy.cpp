// tolvanexa-sndcopy [--fsync] IN OUT: copies an audio file through libsndfile block by block in
// the same format, the file I/O a render does without the effect, for the render benchmark to
// compare. With --fsync the output reaches the disk before the program ends, as a render's does.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    const bool sync = argc == 4 && std::strcmp(argv[1], "--fsync") == 0;
    if (argc != 3 && !sync) {
        std::fprintf(stderr, "usage: tolvanexa-sndcopy [--fsync] IN OUT\n");
        return 2;
    }
    const char* inputPath = argv[argc - 2];
    const char* outputPath = argv[argc - 1];
    SF_INFO info{};
    SNDFILE* in = sf_open(inputPath, SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "tolvanexa-sndcopy: %s\n", sf_strerror(nullptr));
        return 3;
    }
    // Our own descriptor, so it outlives sf_close, which writes the final header.
    const int fd = open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    SF_INFO outInfo = info;
    SNDFILE* out = fd < 0 ? nullptr : sf_open_fd(fd, SFM_WRITE, &outInfo, SF_FALSE);
    if (out == nullptr) {
        std::fprintf(stderr, "tolvanexa-sndcopy: %s\n",
                     fd < 0 ? std::strerror(errno) : sf_strerror(nullptr));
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
    bool ok = sf_close(out) == 0;
    if (sync)
        ok = fsync(fd) == 0 && ok;
    return close(fd) == 0 && ok ? 0 : 1;
}
