// Text commands carried out by a running engine: cells written by SET and DATA through
// addresses, labels and range expressions, RUN and CODE with their MIDI and playback commands,
// PLAY, MIDI into the formulas' input, the block that drains the ring in arrival order without
// allocating, the hand-over of the editor's events to its main thread, and the whole road over
// real sockets (with socat as an outside client).
#include "base/MIDIMessage.h"
#include "base/Pipe.h"
#include "base/RenderThread.h"
#include "editor/PelornEditor.h"
#include "editor/PelornHelpUI.h"
#include "engine/EditorLink.h"
#include "engine/Pelorn.h"
#include "help/CHMWebView.h"
#include "help/HelpBridge.h"
#include "model/PelornPattern.h"
#include "model/PelornRow.h"
#include "pattern/PelornPatternEditorUI.h"
#include "tests/engine/TransportFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/Wait.h"
#include "ui/EditorView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qx::Pelorn;
using Qx::PelornPlaybackInfo;
using Parser = Qx::Formula::PelornParser;
using Event = Qx::Live::Event;

constexpr int kRows = 32;

// Records what reaches a receiver, from any thread.
struct Recorder : Pipe::Receiver
{
    void Receive(const char* text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        texts.emplace_back(text);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return texts;
    }
    bool has(const std::string& text) { return count(text) > 0; }
    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        return size_t(std::count(texts.begin(), texts.end(), text));
    }
    std::mutex lock;
    std::vector<std::string> texts;
};

// What a reader of the reply socket sees: the lines, without their line ends; a piece that ends
// without one is recorded marked as such, since it would run into the next reply.
struct LineRecorder : Recorder
{
    void Receive(const char* text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const char* p = text; *p;) {
            const char* end = std::strchr(p, '\n');
            if (!end) {
                texts.emplace_back("<no line end>" + std::string(p));
                break;
            }
            texts.emplace_back(p, size_t(end - p));
            p = end + 1;
        }
    }
};

// A help panel that notes the thread each of its events came on.
struct WatchedHelp : Qx::PelornHelpUI
{
    using PelornHelpUI::PelornHelpUI;
    void event(const Event* e) override
    {
        threads.push_back(std::this_thread::get_id());
        PelornHelpUI::event(e);
    }
    using PelornHelpUI::event;
    std::vector<std::thread::id> threads;
};

class TextCommands : public QxTest::TransportFixture
{
protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        for (int p = 0; p < 3; ++p)
            song().patterns[p].clear(kRows);
        engine->resetRowFormulas(true);
        Parser::m->commands.reset();
        Parser::midi.reset();
        editor = std::make_unique<Qx::PelornEditor>(nullptr);
        editor->engine = engine.get();
        page = std::make_unique<Qx::PelornPatternEditorUI>(Qx::Rect{0, 0, 800, 600}, 0, editor.get());
        editor->page = page.get();
        help = std::make_unique<WatchedHelp>(editor.get());
        editor->help = help.get();
        engine->editor = editor.get();
        engine->playMode = 1;
    }

    void TearDown() override
    {
        engine->live.handler = nullptr;
        engine->editor = nullptr;
        editor->help = nullptr;
        editor->page = nullptr;
        Parser::m->commands.reset();
        for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
            context(i).state = PelornPlaybackInfo::Idle;
        help.reset();
        page.reset();
        editor.reset();
        TransportFixture::TearDown();
    }

    // A listener on the outbound socket, as an outside program would start one.
    static bool listen(Pipe& listener, Recorder& out)
    {
        listener.receiver = &out;
        return listener.StartServer(true) && listener.waitListening(5000);
    }

    // Parses a line and carries it out as the render block would.
    void run(const std::string& line)
    {
        auto e = std::make_unique<Event>();
        *e = line.c_str();
        engine->processEvent(*e);
    }

    Qx::PelornRow& cell(int channel, int row, int pattern = 0)
    {
        return song().patterns[pattern].tracks[channel].cells[row];
    }
    // The stored cell's parameter; "--" when no cell is stored.
    std::string parameter(int channel, int row, int pattern = 0)
    {
        const Qx::PelornTrack* track = song().patterns[pattern].tracks.get(channel);
        const Qx::PelornRow* c = track ? track->cells.get(row) : nullptr;
        return c ? std::string(c->parameter, 2) : "--";
    }
    void label(int pattern, int channel, int startRow, int endRow, const char* text)
    {
        Qx::Annotation a;
        a.start.channel = a.end.channel = int16_t(channel);
        a.start.row = int16_t(startRow);
        a.end.row = int16_t(endRow);
        a.text = text;
        song().patterns[pattern].annotations.push_back(a);
    }

    std::unique_ptr<Qx::PelornEditor> editor;
    std::unique_ptr<Qx::PelornPatternEditorUI> page;
    std::unique_ptr<WatchedHelp> help;
};

