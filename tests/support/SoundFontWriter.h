/*
 * Turns lists of presets, instruments and samples into the bytes of a RIFF bank, and can bend that
 * bank out of shape on request. The caller fills the vectors, or starts from simple(), and then
 * calls build(). Sample data is laid out first because the sample headers need offsets into it;
 * each index table is derived from the current size of the table it points into. The data chunks
 * pass through chunk(), where `omit` and `replace` take effect. A separate function writes a short
 * MIDI file to play such a bank.
 */
#pragma once
// Writes small SoundFont 2 banks for the tests and the fuzz seeds: presets with zones naming
// instruments, instruments with zones naming samples, 16-bit sample data.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QxTest {

struct SoundFontWriter
{
    struct Gen
    {
        uint16_t op;
        // Raw 16 bits: a signed value from amount() or two packed bytes from range().
        uint16_t amount;
    };
    using Zone = std::vector<Gen>;
    struct Preset
    {
        std::string name;
        uint16_t bank = 0;
        uint16_t program = 0;
        std::vector<Zone> zones;
    };
    struct Instrument
    {
        std::string name;
        std::vector<Zone> zones;
    };
    struct Sample
    {
        std::string name;
        std::vector<int16_t> frames;
        uint32_t loopStart = 0, loopEnd = 0; // from the sample's first frame
        uint32_t rate = 44100;
        uint8_t key = 60;
        int8_t correction = 0;
        uint16_t link = 0;
        uint16_t type = 1;
        std::optional<uint32_t> start, end; // absolute header values instead of the data's
    };

    std::vector<Preset> presets;
    // Zones refer to instruments and samples by their position in these vectors, so inserting one
    // in the middle renumbers those after it.
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    std::set<std::string> omit;                 // chunk ids left out
    std::map<std::string, std::string> replace; // chunk ids given other bodies
    bool sm24 = false;
    bool oddInfo = true; // fluidsynth refuses banks whose information chunks have odd sizes

    // The low bound sits in the low byte: 36 to 96 gives 0x6024. Both must lie in 0..255 or they
    // spill into each other.
    static Gen range(uint16_t op, int lo, int hi) { return {op, uint16_t(lo | hi << 8)}; }
    // Negative values are kept as two's complement: -100 becomes 0xFF9C.
    static Gen amount(uint16_t op, int value) { return {op, uint16_t(int16_t(value))}; }

    // Least significant byte first. Bytes past the eighth are zero without shifting, as a shift by
    // 64 or more is undefined; le(0, 12) relies on this.
    static std::string le(uint64_t v, int bytes)
    {
        std::string s;
        for (int i = 0; i < bytes; i++)
            s += char(i < 8 ? uint8_t(v >> (8 * i)) : 0);
        return s;
    }
    // Records have a fixed width, so names are cut or zero-filled to 20 bytes. A name of 20 or
    // more bytes ends up without a terminator.
    static std::string name20(const std::string& n)
    {
        std::string s = n.substr(0, 20);
        s.resize(20, '\0');
        return s;
    }
    // A chunk with its pad byte.
    std::string chunk(const std::string& id, const std::string& body) const
    {
        // `omit` wins over `replace`. The header goes as well, and the enclosing list's size
        // shrinks to match.
        if (omit.count(id)) return std::string();
        auto other = replace.find(id);
        const std::string& b = other == replace.end() ? body : other->second;
        // The size field leaves out the pad byte: a 5-byte body says 5 but takes 14 bytes with its
        // header and pad.
        return id + le(b.size(), 4) + b + (b.size() % 2 ? std::string(1, '\0') : std::string());
    }
    static std::string list(const std::string& type, const std::string& body, const char* id = "LIST")
    {
        // The size counts the four bytes of the type as well as the body.
        return std::string(id) + le(body.size() + 4, 4) + type + body;
    }

