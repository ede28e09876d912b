// Flushes what has been written to a file to the disk on a thread of its own whenever asked,
// so the writing never waits for the disk and the final flush finds little left to do.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvanexa::render {

class BackgroundFlush {
public:
    explicit BackgroundFlush(int descriptor);
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Returns at once; asked while a flush runs, another follows it.
    void request();

    // Waits for the flush under way and ends the thread. Returns the errno of the first flush
    // that failed, 0 if none did: the system reports a write error only once, so this may be
    // the only report of it.
    int finish();

private:
    void run();

    const int fd;
    std::mutex lock;
    std::condition_variable wake;
    bool wanted = false;
    bool stopping = false;
    int firstError = 0;
    std::thread worker;
};

}  // namespace tolvanexa::render
