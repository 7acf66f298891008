// The WAV writer of q4-render: 16-bit stereo frames streamed to an open file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// A seekable output gets a header with placeholder sizes, the frames as they are rendered,
// and the sizes filled in at the end, so memory does not grow with the song. An output that
// cannot seek (a pipe) holds the frames and writes everything at the end.
struct RenderWav {
    std::FILE *file = nullptr;
    bool seekable = false;
    bool failed = false;
    int64_t frames = 0;
    std::vector<uint32_t> held;
};

// Takes over f (buffered with a large buffer); returns false when the header cannot be written.
bool render_wav_begin(RenderWav *w, std::FILE *f, int32_t rate);
// Appends n frames: each word holds the left value in its low half, the right in its high half.
void render_wav_frames(RenderWav *w, const uint32_t *frames, int32_t n);
// Writes the sizes (or, for a pipe, everything) and closes the file; false on any write error.
bool render_wav_end(RenderWav *w, int32_t rate);