TEST_F(TextCommands, SetWritesAnAddressedCellOrRunsTheNameAsCode)
{
    ASSERT_EQ(song().patterns[0].tracks.get(0), nullptr);
    const struct
    {
        const char* line;
        const char* written;
    } cases[] = {
        {"SET [1:0] 300", "FF"}, {"SET [1:0] -2", "00"},    {"SET [1:0] 0.5", "01"},
        {"SET [1:0] 0.4", "00"}, {"SET [1:0] 254.6", "FF"}, {"SET [1:0] nan", "00"},
    };
    for (const auto& c : cases) {
        run(c.line);
        EXPECT_EQ(parameter(0, 0), c.written) << c.line;
    }
    // The track was made with the pattern's rows.
    ASSERT_NE(song().patterns[0].tracks.get(0), nullptr);
    EXPECT_EQ(song().patterns[0].tracks.get(0)->rows(), kRows);

    // A name that is no address is run as code, "level=8", with the command parser.
    run("SET level 7.6");
    const std::string ran = engine->parsers[Pelorn::kCommandParser].PreparedText();
    EXPECT_EQ(ran, "(level set 8)");
    // Names past the song: no pattern 200, no row 40 of a 32-row pattern.
    run("SET [250#1:0] 9");
    run("SET [1:40] 9");
    EXPECT_EQ(song().patterns[0].tracks.get(0)->cell(40), nullptr);
    EXPECT_EQ(parameter(0, 0), "00");
}