    std::string build() const
    {
        // Odd-sized information chunks exercise the pad bytes.
        const std::string info =
            chunk("ifil", le(2, 2) + le(1, 2)) + chunk("isng", std::string("EMU8000\0", 8)) +
            chunk("INAM", oddInfo ? std::string("Test\0", 5) : std::string("Test\0\0", 6)) +
            chunk("ICMT", oddInfo ? std::string("abc", 3) : std::string("abc\0", 4));
        std::string smpl;
        std::vector<uint32_t> starts;
        for (const Sample& s : samples) {
            // Offsets are in frames, not bytes, hence the division by two.
            starts.push_back(uint32_t(smpl.size() / 2));
            for (int16_t v : s.frames)
                smpl += le(uint16_t(v), 2);
            // The format asks for at least 46 zero frames after each sample. With two samples of
            // 100 frames, the second starts at 146.
            smpl += std::string(46 * 2, '\0');
        }
        std::string sdta = chunk("smpl", smpl);
        // One low-order byte per 16-bit frame; zeros leave the sample values unchanged.
        if (sm24) sdta += chunk("sm24", std::string(smpl.size() / 2, '\0'));

        std::string phdr, pbag, pgen, inst, ibag, igen, shdr;
        auto zones = [](const std::vector<Zone>& list, std::string& bags, std::string& gens) {
            for (const Zone& z : list) {
                // The index of the zone's first generator, taken before its generators are
                // appended. Each generator is 4 bytes, so two zones of two generators get 0 and 2.
                // The modulator index stays 0.
                bags += le(gens.size() / 4, 2) + le(0, 2);
                for (const Gen& g : z)
                    gens += le(g.op, 2) + le(g.amount, 2);
            }
        };
        for (const Preset& p : presets) {
            // The zone index must be read before zones() adds this preset's bags.
            phdr += name20(p.name) + le(p.program, 2) + le(p.bank, 2) + le(pbag.size() / 4, 2) + le(0, 12);
            zones(p.zones, pbag, pgen);
        }
        // A reader finds where a record's zones or generators end from the next record's start
        // index, so each table closes with a terminal record that bounds the last real one.
        phdr += name20("EOP") + le(0, 4) + le(pbag.size() / 4, 2) + le(0, 12);
        pbag += le(pgen.size() / 4, 2) + le(0, 2);
        pgen += le(0, 4);
        for (const Instrument& i : instruments) {
            inst += name20(i.name) + le(ibag.size() / 4, 2);
            zones(i.zones, ibag, igen);
        }
        inst += name20("EOI") + le(ibag.size() / 4, 2);
        ibag += le(igen.size() / 4, 2) + le(0, 2);
        igen += le(0, 4);
        for (size_t i = 0; i < samples.size(); i++) {
            const Sample& s = samples[i];
            // Overrides change only the header's start and end; loop points still count from where
            // the data really lies.
            const uint32_t start = s.start.value_or(starts[i]);
            const uint32_t end = s.end.value_or(starts[i] + uint32_t(s.frames.size()));
            shdr += name20(s.name) + le(start, 4) + le(end, 4) + le(starts[i] + s.loopStart, 4) +
                    le(starts[i] + s.loopEnd, 4) + le(s.rate, 4) + le(s.key, 1) +
                    le(uint8_t(s.correction), 1) + le(s.link, 2) + le(s.type, 2);
        }
        shdr += name20("EOS") + std::string(26, '\0');
        const std::string pdta =
            chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", std::string(10, '\0')) +
            chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
            chunk("imod", std::string(10, '\0')) + chunk("igen", igen) + chunk("shdr", shdr);
        return list("sfbk", list("INFO", info) + list("sdta", sdta) + list("pdta", pdta), "RIFF");
    }

    // One preset of one instrument of one sample over every key and velocity, with extra
    // generators for the instrument zone and the preset zone.
    static SoundFontWriter simple(const Zone& instrumentGens = {}, const Zone& presetGens = {},
                                  std::vector<int16_t> frames = std::vector<int16_t>(100, 1000))
    {
        SoundFontWriter w;
        Zone pz = presetGens;
        // Added last because the format ignores generators that follow the one naming the
        // instrument; the sample's generator below is last for the same reason.
        pz.push_back(amount(41, 0));
        w.presets.push_back({"Simple", 0, 0, {pz}});
        Zone iz = instrumentGens;
        iz.push_back(amount(53, 0));
        w.instruments.push_back({"Simple", {iz}});
        Sample s;
        s.name = "Wave";
        s.frames = std::move(frames);
        w.samples.push_back(s);
        return w;
    }
};

// A Standard MIDI File of one note held for `ticks` (480 a beat at 120 BPM: 960 is a second)
// on a program, for playing a bank through fluidsynth.
inline std::string heldNoteMIDI(int program, int key, uint32_t ticks = 960)
{
    auto be = [](uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; i--)
            s += char(uint8_t(v >> (8 * i)));
        return s;
    };
    std::string delta(1, char(ticks & 0x7F));
    // Variable-length time: seven bits a byte, high bit set on all but the last. 960 becomes 87
    // 40, and 0 stays a single zero byte.
    for (uint32_t v = ticks >> 7; v; v >>= 7)
        delta.insert(delta.begin(), char(0x80 | (v & 0x7F)));
    // Pieces with zero bytes need explicit lengths, or the string would stop at the first zero.
    // Program and key must be 0..127 to be valid MIDI data bytes.
    const std::string track = std::string("\x00\xC0", 2) + char(program) + std::string("\x00\x90", 2) +
                              char(key) + "\x64" + delta + "\x80" + char(key) +
                              std::string("\x00\x00\xFF\x2F\x00", 5);
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(480, 2) + "MTrk" + be(uint32_t(track.size()), 4) +
           track;
}

} // namespace QxTest
