// Detection data: the first byte picks the reader (video object file, live stream, single
// records, the live vision, the tracker's binary data file); the rest is its data.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/MemoryFile.h"
#include "formula/Detection.h"
#include "formula/Scene.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1u << 18) return 0;
    // Remainders 0 to 3 pick the in-memory readers and 4 falls to default: a first byte of 9 runs
    // the tracker.
    const int reader = data[0] % 5;
    Qx::CMemoryFile file(data + 1, uint32_t(size - 1));
    switch (reader) {
    case 0: {
        AI::Video video;
        if (video.load(&file)) {
            for (const AI::Video::Frame& f : video.frames)
                if (uint64_t(f.first) + f.count > video.records.size()) __builtin_trap();
            if (!video.frames.empty()) {
                const AI::Video::Frame& f = video.frames.back();
                // The check above has shown that this frame's range lies inside records.
                video.scene.create(video.records.data() + f.first, int(f.count));
            }
        }
        break;
    }
    case 1: {
        AI::KespVideo stream;
        stream.load(&file);
        AI::KespScene scene;
        // The load result is ignored: whatever records it left are used, and an empty vector gives
        // count 0, which create allows.
        scene.create(stream.records.data(), int(stream.records.size()));
        break;
    }
    case 2: {
        AI::Object::Encoding record;
        while (file.cursor() < file.end && AI::Object::load(&file, record)) {
        }
        break;
    }
    case 3: {
        // Kept between inputs, so each update meets the state left by the one before.
        static AI::Vision<AI::KespScene>* vision = new AI::Vision<AI::KespScene>;
        vision->update(&file);
        break;
    }
    default: {
        static const std::string path = QxFuzz::scratchFile("tracks.bin");
        // The tracker opens a path rather than a memory file, so the bytes go through the scratch
        // folder.
        QxFuzz::writeBytes(path, data + 1, size - 1);
        static AI::Objects* tracker = new AI::Objects;
        // The file reader reports on standard output.
        static std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        if (tracker->open(path.c_str()))
            for (int frame = 0; frame < 64 && tracker->load(); ++frame) {
                AI::detection d;
                d.bbox = {0.5f, 0.5f, 0.1f, 0.1f};
                d.prob[0] = 1;
                tracker->update(&d, 1);
            }
        // Closed even when open failed, because the same tracker serves the next input.
        tracker->close();
        break;
    }
    }
    if (file.cursor() > file.end) __builtin_trap();
    return 0;
}