TEST_F(TextCommands, DataWritesItsCountAndBytesDownOneColumn)
{
    // At an address: the count at the row, the bytes below it, cleared first.
    cell(0, 14).parameter[0] = '7';
    run("DATA [1:10]\tA1B2C3");
    const std::vector<std::string> expected = {"03", "A1", "B2", "C3", "00"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(parameter(0, 10 + i), i < 4 ? expected[size_t(i)] : "70") << "row " << 10 + i;

    // Into a label of two rows: only what fits.
    label(2, 3, 4, 5, "lead");
    run("DATA lead\t0A0B0C");
    EXPECT_EQ(parameter(3, 4, 2), "03");
    EXPECT_EQ(parameter(3, 5, 2), "0A");
    EXPECT_EQ(parameter(3, 6, 2), "--");

    // Rows past the track are skipped.
    run("DATA [2:30]\t010203");
    EXPECT_EQ(parameter(1, 30), "03");
    EXPECT_EQ(parameter(1, 31), "01");
    EXPECT_EQ(song().patterns[0].tracks.get(1)->rows(), kRows);

    // Through a range expression: the range's column, pitches held to seven bits.
    cell(2, 3).pitch = 50;
    run("DATA ([3:0] to [3:3]).pitch\t813C");
    EXPECT_EQ(parameter(2, 0), "02");
    EXPECT_EQ(cell(2, 1).pitch, 1);
    EXPECT_EQ(cell(2, 2).pitch, 0x3C);
    EXPECT_EQ(cell(2, 3).pitch, -1);

    // Nothing for a name that is none of these, or a text that is no range.
    run("DATA nowhere(\t01");
    run("DATA 5+5\t01");
    run("DATA [250#1:0]\t01");
    EXPECT_EQ(song().patterns[0].tracks.get(5), nullptr);
}

TEST_F(TextCommands, RunAndCodeRunFormulasAndRunSendsItsPlaybackCommands)
{
    Recorder lines;
    engine->live.handler = &lines;
    Qx::PelornRow& coded = cell(0, 5);
    coded.formula.insert(Qx::Formula::COLUMN_CODE, "midi(144, 60, 100); send(\"ran\")");
    coded.formula.update();
    Qx::PelornRow& plain = cell(1, 6);
    plain.pitch = 40;
    plain.formula.insert(Qx::Formula::COLUMN_PITCH, "[1:0].pitch + 1");
    plain.formula.update();

    run("RUN [1:5]");
    Qx::MIDIMessage sent;
    ASSERT_EQ(hub().host.count(), 1);
    ASSERT_TRUE(hub().host.take(sent));
    EXPECT_EQ(sent.bytes, Qx::MIDIMessage::pack(144, 60, 100));
    EXPECT_EQ(sent.offset, 0);
    EXPECT_EQ(lines.all(), std::vector<std::string>{"ran"});

    // A cell without code changes nothing and leaves a waiting playback command alone.
    Parser::m->commands.push(Qx::Formula::Playback::Command{1, 0, 1, 3, 0, 1, 0});
    run("RUN [2:6]");
    EXPECT_EQ(plain.pitch, 40);
    EXPECT_EQ(hub().host.count(), 0);
    EXPECT_NE(Parser::m->commands.read, Parser::m->commands.write);
    Parser::m->commands.reset();

    // CODE queues playback commands without applying them; RUN applies the ones its cell
    // queued.
    run("CODE play([2:0] to [2:3])");
    EXPECT_NE(Parser::m->commands.read, Parser::m->commands.write);
    Parser::m->commands.reset();
    coded.formula.insert(Qx::Formula::COLUMN_CODE, "play([2:0] to [2:3])");
    coded.formula.update();
    engine->playPattern(0, 0);
    run("RUN [1:5]");
    int layers = 0;
    for (int i = 1; i < Qx::PelornPlaybacks::kContexts; ++i)
        layers += context(i).state == PelornPlaybackInfo::Playing;
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(Parser::m->commands.read, Parser::m->commands.write);

    // Names that lead nowhere.
    for (const char* line : {"RUN [250#1:0]", "RUN [1:99]", "RUN nolabel", "RUN", "CODE"})
        run(line);
    EXPECT_EQ(hub().host.count(), 0);
}

TEST_F(TextCommands, PlayStartsAPatternInsideTheSongOrStops)
{
    run("PLAY 1 2 8");
    EXPECT_EQ(engine->playMode, 5);
    EXPECT_EQ(context(0).pattern, &song().patterns[2]);
    EXPECT_EQ(context(0).position, 8.0);
    // Another mode, a pattern past the song's 200, a row past the pattern's end: nothing.
    for (const char* ignored : {"PLAY 3 1 0", "PLAY 1 250 0", "PLAY 2 1 32"}) {
        run(ignored);
        EXPECT_EQ(context(0).pattern, &song().patterns[2]) << ignored;
        EXPECT_EQ(context(0).position, 8.0) << ignored;
    }
    song().patterns[199].clear(16);
    run("PLAY 2 199 15");
    EXPECT_EQ(context(0).pattern, &song().patterns[199]);
    run("PLAY 0");
    EXPECT_EQ(engine->playMode, 0);
}

TEST_F(TextCommands, MidiBytesEnterTheFormulaInputInThrees)
{
    run("MIDI 90 3C 7F 80 3C");
    ASSERT_EQ(Parser::midi.inQueue->size(), 2u);
    const Qx::MIDIMessage& first = (*Parser::midi.inQueue)[0];
    const Qx::MIDIMessage& second = (*Parser::midi.inQueue)[1];
    EXPECT_EQ(first.bytes, Qx::MIDIMessage::pack(0x90, 0x3C, 0x7F));
    EXPECT_EQ(second.bytes, Qx::MIDIMessage::pack(0x80, 0x3C, 0));
    EXPECT_EQ(first.device, 0);
    EXPECT_EQ(first.offset, -1);
    run("MIDI");
    EXPECT_EQ(Parser::midi.inQueue->size(), 2u);
}

TEST_F(TextCommands, EventsOfOneBlockRunAtTheStartOfTheNextInArrivalOrder)
{
    Recorder lines;
    engine->live.handler = &lines;
    auto e = std::make_unique<Event>();
    for (int k = 0; k < 10; ++k) {
        *e = ("CODE send(\"e\", " + std::to_string(k) + ")").c_str();
        ASSERT_EQ(engine->live.input(e.get()), 1);
    }
    EXPECT_TRUE(lines.all().empty());
    ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    std::vector<std::string> expected;
    for (int k = 0; k < 10; ++k)
        expected.push_back("e " + std::to_string(k));
    EXPECT_EQ(lines.all(), expected);
}

TEST_F(TextCommands, ABlockDrainsFifteenEventsWithoutAllocatingAndTheEditorGetsItsOwnOnItsThread)
{
    LineRecorder out;
    Pipe listener("QuorvalenOut");
    ASSERT_TRUE(listen(listener, out));

    // The cells the commands write exist, and a note starts in the block.
    for (int r = 0; r < 8; ++r)
        cell(4, r).parameter[0] = '0';
    cell(5, 0).parameter[0] = '0';
    cell(0, 0).pitch = 60;
    cell(0, 0).instrument.number = 1;
    const std::string vision = "Ov00010000c00[100500100100]0.90";
    const char* lines[] = {
        "ping",
        "MIDI 90 3C 7F",
        "SET [6:0] 12",
        "DATA [5:0]\t0102",
        "VFRM 3",
        vision.c_str(),
        "F",
        "PLAY 1 0 0",
        "ping",
        "MIDI B0 07 40",
        "SET [6:0] 13",
        "DATA [5:4]\t03",
        "VFRM 1",
        "F",
        "pxyz",
    };
    auto e = std::make_unique<Event>();
    for (const char* line : lines) {
        *e = line;
        ASSERT_EQ(engine->live.input(e.get()), 1);
    }

    const uint64_t answered = engine->outSender.answered();
    size_t allocations = 1;
    std::string printed;
    testing::internal::CaptureStdout();
    std::thread render([&] {
        Qx::RenderThread::Scope scope;
        QxTest::NoAllocScope noAlloc("a block draining fifteen text commands");
        EXPECT_EQ(engine->prepare(512), Pelorn::Rendered);
        allocations = noAlloc.allocations();
    });
    render.join();
    const bool senderBusy = engine->outSender.answered() != answered;
    printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(allocations, 0u);
    if (!senderBusy) {
        EXPECT_EQ(printed, "") << "the render thread printed";
    }

    EXPECT_EQ(parameter(5, 0), "0D");
    EXPECT_EQ(parameter(4, 4), "01");
    EXPECT_EQ(parameter(4, 5), "03");
    EXPECT_EQ(engine->playMode, 5);

    // The three pings are answered off the render thread, each as a message of its own.
    ASSERT_TRUE(QxTest::waitUntil([&] { return out.count("pong") == 3; }, 5000));
    ASSERT_TRUE(QxTest::waitUntil([&] { return engine->outSender.answered() == answered + 3; }, 5000));
    // The note report of the block follows once its text is sent.
    const std::regex report("Note( [-+][ 0-9A-Za-z]{2}[0-9A-F]{2}[0-9]{2})+");
    ASSERT_TRUE(QxTest::waitUntil(
        [&] {
            for (const std::string& t : out.all())
                if (std::regex_match(t, report)) return true;
            return false;
        },
        5000));
    EXPECT_EQ(Qx::Live::status.load() & 32u, 0u);

    // The editor's events wait for its tick and are carried out on this thread.
    EXPECT_TRUE(help->threads.empty());
    EXPECT_FALSE(editor->vision.hasData());
    editor->vision.video.frames.resize(4);
    help->setVideo(&editor->vision.video);
    editor->update();
    ASSERT_EQ(help->threads.size(), 2u);
    EXPECT_EQ(help->threads[0], std::this_thread::get_id());
    EXPECT_EQ(editor->vision.video.currentFrame, 1u);
    EXPECT_TRUE(editor->vision.hasData());
    listener.StopServer();
}

TEST_F(TextCommands, APingOverTheSocketsIsAnsweredAndTheTestLinePrinted)
{
    LineRecorder out;
    Pipe listener("QuorvalenOut");
    ASSERT_TRUE(listen(listener, out));
    ASSERT_TRUE(engine->live.server.waitListening(5000));

    // Sends, then renders small blocks until the answer was sent and `pongs` have arrived.
    auto roundTrip = [&](const std::function<void()>& send, size_t pongs) {
        const uint64_t answered = engine->outSender.answered();
        send();
        return QxTest::waitUntil(
                   [&] {
                       engine->prepare(64);
                       engine->outputBus.ready = false;
                       return engine->outSender.answered() > answered;
                   },
                   5000) &&
               QxTest::waitUntil([&] { return out.count("pong") == pongs; }, 1000);
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(roundTrip([] { EXPECT_TRUE(Pipe::Send("ping", 0, "QuorvalenLive")); }, 1));
    EXPECT_TRUE(roundTrip([] { EXPECT_TRUE(Pipe::Send("pzzz", 0, "QuorvalenLive")); }, 2));
    const std::string printed = testing::internal::GetCapturedStdout();
    const size_t good = printed.find("PIPE: Test successful.\n");
    EXPECT_NE(good, std::string::npos) << printed;
    EXPECT_NE(printed.find("PIPE: Test unsuccessful.\n", good), std::string::npos) << printed;

    // A peer that is gone before the answer costs nothing but status bit 32.
    listener.StopServer();
    EXPECT_TRUE(roundTrip([] { EXPECT_TRUE(Pipe::Send("ping", 0, "QuorvalenLive")); }, 2));
    EXPECT_EQ(Qx::Live::status.load() & 32u, 32u);

    // An outside client: socat.
    if (std::system("command -v socat > /dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
    ASSERT_TRUE(listen(listener, out));
    std::string path;
    ASSERT_TRUE(Pipe::socketPath("QuorvalenLive", path));
    out.texts.clear();
    const std::string command = "printf ping | socat -u - UNIX-CONNECT:'" + path + "'";
    EXPECT_TRUE(roundTrip([&] { EXPECT_EQ(std::system(command.c_str()), 0); }, 1));
    EXPECT_EQ(Qx::Live::status.load() & 32u, 0u);
    listener.StopServer();
}

TEST_F(TextCommands, HelpPagesReachTheEngineThroughTheHelpPanel)
{
    Recorder lines;
    engine->live.handler = &lines;
    editor->vision.video.frames.resize(4);
    help->setVideo(&editor->vision.video);
    help->event("ping");
    help->event("H    1");
    EXPECT_TRUE(help->visible);
    help->event("VFRM 3");
    EXPECT_EQ(editor->vision.video.currentFrame, 3u);
    help->event("H    0");
    EXPECT_FALSE(help->visible);
    ASSERT_EQ(engine->prepare(512), Pelorn::Rendered);
    // Only the ping went to the engine.
    EXPECT_EQ(lines.all(), std::vector<std::string>{"pong"});

    // A page's text is not cut at a socket message's size.
    const std::string code = "CODE send(\"" + std::string(6000, 'x') + "\")";
    help->event(code.c_str());
    auto taken = std::make_unique<Event>();
    ASSERT_TRUE(engine->live.take(*taken));
    EXPECT_EQ(uint64_t(taken->size), 4096u);

    // A frame past the loaded video's last is its last.
    editor->vision.video.frames.resize(2);
    help->event("VFRM 9");
    EXPECT_EQ(editor->vision.video.currentFrame, 1u);

    // A panel attached to no editor does nothing.
    Qx::PelornHelpUI loose;
    loose.event("H    1");
    EXPECT_FALSE(loose.visible);
}

} // namespace

// Free code runs at the page's cursor: relative addresses count from its channel and row.
TEST_F(TextCommands, CodeRunsAtThePagesCursor)
{
    cell(3, 7).pitch = 40;
    cell(0, 7).pitch = 40;
    page->grids.editInfo.cursor = Qx::Position{3, 0, 0, 7, 0};
    run("CODE [+0:+0].pitch = 50");
    EXPECT_EQ(cell(3, 7).pitch, 50);
    EXPECT_EQ(cell(0, 7).pitch, 40);
}
namespace {

// The help page of the text commands, shown inside the editor view: its script's ping leaves as
// "pong" on the outbound socket; a help command stays with the help panel.
TEST_F(TextCommands, AHelpPageScriptPingsTheEngineThroughTheSockets)
{
    LineRecorder out;
    Pipe listener("QuorvalenOut");
    ASSERT_TRUE(listen(listener, out));
    ASSERT_TRUE(engine->live.server.waitListening(5000));
    installHelpBridge();
    HelpBridge::history().clear();
    EditorView view({0, 0, 900, 500});
    view.setHelp(help.get());
    view.showHelp("TextCommands.htm", false, true);
    CHMWebView* page = static_cast<HelpBridge*>(view.helpBrowser())->popup();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->mainFrameTitle(), "Text commands");

    page->stringByEvaluatingJavaScriptFromString("window.Cocoa.send(\"ping\")");
    EXPECT_TRUE(QxTest::waitUntil(
        [&] {
            engine->prepare(64);
            engine->outputBus.ready = false;
            return out.has("pong");
        },
        5000));

    page->stringByEvaluatingJavaScriptFromString("window.Cocoa.send('H    1')");
    EXPECT_TRUE(help->visible);
    auto taken = std::make_unique<Event>();
    EXPECT_FALSE(engine->live.take(*taken));
    HelpBridge::history().clear();
    listener.StopServer();
}

} // namespace
