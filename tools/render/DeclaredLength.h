// How long a WAV or AIFF file's header says its audio is. libsndfile reports a file cut short
// at the length it really holds, so only the header tells that some of it is missing.
#pragma once

#include <sndfile.h>
#include <optional>

namespace tolvanexa::render {

// The frames the data chunk of the WAV or AIFF file open on fd declares, read without moving
// the file offset; none for other containers, for sample formats of no fixed frame size, and
// for a header that leaves the length open (a size of 0 or 0xFFFFFFFF, as streaming writers
// leave it).
std::optional<sf_count_t> declaredFrames(int fd, const SF_INFO& info);

}  // namespace tolvanexa::render
