/*
 * Keeps one sample, meaning its sound data together with name, volumes, loops and vibrato, and
 * converts it to and from sound files, a zip archive and an XML element. The two general load()
 * methods choose a reader by the detected kind and, on success, give loops without an end the
 * sample's length. Archive loading works on a scratch object, so a failure there leaves the
 * current sample as it was, whereas the sound file readers reset first. Loop playback reads
 * prepared positions, so prepare() has to follow a direct change of a loop's begin or end.
 */
#include "instruments/PelornSample.h"
#include "instruments/ScratchArchive.h"

#include "base/System.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <strings.h>

#include "base/MemoryFile.h"
#include "model/ElementIO.h"
#include "model/FileKind.h"
#include "model/XMLTag.h"
#include "model/Zip.h"

namespace Qx {

// ---- Loop ---------------------------------------------------------------------------------------

Loop& Loop::operator=(const Loop& other)
{
    type = other.type;
    begin = other.begin;
    end = other.end;
    // The positions are rebuilt instead of copied, so they match the bounds even if the source was
    // not prepared.
    prepare();
    return *this;
}

void Loop::prepare()
{
    beginPosition = {begin, 0};
    endPosition = {end, 0};
}

void Loop::load(const XMLTag* tag)
{
    // Attributes are read as 64-bit numbers because the fields use the full unsigned 32-bit range.
    // A missing end stays 0, which fillLoopEnds() takes as not given.
    int64_t t = 0, b = 0, e = 0;
    tag->getValue("type", &t);
    tag->getValue("begin", &b);
    tag->getValue("end", &e);
    type = uint32_t(t);
    begin = uint32_t(b);
    end = uint32_t(e);
    prepare();
}

void Loop::save(FILE* file, bool sustain) const
{
    XMLTag tag(sustain ? "sustain" : "loop", XMLTag::Empty);
    tag.add("type", (long long)type);
    tag.add("begin", (long long)begin);
    tag.add("end", (long long)end);
    putXMLTag(file, tag, true, true);
}

// Brings a play position that has crossed a loop boundary back into the loop and sets the
// direction, where 1 means backwards. It works on the prepared positions, not on begin and end.
void PelornSample::Loop::process(Frame& f) const
{
    const int64_t pos = f.position;
    // The scale turns a 32-bit fraction into a part of one frame: 0x80000000 becomes 0.5.
    const float endFraction = float(endPosition.fraction * 0x1p-32);
    const float beginFraction = float(beginPosition.fraction * 0x1p-32);
    const int64_t endWhole = endPosition.whole, beginWhole = beginPosition.whole;
    // Reaching the end exactly already counts as past, so the end frame is not part of the loop.
    const bool past = pos > endWhole || (pos == endWhole && f.fraction >= endFraction);
    const bool before = pos < beginWhole || (pos == beginWhole && f.fraction <= beginFraction);
    // Mirrors the position at the boundary and keeps the fraction positive. With the end at 100,
    // 102.25 becomes whole 200 - 102 - 1 = 97 and fraction 0.75, which is 97.75.
    auto reflect = [&f](int64_t boundary) {
        if (f.fraction == 0.0f) {
            f.position = int32_t(2 * boundary - f.position);
        } else {
            f.position = int32_t(2 * boundary - f.position - 1);
            f.fraction = 1.0f - f.fraction;
        }
    };
    switch (type) {
    case Off:
        f.direction = 0;
        break;
    case Forward:
        f.direction = 0;
        // The overshoot is carried over so the pitch stays steady: in a loop 20..100, position 103
        // continues at 23.
        if (past) f.position = int32_t(pos - endWhole + beginWhole);
        break;
    case PingPong:
        // The direction test prevents a second turn. A frame that lands exactly on the end is
        // mirrored onto itself and still counts as past on the next call.
        if (f.direction != 1 && past) {
            f.direction = 1;
            reflect(endWhole);
        } else if (f.direction == 1 && before) {
            f.direction = 0;
            reflect(beginWhole);
        }
        break;
    case Reverse:
        f.direction = 1;
        // The same carry-over downwards: in a loop 20..100, position 18 continues at 98.
        if (before) f.position = int32_t(pos - beginWhole + endWhole);
        break;
    default:
        break;
    }
}

// ---- the record ---------------------------------------------------------------------------------

PelornSample::PelornSample()
{
    reset();
}

// These defaults are what isEmpty() compares against, so a change to one of the fields tested
// there must be made in both places.
void PelornSample::reset()
{
    data.clear();
    std::memset(name, ' ', 25);
    name[25] = 0;
    defaultVolume = 64;
    globalVolume = 64;
    defaultPanning = defaultDepth = defaultRotation = -1;
    loop.clear();
    sustain.clear();
    vibrato = Vibrato();
}

PelornSample& PelornSample::operator=(const PelornSample& other)
{
    // Without this test, reset() would clear the data before it could be copied.
    if (this == &other) return *this;
    reset();
    copySettings(other);
    data = other.data;
    return *this;
}

PelornSample& PelornSample::operator=(PelornSample&& other) noexcept
{
    if (this == &other) return *this;
    reset();
    copySettings(other);
    data = std::move(other.data);
    // The source ends up as a valid empty sample, not with settings that describe data it no
    // longer has.
    other.reset();
    return *this;
}

void PelornSample::copySettings(const PelornSample& other)
{
    std::memcpy(name, other.name, sizeof name);
    defaultVolume = other.defaultVolume;
    globalVolume = other.globalVolume;
    defaultPanning = other.defaultPanning;
    defaultDepth = other.defaultDepth;
    defaultRotation = other.defaultRotation;
    loop = other.loop;
    sustain = other.sustain;
    vibrato = other.vibrato;
}

bool PelornSample::isEmpty() const
{
    static const Loop off;
    return std::strncmp(name, "                         ", 25) == 0 && defaultVolume == 64 &&
           globalVolume == 64 && defaultPanning == -1 && defaultDepth == -1 && defaultRotation == -1 &&
           data.filename.empty() && data.speed == 0 && data.rate == 0 && data.length == 0 && loop == off &&
           sustain == off && vibrato == Vibrato();
}

std::string PelornSample::trimmedName() const
{
    // The length is bounded by the buffer, and only trailing spaces go, so a blank name gives an
    // empty string.
    std::string s(name, strnlen(name, sizeof name));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void PelornSample::setName(const char* text)
{
    std::memset(name, ' ', 25);
    name[25] = 0;
    // At most 25 bytes are copied, which keeps the terminator in byte 25. "Kick" is followed by 21
    // spaces, and a null text leaves the name blank.
    if (text) std::memcpy(name, text, strnlen(text, 25));
}

void PelornSample::fillLoopEnds()
{
    // An end lies one past the last frame of the loop, so the length itself stands for the whole
    // sample. The positions are prepared afterwards because they derive from these ends.
    if (loop.end == 0) loop.end = data.length;
    if (sustain.end == 0) sustain.end = data.length;
    loop.prepare();
    sustain.prepare();
}

void PelornSample::prepare()
{
    loop.prepare();
    sustain.prepare();
}

int PelornSample::detectPitch() const
{
    data.detectPitch();
    return 0;
}

// ---- the sample element -------------------------------------------------------------------------

namespace {

// The text of an open element up to the next tag: entities decoded, line feeds removed.
std::string elementText(CMemoryFile& xml)
{
    const size_t left = xml.remaining();
    // Without a further tag n is 0, so the text is empty and the cursor stays where it is.
    const void* lt = left ? std::memchr(xml.cursor(), '<', left) : nullptr;
    const size_t n = lt ? size_t(static_cast<const unsigned char*>(lt) - xml.cursor()) : 0;
    std::string raw(reinterpret_cast<const char*>(xml.cursor()), std::min<size_t>(n, 4096));
    // The whole text is skipped even when more than 4096 bytes were cut from the copy, so the
    // reader stands at the next tag.
    xml.skip(n);
    std::string text(raw.size() + 1, '\0');
    text.resize(filterXMLText(raw.c_str(), text.data(), kXMLUnescape | kXMLEntityForm | kXMLRemoveLineFeeds,
                              text.size()));
    return text;
}

} // namespace

// Shortens the sample to the given frame count and overwrites what lies behind it in the buffer.
// With 100 frames kept in a buffer of 103, frames 100 to 102 repeat frame 99 when held, and are
// silent otherwise. The count must be above 0 for the held case, which load() checks.
void PelornSample::keepFrames(uint32_t frames, bool held)
{
    // A document of an older reader counts an extra frame that its WAV entry reads back.
    if (frames < data.length) {
        data.length = frames;
        std::memset(data.header, 0, sizeof data.header);
    }
    for (uint32_t c = 0; c < data.data.channels && c < 2; c++) {
        float* x = data.data.data[c];
        if (!x) continue;
        for (uint32_t i = frames; i < data.data.frames; i++)
            x[i] = held ? x[frames - 1] : 0.0f;
    }
}

bool PelornSample::load(CMemoryFile& xml, CMemoryFile& archive, XMLTag* tag, bool skipData)
{
    int stored = 0;
    tag->getValue("index", &stored);
    reset();
    tag->getValue("defaultVolume", &defaultVolume);
    tag->getValue("globalVolume", &globalVolume);
    tag->getValue("defaultPan", &defaultPanning);
    char text[XMLTag::kValueSize];
    if (tag->getValue("name", text, sizeof text)) setName(text);

    // The sound is loaded before the child elements are read, since those override its speed,
    // pitch and file name and compare their frame count with its length.
    if (!skipData) {
        char entry[32];
        CMemoryFile sound;
        // The stored index is padded to three digits, so 7 names "Sample 007.wav". The FLAC entry
        // is tried when there is no WAV entry, and a sound missing in both forms does not fail the
        // load.
        std::snprintf(entry, sizeof entry, "Sample %.3d.wav", stored);
        if (ZIP::unzip(&archive, &sound, entry)) {
            data.loadWAV(sound, nullptr);
        } else {
            std::snprintf(entry, sizeof entry, "Sample %.3d.flac", stored);
            sound.release();
            if (ZIP::unzip(&archive, &sound, entry)) data.loadFLAC(sound);
        }
    }
    if (tag->kind == XMLTag::Empty) return true;

    XMLTag t;
    while (Element::next(xml, t)) {
        if (Element::closes(t, "sample")) return true;
        if (!Element::opens(t)) continue;
        if (std::strcmp(t.name, "samplefile") == 0) {
            // Starting from the loaded value keeps the speed of the sound when the attribute is
            // missing.
            int64_t speed = data.speed;
            t.getValue("speed", &speed);
            data.speed = uint32_t(speed);
            t.getValue("pitch", &data.pitch);
            t.getValue("filename", &data.filename);
            int64_t frames = data.length;
            t.getValue("frames", &frames);
            int held = 0;
            t.getValue("held", &held);
            // A count above the loaded length is ignored, which also covers skipped data with
            // length 0. An equal count matters only with held set, when the buffer behind the last
            // frame is filled.
            if (frames > 0 && frames <= int64_t(data.length) && (frames < int64_t(data.length) || held))
                keepFrames(uint32_t(frames), held != 0);
            if (t.kind == XMLTag::Open) {
                // Text inside the element replaces the name taken from the attribute.
                data.filename = elementText(xml);
                if (!Element::skipTo(xml, "samplefile")) return false;
            }
        } else if (std::strcmp(t.name, "loop") == 0) {
            loop.load(&t);
        } else if (std::strcmp(t.name, "sustain") == 0) {
            sustain.load(&t);
        } else if (std::strcmp(t.name, "vi") == 0) {
            t.getValue("s", &vibrato.speed);
            t.getValue("w", &vibrato.waveform);
            t.getValue("r", &vibrato.rate);
            t.getValue("d", &vibrato.depth);
        } else if (std::strcmp(t.name, "vibrato") == 0) {
            // This form starts from the defaults, while the short one above changes just the
            // values it names.
            vibrato = Vibrato();
            t.getValue("speed", &vibrato.speed);
            t.getValue("waveform", &vibrato.waveform);
            t.getValue("rate", &vibrato.rate);
            t.getValue("depth", &vibrato.depth);
        }
    }
    return false;
}

bool PelornSample::save(int slot, FILE* file, const char* archivePath, bool withData) const
{
    XMLTag tag("sample", XMLTag::Open);
    tag.add("index", slot);
    tag.add("name", trimmedName());
    tag.add("defaultVolume", defaultVolume);
    tag.add("globalVolume", globalVolume);
    tag.add("defaultPan", defaultPanning);
    putXMLTag(file, tag, true, true);
    // A failure here is remembered, but the element is still finished, so the XML stays well
    // formed.
    const bool ok = data.save(file, archivePath, slot, withData);
    loop.save(file, false);
    sustain.save(file, true);
    std::fprintf(file, "  <vi s=\"%d\" w=\"%d\" r=\"%d\" d=\"%d\"/>\n", vibrato.speed, vibrato.waveform,
                 vibrato.rate, vibrato.depth);
    putXMLTag(file, XMLTag("sample", XMLTag::Close), true, true);
    return ok;
}

// ---- loading by kind ----------------------------------------------------------------------------

int PelornSample::loadWAV(CMemoryFile& file)
{
    reset();
    WAV_smpl smpl;
    if (!data.loadWAV(file, &smpl)) return Unreadable;
    setName(data.filename.c_str());
    if (smpl.samplePeriod != 0) {
        // The period is in whole nanoseconds, so the rate derived from it is slightly off: 22675
        // gives 44101. A difference below 10 therefore keeps the speed of the file, such as 44100.
        const uint32_t fromPeriod = uint32_t(1000000000u / smpl.samplePeriod);
        if (std::llabs((long long)fromPeriod - (long long)data.speed) >= 10) data.speed = fromPeriod;
    }
    // A file without the chunk keeps the default base note.
    if (smpl.present && smpl.unityNote < 120) data.pitch = uint8_t(smpl.unityNote);
    if (smpl.loopCount > 0) {
        // Frame offsets; the stored end names the loop's last frame, and a loop here ends where
        // the position reaches its end.
        const WAV_smpl::SampleLoop& l = smpl.loops[0];
        loop.begin = l.start;
        loop.end = l.end + 1;
        // Just the first stored loop is used. Types other than 0 and 1 turn looping off, though
        // the bounds are kept.
        loop.type = l.type == 0 ? Loop::Forward : l.type == 1 ? Loop::PingPong : Loop::Off;
        loop.prepare();
    }
    return Loaded;
}

int PelornSample::loadWAV(const char* path)
{
    CMemoryFile file;
    if (!path || !file.open(path)) {
        reset();
        return Unreadable;
    }
    // Bytes 22 and 23 hold the channel count, low byte first, when the format chunk comes directly
    // after the RIFF header. More than two channels are turned down before anything is reset, so
    // the sample keeps its content.
    if (file.size >= 24 && std::memcmp(file.data, "RIFF", 4) == 0 &&
        std::memcmp(file.data + 8, "WAVEfmt ", 8) == 0 && (file.data[22] | file.data[23] << 8) > 2)
        return NotHandled;
    const int result = loadWAV(file);
    if (result == Loaded) {
        const char* last = path;
        // Either kind of slash ends a folder name. The last path part, extension included,
        // replaces the name that the memory reader set.
        for (const char* p = path; *p; p++)
            if (*p == '/' || *p == '\\') last = p + 1;
        data.filename = last;
        setName(last);
    }
    return result;
}

int PelornSample::loadRV(CMemoryFile& archive, int n)
{
    CMemoryFile xml;
    if (!ZIP::unzip(&archive, &xml, "Sample.xml")) return ArchiveFailed;
    int seen = 0;
    XMLTag tag;
    while (Element::next(xml, tag)) {
        if (!Element::opens(tag, "sample")) continue;
        // Counting starts at 0, and the children of samples passed over are simply read through
        // until the next sample tag.
        if (seen++ != n) continue;
        // Loading into a scratch sample means that a broken element cannot leave this one half
        // overwritten.
        auto scratch = std::make_unique<PelornSample>();
        if (!scratch->load(xml, archive, &tag, false)) return ArchiveFailed;
        *this = *scratch;
        return Loaded;
    }
    return ArchiveFailed;
}

int PelornSample::loadRV(const char* path, int n)
{
    CMemoryFile archive;
    if (!path || !archive.open(path)) return ArchiveFailed;
    return loadRV(archive, n);
}

int PelornSample::load(CMemoryFile& file)
{
    file.seek(0);
    int result = NotHandled;
    switch (isSample(file)) {
    case 1:
        // Detection may have moved the cursor, so reading starts again from the beginning.
        file.seek(0);
        result = loadWAV(file);
        break;
    case 2:
        file.seek(0);
        result = loadRV(file, 0);
        break;
    default:
        break;
    }
    if (result == Loaded) fillLoopEnds();
    return result;
}

int PelornSample::load(const char* path, int n)
{
    int result = NotHandled;
    switch (isSample(path)) {
    case 1:
        result = loadWAV(path);
        break;
    case 2:
        result = loadRV(path, n);
        break;
    case 3:
    case 4: {
        reset();
        const bool ok = isSample(path) == 3 ? data.loadFLAC(path) : data.loadOGG(path);
        if (!ok) {
            // A reader that fails may leave partial data behind, so the sample is emptied again.
            reset();
            return Unreadable;
        }
        setName(data.filename.c_str());
        result = Loaded;
        break;
    }
    default:
        break;
    }
    if (result == Loaded) fillLoopEnds();
    return result;
}

// ---- writing ------------------------------------------------------------------------------------

namespace {

bool endsWith(const std::string& s, const char* ending)
{
    const size_t n = std::strlen(ending);
    // The length is compared first, because the pointer to the ending would otherwise lie before
    // the start of a short string.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, ending) == 0;
}

} // namespace

// Writes the element through the same save() that takes an open file; the callback passes on the
// archive path so that the sound can be stored alongside the XML.
bool PelornSample::saveRV(const char* path, int slot, bool withData) const
{
    if (!path || !*path) return false;
    return writeScratchArchive(
        archiveTarget(path, ".kvs"), "Sample.xml",
        [&](FILE* xml, const char* archive) { return save(slot, xml, archive, withData); });
}

bool PelornSample::save(const char* path, int slot) const
{
    if (!path) return false;
    const std::string p = path;
    // The extension decides, in upper or lower case. The two sound formats get just the data
    // record, without the slot or the loops and vibrato kept here; other names produce an archive.
    if (endsWith(p, ".wav")) return data.saveWAV(path);
    if (endsWith(p, ".flac")) return data.saveFLAC(path);
    return saveRV(path, slot, true);
}

// ---- loop crossfade -----------------------------------------------------------------------------

bool PelornSample::crossfade(bool apply, const Qx::Loop& region, PelornWave* backup)
{
    // Mixes, or restores, a window of 2047 frames centred on the loop's begin and another on its
    // end. The backup must point to two waves, the first for the begin and the second for the end,
    // and undoing needs the same region as applying.
    constexpr uint32_t kHalf = 1023, kWidth = 2 * kHalf + 1;
    if (!backup) return false;
    const uint32_t b = region.begin, e = region.end;
    const uint32_t n = data.channels;
    if (apply) {
        // The windows run from 1023 frames before a bound to 1023 after it, so these limits keep
        // both inside the sample.
        if (b < kHalf || data.length < 1024 || uint64_t(e) + 1024 > data.length || n == 0) return false;
        for (int w = 0; w < 2; w++)
            if (!backup[w].create(int(n), kWidth)) return false;
        for (uint32_t c = 0; c < n && c < 2; c++) {
            float* x = data.data.data[c];
            if (!x) continue;
            // Both windows are saved before mixing starts, so the original frames come back even
            // where the two overlap.
            std::memcpy(backup[0].data[c], x + b - kHalf, kWidth * sizeof(float));
            std::memcpy(backup[1].data[c], x + e - kHalf, kWidth * sizeof(float));
            for (uint32_t i = 0; i < kWidth; i++) {
                // The weight climbs from 0 at the window's edge to 0.5 at the bound (i = 1023) and
                // falls back to 0 at i = 2046, so the mix joins the untouched frames without a
                // step.
                const float g = i < 1024 ? float(i) / 2046.0f : 1.0f - float(i) / 2046.0f;
                const float av = x[b - kHalf + i], bv = x[e - kHalf + i];
                const float nb = g * bv + (1.0f - g) * av;
                x[b - kHalf + i] = nb;
                // The end is blended with the new begin value, not the old one. At the bound, with
                // 0 at the begin and 1 at the end, the begin becomes 0.5 and the end 0.75.
                x[e - kHalf + i] = g * nb + (1.0f - g) * bv;
            }
        }
    } else {
        if (backup[0].empty() || backup[1].empty()) return false;
        const uint32_t width = std::min(backup[0].frames, backup[1].frames);
        for (uint32_t c = 0; c < n && c < 2; c++) {
            float* x = data.data.data[c];
            if (!x || !backup[0].data[c] || !backup[1].data[c]) continue;
            // The bounds are tested again because the sample may have another length by now; a
            // window that no longer fits is left alone.
            if (b >= kHalf && uint64_t(b - kHalf) + width <= data.data.frames)
                std::memcpy(x + b - kHalf, backup[0].data[c], width * sizeof(float));
            if (e >= kHalf && uint64_t(e - kHalf) + width <= data.data.frames)
                std::memcpy(x + e - kHalf, backup[1].data[c], width * sizeof(float));
        }
        // Emptying the backups makes a second undo return false instead of writing old frames
        // again.
        backup[0].free();
        backup[1].free();
    }
    // The preview derives from the frames, so it is rebuilt after applying and after undoing.
    data.rebuildPreview();
    return true;
}

} // namespace Qx
