#include "formula/Detection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/MemoryFile.h"

namespace AI {

uint32_t Objects::VERSION = 0x00010000;
uint32_t Objects::OBSERVATIONS = 0;

namespace {

constexpr float kClassThreshold = 0.25f;
constexpr float kConfirm = 0.5f;
constexpr float kMaxEvidence = 2.0f;
constexpr float kCoastDecay = 0.9f;
constexpr uint32_t kLongHistory = 30;
constexpr float kHistoryStep = 0.033333335f;
constexpr float kUpdateFactor = 0.333f;

int hexDigit(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to `width` upper-case hexadecimal digits (at least one), as "%0NX" reads them; the read
// position moves past what was read. False when no digit comes.
bool readHex(Qx::CMemoryFile* file, int width, int32_t& out)
{
    uint32_t value = 0;
    int n = 0;
    while (n < width && !file->atEnd()) {
        const int d = hexDigit(file->peek());
        if (d < 0) break;
        value = value * 16 + uint32_t(d);
        file->skip(1);
        ++n;
    }
    if (n == 0) return false;
    out = int32_t(value);
    return true;
}

// One three-character coordinate field; false (value -1) for a NUL or a non-digit where a digit
// is due.
bool readField(Qx::CMemoryFile* file, float& out)
{
    out = -1.0f;
    unsigned char p[3];
    if (!file->read(p, 3)) {
        file->seek(file->size);
        return false;
    }
    if (p[0] == '-') {
        out = 0.0f;
        return true;
    }
    if (p[0] == '1' && p[1] == '.' && p[2] == '0') {
        out = 1.0f;
        return true;
    }
    for (int i = 0; i < 3; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    out = float(p[0] - '0') * 0.1f + float(p[1] - '0') * 0.01f + float(p[2] - '0') * 0.001f;
    return true;
}

bool expect(Qx::CMemoryFile* file, char c)
{
    if (file->peek() != c) return false;
    file->skip(1);
    return true;
}

bool more(const Qx::CMemoryFile* file)
{
    return !file->atEnd();
}

// The candidates of a match: the nearest gated one, and the gated one whose shape agrees best;
// the shape wins, the first found wins a tie.
struct Pick
{
    int nearest = -1, shaped = -1;
    float nearestDistance = 0, shapeDistance = 0;

    void offer(int i, float ox, float oy, const box& slot, const box& d)
    {
        const float distance = std::fabs(ox) + std::fabs(oy);
        if (nearest < 0 || distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
        const float r1 = std::fabs(d.h * slot.w / (d.w * slot.h) - 1);
        const float r2 = std::fabs(slot.h * slot.w / (d.h * d.w) - 1);
        if (r1 < 0.5f && r2 < 0.5f && (shaped < 0 || r1 + r2 < shapeDistance)) {
            shaped = i;
            shapeDistance = r1 + r2;
        }
    }
    int result() const { return shaped >= 0 ? shaped : nearest; }
};

} // namespace

void check_box(box* b)
{
    b->x = std::min(b->x, 1.0f);
    b->y = std::min(b->y, 1.0f);
    b->w = std::min(b->w, 1.0f);
    b->h = std::min(b->h, 1.0f);
}

// ---- records --------------------------------------------------------------------------------

bool Object::load(Qx::CMemoryFile* file, StringEncoding* record)
{
    const int tag = file->peek();
    if (tag != 'c' && tag != 'o') return false;
    file->skip(1);
    const size_t n = tag == 'o' ? 24 : 20;
    if (file->remaining() < n) {
        file->seek(file->size);
        return true;
    }
    file->read(record->text, n);
    if (n < sizeof record->text) std::memset(record->text + n, 0, sizeof record->text - n);
    return true;
}

bool Object::load(Qx::CMemoryFile* file, Encoding& object)
{
    const int tag = file->peek();
    if (tag != 'c' && tag != 'o') return false;
    file->skip(1);
    if (tag == 'c') {
        object.trackId = -1;
    } else if (!readHex(file, 4, object.trackId) || !more(file)) {
        object.trackId = -1;
        return false;
    }
    if (!readHex(file, 2, object.classCode) || !more(file)) {
        object.classCode = -1;
        return false;
    }
    if (!expect(file, '[')) return false;
    float* fields[4] = {&object.x, &object.y, &object.w, &object.h};
    for (float* field : fields)
        if (!readField(file, *field) || !more(file)) return false;
    if (!expect(file, ']')) return false;
    if (file->remaining() < 4) {
        file->seek(file->size);
        return false;
    }
    char score[5] = {};
    file->read(score, 4);
    float value = 0;
    if (std::sscanf(score, "%f", &value) != 1) return false;
    object.score = value;
    return more(file);
}

bool Object::load(FILE* file, Encoding& object)
{
    unsigned char bytes[28];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    int32_t ints[2];
    float floats[5];
    std::memcpy(ints, bytes, sizeof ints);
    std::memcpy(floats, bytes + 8, sizeof floats);
    object.classCode = ints[0];
    object.trackId = ints[1];
    object.x = floats[0];
    object.y = floats[1];
    object.w = floats[2];
    object.h = floats[3];
    object.score = floats[4];
    return true;
}

bool Object::load(FILE* file)
{
    Encoding record;
    if (!load(file, record)) return false;
    update(record);
    return true;
}

// ---- one tracked object ---------------------------------------------------------------------

void Object::reset(const detection& d)
{
    current = d;
    std::fill(std::begin(current.prob), std::end(current.prob), 0.0f);
    previous = detection{};
    state = New;
    trackId = -1;
    classCode = -1;
    score = 0;
    observations = 0;
    seen = 0;
    // The counts go with the sums: fresh sums over stale counts would skew the first steps.
    sumX = sumY = countX = countY = 0;
    historyWrite = historyStart = historyCount = 0;
}

bool Object::accepts(const detection& d) const
{
    return !validClass() || d.prob[classCode] > kClassThreshold;
}

void Object::appendHistory(float x, float y)
{
    history[historyWrite][0] = x;
    history[historyWrite][1] = y;
    historyWrite = (historyWrite + 1) % kHistory;
    if (historyCount < uint32_t(kHistory))
        ++historyCount;
    else
        historyStart = (historyStart + 1) % kHistory;
}

void Object::step(float& dx, float& dy) const
{
    if (historyCount < kLongHistory) {
        dx = meanX();
        dy = meanY();
        return;
    }
    const uint32_t newest = (historyWrite + kHistory - 1) % kHistory;
    const uint32_t older = (newest + kHistory - (kLongHistory - 1)) % kHistory;
    dx = (history[newest][0] - history[older][0]) * kHistoryStep;
    dy = (history[newest][1] - history[older][1]) * kHistoryStep;
}

void Object::coast()
{
    float dx, dy;
    step(dx, dy);
    current.bbox.x += dx;
    current.bbox.y += dy;
    score *= kCoastDecay;
}

void Object::predict(box& out) const
{
    out = current.bbox;
    if (state != Moving && state != Coasting) return;
    float dx, dy;
    step(dx, dy);
    out.x += dx;
    out.y += dy;
}

void Object::update(detection& d)
{
    if (state == Free || seen) return;
    seen = 1;
    if (++observations == 5) trackId = int32_t(Objects::OBSERVATIONS++);

    previous.bbox = current.bbox;
    current.bbox = d.bbox;

    std::copy(std::begin(current.prob), std::end(current.prob), std::begin(previous.prob));
    for (int c = 0; c < CLASSES; ++c) {
        const float carried = previous.prob[c] >= kClassThreshold ? previous.prob[c] : 0.0f;
        current.prob[c] = std::min(d.prob[c] + carried, kMaxEvidence);
    }

    for (int c = 0; c < CLASSES; ++c) {
        if (!validClass()) {
            classCode = c;
            state = New;
        } else if (current.prob[c] > current.prob[classCode] && previous.prob[classCode] < kClassThreshold &&
                   current.prob[c] > kConfirm) {
            classCode = c;
            state = New;
        }
    }

    if (state != Coasting) score = current.prob[classCode];
    if (state == New) state = score >= kConfirm ? Confirmed : Free;

    if (state >= Confirmed && state <= Coasting) {
        const bool present = d.prob[classCode] >= kClassThreshold;
        if (present && previous.prob[classCode] >= kClassThreshold && trackId != -1 && trackId != -2)
            state = Moving;
        if (state == Moving) {
            if (present) {
                sumX += current.bbox.x - previous.bbox.x;
                sumY += current.bbox.y - previous.bbox.y;
                countX += 1;
                countY += 1;
            } else {
                state = Coasting;
                coast();
            }
        } else if (state == Coasting) {
            coast();
        }
    }

    if (score < kClassThreshold) state = Free;
    if (previous.bbox.w != 0 && previous.bbox.h != 0)
        appendHistory((previous.bbox.x + current.bbox.x) / 2, (previous.bbox.y + current.bbox.y) / 2);
    else
        appendHistory(current.bbox.x, current.bbox.y);
}

void Object::update(const Encoding& record)
{
    seen = 1;
    classCode = record.classCode;
    trackId = record.trackId;
    score = record.score;
    current.bbox = {record.x, record.y, record.w, record.h};
    previous.bbox = current.bbox;
    appendHistory(record.x, record.y);
}

void Object::update()
{
    if (state == Moving || state == Coasting) {
        state = Coasting;
        coast();
    } else {
        state = Free;
    }
    if (score < kClassThreshold) state = Free;
}

int Object::find(const detection* detections, int count, float factor) const
{
    if (count < 1 || !detections) return -1;
    box at;
    predict(at);
    Pick pick;
    for (int i = 0; i < count; ++i) {
        const detection& d = detections[i];
        const float ox = at.x - d.bbox.x, oy = at.y - d.bbox.y;
        if (!(std::fabs(ox) < current.bbox.w * factor && std::fabs(oy) < current.bbox.h * factor)) continue;
        if (accepts(d)) pick.offer(i, ox, oy, current.bbox, d.bbox);
    }
    return pick.result();
}

int Object::infer(const detection* detections, int count, float factor) const
{
    if (count < 1 || !detections) return -1;
    box at;
    predict(at);
    int nearest = -1;
    float best = 0;
    for (int i = 0; i < count; ++i) {
        const detection& d = detections[i];
        const float ox = std::fabs(at.x - d.bbox.x), oy = std::fabs(at.y - d.bbox.y);
        if (!(ox < current.bbox.w * factor && oy < current.bbox.h * factor) || !accepts(d)) continue;
        if (nearest < 0 || ox + oy < best) {
            nearest = i;
            best = ox + oy;
        }
    }
    return nearest;
}

void Object::save(FILE* file, bool text) const
{
    if (state == Free) return;
    if (!text) {
        Encoding record;
        record.classCode = classCode;
        record.trackId = trackId;
        record.x = current.bbox.x;
        record.y = current.bbox.y;
        record.w = current.bbox.w;
        record.h = current.bbox.h;
        record.score = score;
        unsigned char bytes[29];
        bytes[0] = 'O';
        std::memcpy(bytes + 1, &record.classCode, 4);
        std::memcpy(bytes + 5, &record.trackId, 4);
        std::memcpy(bytes + 9, &record.x, 20);
        std::fwrite(bytes, 1, sizeof bytes, file);
        return;
    }
    const std::string boxText = str3(current.bbox);
    if (trackId == -1)
        std::fprintf(file, "o%02X[%12s]%.2F", unsigned(classCode & 0xFF), boxText.c_str(), double(score));
    else
        std::fprintf(file, "O%04X|%02X[%12s]%.2F", unsigned(trackId & 0xFFFF), unsigned(classCode & 0xFF),
                     boxText.c_str(), double(score));
}

// ---- the tracker ----------------------------------------------------------------------------

int Objects::add(const detection& d)
{
    for (int i = 0; i < kSlots; ++i) {
        if (objects[i].state != Object::Free) continue;
        objects[i].reset(d);
        return i;
    }
    return -1;
}

int Objects::find(int id) const
{
    if (id == -1) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (objects[i].trackId == id) return i;
    return -1;
}

int Objects::find(const detection& d, float factor) const
{
    Pick pick;
    for (int i = 0; i < kSlots; ++i) {
        const Object& o = objects[i];
        if (o.state == Object::Free) continue;
        const box& s = o.current.bbox;
        float ox, oy;
        if (o.state == Object::Moving) {
            ox = s.x + o.meanX() - d.bbox.x;
            oy = s.y + o.meanY() - d.bbox.y;
        } else if (o.state == Object::Coasting) {
            ox = s.x - d.bbox.x + (d.bbox.w - s.w) / 2 + o.meanX();
            oy = s.y - d.bbox.y + (d.bbox.h - s.h) / 2 + o.meanY();
            // A detection behind the direction of travel is taken as further away.
            if ((d.bbox.x - s.x) * o.meanX() < 0) ox *= 2;
            if ((d.bbox.y - s.y) * o.meanY() < 0) oy *= 2;
        } else {
            ox = s.x - d.bbox.x;
            oy = s.y - d.bbox.y;
        }
        if (!(std::fabs(ox) < s.w * factor && std::fabs(oy) < s.h * factor)) continue;
        if (o.accepts(d)) pick.offer(i, ox, oy, s, d.bbox);
    }
    return pick.result();
}

int Objects::infer(const detection& d, float factor) const
{
    int nearest = -1;
    float best = 0;
    for (int i = 0; i < kSlots; ++i) {
        const Object& o = objects[i];
        if (o.state != Object::Moving && o.state != Object::Coasting) continue;
        const box& s = o.current.bbox;
        const float ox = std::fabs(s.x + o.meanX() - d.bbox.x), oy = std::fabs(s.y + o.meanY() - d.bbox.y);
        if (!(ox < s.w * factor && oy < s.h * factor) || !o.accepts(d)) continue;
        if (nearest < 0 || ox + oy < best) {
            nearest = i;
            best = ox + oy;
        }
    }
    return nearest;
}

void Objects::update(detection* detections, int count)
{
    ++frame;
    for (Object& o : objects)
        o.seen = 0;
    for (int i = 0; detections && i < count; ++i) {
        detection& d = detections[i];
        check_box(&d.bbox);
        int slot = find(d, kUpdateFactor);
        if (slot < 0) slot = infer(d, kUpdateFactor);
        if (slot < 0) slot = add(d);
        d.objectIndex = slot;
        if (slot >= 0) objects[slot].update(d);
    }
    for (Object& o : objects)
        if (!o.seen) o.update();
}

// ---- data files -----------------------------------------------------------------------------

bool Objects::save(const char* target, bool text)
{
    if (path[0] || !target || !target[0]) return false;
    const int n = std::snprintf(indexPath, sizeof indexPath, "%s.idx", target);
    if (n < 0 || size_t(n) >= sizeof indexPath) {
        indexPath[0] = 0;
        return false;
    }
    std::snprintf(path, sizeof path, "%s", target);
    FILE* out = std::fopen(path, text ? "wt+" : "wb+");
    if (!out) {
        path[0] = indexPath[0] = 0;
        return false;
    }
    if (text) {
        std::fprintf(out, "QXSNV%08X", VERSION);
    } else {
        std::fwrite("QXSNV", 1, 5, out);
        std::fwrite(&VERSION, 4, 1, out);
    }
    std::fclose(out);
    return true;
}

bool Objects::save(bool text) const
{
    if (!path[0]) return false;
    FILE* out = std::fopen(path, text ? "at" : "ab");
    if (!out) return false;
    if (text) {
        std::fseek(out, 0, SEEK_END);
        const long before = std::ftell(out);
        std::fprintf(out, "f%X", frame);
        for (const Object& o : objects)
            if (o.state >= Object::Confirmed) o.save(out, true);
        const long written = std::ftell(out) - before;
        std::fclose(out);
        FILE* index = std::fopen(indexPath, "at");
        if (!index) return false;
        std::fprintf(index, "%03lX", static_cast<unsigned long>(written));
        std::fclose(index);
        return true;
    }
    std::fputc('F', out);
    std::fwrite(&frame, 4, 1, out);
    for (const Object& o : objects)
        if (o.state >= Object::Confirmed) o.save(out, false);
    std::fclose(out);
    return true;
}

bool Objects::open(const char* source)
{
    close();
    file = source ? std::fopen(source, "rb+") : nullptr;
    if (!file) {
        std::fputs("ERROR: Couldn't open detection data file (not found / permitted).", stdout);
        return false;
    }
    char magic[4];
    if (std::fread(magic, 1, 4, file) != 4 || std::memcmp(magic, "QXSN", 4) != 0) {
        std::fputs("ERROR: Incompatible detection data file.", stdout);
        close();
        return false;
    }
    uint32_t version = 0;
    if (std::fgetc(file) != 'V' || std::fread(&version, 4, 1, file) != 1) {
        std::fputs("ERROR: Detection data file missing version.", stdout);
        close();
        return false;
    }
    if (version != VERSION) std::fputs("WARNING: Detection data file version mismatch.", stdout);
    return true;
}

bool Objects::load()
{
    if (!file || std::fgetc(file) != 'F') return false;
    if (std::fread(&frame, 4, 1, file) != 1) return false;
    for (Object& o : objects)
        o.seen = 0;
    int c;
    while ((c = std::fgetc(file)) == 'O') {
        Object::Encoding record;
        if (!Object::load(file, record)) return false;
        int slot = find(record.trackId);
        if (slot < 0) {
            slot = add(detection{});
            if (slot < 0) continue;
            objects[slot].state = Object::FromFile;
        }
        objects[slot].update(record);
    }
    if (c == 'F') {
        std::ungetc(c, file);
    } else if (c != EOF) {
        std::fputs("ERROR: Unexpected detection data.", stdout);
        return false;
    }
    for (Object& o : objects)
        if (!o.seen) o.state = Object::Free;
    return true;
}

void Objects::close()
{
    if (file) std::fclose(file);
    file = nullptr;
}

// ---- box text -------------------------------------------------------------------------------

void str3(char* text, float value)
{
    const size_t n = std::strlen(text);
    if (value >= 1.0f) {
        std::memcpy(text + n, "1.0", 4);
        return;
    }
    // Boxes from files may hold anything: the field has three digits, so values below 0 (and
    // NaN) show as 000 and the record's layout never shifts.
    const double thousandths = value > 0.0f ? std::trunc(double(value) * 1000) : 0.0;
    const int shown = int(std::clamp(thousandths, 0.0, 999.0));
    std::snprintf(text + n, 16, "%03d", shown);
}

std::string str3(const box& b)
{
    char text[64] = {};
    for (float v : {b.x, b.y, b.w, b.h})
        str3(text, v);
    text[12] = 0;
    return text;
}

} // namespace AI
