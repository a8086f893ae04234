// Evaluating formula texts into cells, and the error reports of failed formulas.
#include "tests/formula/FormulaFixture.h"

#include "base/RenderThread.h"
#include "tests/support/AllocCounter.h"

#include <optional>

using namespace Qx::Formula;
using namespace Qx::Formula::NaN;

namespace {

class EvaluateTest : public QxTest::FormulaTest
{
protected:
    void SetUp() override
    {
        FormulaTest::SetUp();
        parser->errors = &global->errors;
    }
    // Runs one formula text of a column the way the scheduler does for a cell.
    void run(int channel, int row, const char* text, int column)
    {
        setCell(channel, row);
        context->cell.column = uint8_t(column);
        parser->Process(cell(channel, row), text, column);
    }
};

TEST_F(EvaluateTest, CodeFormulaErrorsNameTheirLine)
{
    run(0, 5, "1\n2\ndice(0)", 9);
    EXPECT_EQ(newestLog(), "ERROR: @[01:005] > Invalid arguments for dice() - expected sides, range, or "
                           "weights.\n  (Line 2) = dice(0)\n");
    ASSERT_EQ(global->errors.size(), 1u);
    const uint32_t key = 5u << 24 | 9u;
    EXPECT_STREQ(global->errors.string(key, 255),
                 "Invalid arguments for dice() - expected sides, range, or weights. (Line 2)\n");

    // A compile error carries its own position.
    run(0, 4, "1\n2 +", 9);
    EXPECT_NE(newestLog().find("\n  (Line 1) = 2 +\n"), std::string::npos) << newestLog();

    run(1, 6, "dice(0)\n1", 9);
    EXPECT_EQ(newestLog(), "ERROR: @[02:006] > Invalid arguments for dice() - expected sides, range, or "
                           "weights.\n  (Line 0) = dice(0)\n");
    EXPECT_STREQ(global->errors.string(6u << 24 | 1u << 8 | 9u, 255),
                 "Invalid arguments for dice() - expected sides, range, or weights.\n");
}

TEST_F(EvaluateTest, ColumnFormulaErrorsShowTheColumnAndExpression)
{
    run(2, 7, "[1:0].pitch + dice(0)", 1);
    EXPECT_EQ(
        newestLog(),
        "ERROR: @[03:007] > Invalid arguments for dice() - expected sides, range, or weights.\n  .pitch = "
        "[1:0].pitch + dice(0)\n");
    EXPECT_STREQ(global->errors.string(7u << 24 | 2u << 8, 1),
                 ".pitch = Invalid arguments for dice() - expected sides, range, or weights.\n");
    EXPECT_STREQ(global->errors.string(7u << 24 | 2u << 8, 3), "");

    // A later formula of the same cell that succeeds clears the cell's records.
    run(2, 7, "40", 3);
    EXPECT_EQ(global->errors.size(), 0u);
    EXPECT_EQ(cell(2, 7).volume, 40);
}

TEST_F(EvaluateTest, AFullListStillLogs)
{
    for (int i = 0; i < 256; ++i)
        run(i % 64, i / 64, "dice(0)", 2);
    EXPECT_EQ(global->errors.size(), 256u);
    run(5, 9, "dice(0)", 2);
    EXPECT_EQ(global->errors.size(), 256u);
    EXPECT_EQ(newestLog(), "ERROR: @[06:009] > Invalid arguments for dice() - expected sides, range, or "
                           "weights.\n  .instr = dice(0)\n");
    parser->ResetError(0, 0);
    EXPECT_EQ(global->errors.size(), 255u);
}

TEST_F(EvaluateTest, CellAccessErrorsNameTheLineTheyFailOn)
{
    // The number shown in the message is no place in the text; the line is the one typed.
    const struct
    {
        const char* text;
        const char* line;
    } cases[] = {
        {"[1:200].pitch = 1\nb = 2\nc = 3", "Row out of range (200).\n  (Line 0) = [1:200].pitch = 1\n"},
        {"pattern(300)\nb = 2", "Pattern out of range (300).\n  (Line 0) = pattern(300)"},
        {"a = 1\nb = [70:0].pitch\nc = 3", "Track out of range (70).\n  (Line 1) = b = [70:0].pitch\n"},
    };
    for (const auto& c : cases) {
        run(0, 2, c.text, 9);
        EXPECT_NE(newestLog().find(c.line), std::string::npos) << newestLog();
    }
}

TEST_F(EvaluateTest, PreparesOnlyWhenTheTextChanges)
{
    cell(0, 0).pitch = 48;
    cell(0, 2).pitch = 0; // the cell exists: making it allocates
    run(0, 1, "[1:0].pitch + 12", 1);
    {
        QxTest::NoAllocScope scope("the same text again");
        run(0, 2, "[1:0].pitch + 12", 1);
    }
    EXPECT_EQ(cell(0, 2).pitch, 60);
    run(0, 2, "[1:0].pitch + 13", 1);
    EXPECT_EQ(cell(0, 2).pitch, 61);
}

TEST_F(EvaluateTest, AFailedPreparationLeavesNoStaleFormula)
{
    run(0, 1, "60", 1);
    EXPECT_EQ(cell(0, 1).pitch, 60);
    cell(0, 1).pitch = 10;
    run(0, 1, "\"abc", 1);
    run(0, 1, "\"abc", 1); // the same failing text again must not run the previous bytecode
    EXPECT_EQ(cell(0, 1).pitch, 10);
    // and is not reported a second time
    EXPECT_EQ(global->errors.size(), 1u);
    EXPECT_EQ(newestLog(), "ERROR: @[01:001] > No closing speechmarks.\n  .pitch = \"abc\n");
}

TEST_F(EvaluateTest, BlankTextsAreSkipped)
{
    cell(0, 3).volume = 12;
    {
        QxTest::NoAllocScope scope("a blank text");
        run(0, 3, "   \n' a comment\n", 3);
    }
    EXPECT_EQ(cell(0, 3).volume, 12);
    // A lone tab is no blank text: it is compiled.
    const std::size_t before = QxTest::allocationsOnThisThread();
    run(0, 3, "\t", 3);
    EXPECT_GT(QxTest::allocationsOnThisThread(), before);
}

TEST_F(EvaluateTest, TwoLinesYieldTheFirst)
{
    run(0, 4, "60\n70", 1);
    EXPECT_EQ(cell(0, 4).pitch, 60);
}

TEST_F(EvaluateTest, ReferenceTextsEndInTheReferenceOperator)
{
    parser->Process("x.pitch", true);
    EXPECT_EQ(parser->PreparedText(), "(x\xB7pitch)");
    parser->Process("[1:2].pitch", true);
    double ref = parser->Process("[1:2].pitch", true);
    EXPECT_EQ(tag(ref), kAddress);
    EXPECT_EQ(Address::decode(ref).column, kPitch);
}

TEST_F(EvaluateTest, PlainProcessReturnsNullOnErrorsAndPassesPreparationErrors)
{
    EXPECT_EQ(parser->Process("2 + 3", false), 5);
    EXPECT_TRUE(isNull(parser->Process("dice(0)", false)));
    EXPECT_THROW(parser->Process("(1", false), mu::ParserError);
    EXPECT_FALSE(parser->IsBusy());
}

TEST_F(EvaluateTest, DependenciesAreStampedWithTheColumn)
{
    context->dependencyCount = 0;
    run(0, 5, "[1:1].pitch + [1:2].volume", 3);
    ASSERT_EQ(context->dependencyCount, 2u);
    const uint32_t formula = 5u << 24 | 3u;
    const uint32_t reads[] = {1u << 24 | 1u, 2u << 24 | 3u};
    for (uint32_t i = 0; i < 2; ++i) {
        const auto& d = context->dependencies[i];
        EXPECT_EQ(d.read[0], reads[i]);
        EXPECT_EQ(d.read[1], reads[i]);
        EXPECT_EQ(d.formula[0], formula);
        EXPECT_EQ(d.formula[1], formula);
    }
}

TEST_F(EvaluateTest, NestedRunsAreRefused)
{
    PelornParser& internal = PelornParser::Internal(0);
    setCell(0, 0);
    context->cell.column = 9;
    internal.Process(cell(0, 0), "[1:1] = f(\"5\")", 9);
    EXPECT_EQ(newestLog(), "ERROR: Nested calls (run(), f(), etc.) not supported.");
    EXPECT_FALSE(internal.IsBusy());
    // Without nesting, f() assigns through the internal parser.
    parser->Process(cell(0, 0), "[1:1].volume = f(\"5\")", 9);
    EXPECT_EQ(cell(0, 1).volume, 5);
}

TEST_F(EvaluateTest, WholeSubrowRunsCodeFirstAndRecordsActivity)
{
    Qx::PelornSubrow& s = cell(0, 8);
    s.formula.insert(3, "a + 1");
    s.formula.insert(9, "a = 30");
    s.formula.update();
    global->activityCount = 0;
    const uint32_t codeRuns = global->codeFormulasRun, columnRuns = global->columnFormulasRun;
    parser->ApplyFormula(s, song, pattern, Qx::Position{0, 0, 0, 8, 0}, true);
    EXPECT_EQ(s.volume, 31);
    EXPECT_EQ(global->activityCount, 2);
    EXPECT_EQ(global->codeFormulasRun - codeRuns, 1u);
    EXPECT_EQ(global->columnFormulasRun - columnRuns, 1u);
    EXPECT_EQ(global->activities[0].cell, 8u << 24 | 9u);
    EXPECT_EQ(global->activities[1].cell, 8u << 24 | 3u);
}

TEST_F(EvaluateTest, AFormulaCompiledBeforeAnyEvaluationRunsAsOneCompiledLater)
{
    // Cell formulas compile when their text is set (a song compiles them as it loads), in
    // whatever context the last evaluation left, or none at all.
    const char* const texts[] = {"[1:5] = chord2(0, \"M\")", "[1:5] = {48, maj7}"};
    Qx::PelornPattern& other = song->patterns[3];
    for (const char* text : texts) {
        std::vector<int> later;
        for (Qx::PelornPattern* compiledIn : {pattern, static_cast<Qx::PelornPattern*>(nullptr), &other}) {
            SCOPED_TRACE(std::string(text) + (compiledIn == pattern ? " compiled in place"
                                              : compiledIn          ? " compiled in another pattern"
                                                                    : " compiled without a pattern"));
            pattern->clear(64);
            global->errors.clear();
            Qx::PelornSubrow& target = cell(3, 0);
            target.formula.clear();
            context->pattern = compiledIn;
            target.formula.insert(9, text);
            target.formula.update();
            context->pattern = pattern;
            parser->ApplyFormula(target, song, pattern, Qx::Position{3, 9, 0, 0, 0}, true);
            EXPECT_EQ(global->errors.size(), 0u) << newestLog();
            const Qx::PelornRow& chord = pattern->tracks[0].cells[5];
            std::vector<int> written{chord.pitch};
            for (int subrow = 1; subrow < 8; ++subrow)
                if (const Qx::PelornSubrow* s = chord.findSubrow(subrow)) written.push_back(s->pitch);
            if (compiledIn == pattern) {
                later = written;
                EXPECT_FALSE(chord.isEmpty()) << "the chord is written";
            } else {
                EXPECT_EQ(written, later);
            }
            EXPECT_TRUE(other.tracks[0].cells[5].isEmpty()) << "nothing lands in the context of the compile";
        }
    }
}

TEST_F(EvaluateTest, LongCodeFormulasWithContinuations)
{
    std::string text = "0";
    for (int i = 0; i < 1000; ++i)
        text += " + ...\n...1";
    text += "\n5";
    run(0, 9, text.c_str(), 9);
    EXPECT_EQ(global->errors.size(), 0u);
    EXPECT_EQ(parser->Process(text, false), 1000);
}

} // namespace

#include "tests/support/AllocCounter.h"

namespace {

TEST_F(EvaluateTest, UnchangedFormulaEvaluatesWithoutAllocating)
{
    cell(0, 0).pitch = 48;
    Qx::PelornSubrow& target = cell(1, 3);
    target.formula.insert(1, "[1:0].pitch + 12");
    target.formula.update();
    context->profile = global->parserProfile; // as the global state binds it
    const Qx::Position at{1, 0, 0, 3, 0};
    // Compiled when the text was set; the parser only runs it, the first time too.
    {
        QxTest::NoAllocScope scope("evaluating a cell formula compiled where it was set");
        parser->ApplyFormula(target, song, pattern, at, true);
    }
    ASSERT_EQ(target.pitch, 60);
    target.pitch = 0;
    {
        QxTest::NoAllocScope scope("re-evaluating an unchanged cell formula");
        for (int i = 0; i < 100000; ++i)
            parser->ApplyFormula(target, song, pattern, at, true);
    }
    EXPECT_EQ(target.pitch, 60);
}

TEST_F(EvaluateTest, CompileErrorsNameTheTypedTextAndPositionsInIt)
{
    // Failures of the rewritten form (brackets around it, note names made numbers, lines
    // joined) are told in the terms of the text as typed.
    struct Case
    {
        const char* text;
        int column;
        const char* said;
    };
    const Case cases[] = {
        {"1 +", 1, "> Unexpected end of expression at position 3\n  .pitch = 1 +\n"},
        {"c#4 + 1 +* 2", 1, "> Unexpected operator \"*\" found at position 9\n  .pitch = c#4 + 1 +* 2\n"},
        {"a = 1\n\nb = 2 +", 9, "> Unexpected end of expression at position 14\n  (Line 1) = b = 2 +\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Run from its text, and from the form compiled when the cell's text was set.
        run(0, 5, c.text, c.column);
        const std::string fromText = newestLog();
        EXPECT_EQ(fromText.substr(fromText.find("] > ") + 2), c.said);
        Qx::PelornSubrow& target = cell(2, 7);
        target.formula.clear();
        target.formula.insert(c.column, c.text);
        target.formula.update();
        parser->ApplyFormula(target, song, pattern, Qx::Position{1, 0, 2, 7, 0}, true);
        const std::string fromCell = newestLog();
        EXPECT_EQ(fromCell.substr(fromCell.find("] > ") + 2), c.said);
    }
}

TEST_F(EvaluateTest, FailingFormulasFailOnceAndThenAllocateNothing)
{
    context->profile = global->parserProfile;
    struct Case
    {
        const char* text;
        int column;
        const char* message;
        bool throwsEachTime = false; // off the render thread
    };
    const Case cases[] = {
        {"1 +* 2", 1, "Unexpected operator"},                // does not compile
        {"[65:0].pitch", 1, "Track out of range (65)."},     // fails while evaluating
        {"a = 1\n[65:0].pitch = 2\nb = 3", 9, "(Line 1)"},   // a code formula
        {"[1:0] = synth.osc1", 9, "Synth not initialised."}, // an object function
        // The value does not fit the column: a later value may, so the text runs each time.
        {"\"text\"", 3, "Cannot convert string to value", true},
    };
    // On the render thread the first failure comes back as a status too, and nothing throws.
    for (const bool rendering : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (rendering ? " (render thread)" : ""));
            global->errors.clear();
            Qx::PelornSubrow& target = cell(2, 7);
            target.formula.clear();
            target.formula.insert(c.column, c.text);
            target.formula.update();
            const Qx::Position at{1, 0, 2, 7, 0};
            std::optional<Qx::RenderThread::Scope> marked;
            if (rendering) marked.emplace();
            const std::size_t throws = QxTest::throwsOnThisThread();
            parser->ApplyFormula(target, song, pattern, at, true);
            if (rendering) {
                EXPECT_EQ(QxTest::throwsOnThisThread(), throws);
            }
            ASSERT_EQ(global->errors.size(), 1u);
            EXPECT_NE(newestLog().find(c.message), std::string::npos) << newestLog();
            if (rendering || !c.throwsEachTime) {
                QxTest::NoAllocScope scope(c.text);
                for (int i = 0; i < 1000; ++i)
                    parser->ApplyFormula(target, song, pattern, at, true);
            } else {
                // Each run throws its failure: the exception is all it may make, no text
                // compiled again.
                const std::size_t thrown = QxTest::throwsOnThisThread(),
                                  made = QxTest::allocationsOnThisThread();
                for (int i = 0; i < 1000; ++i)
                    parser->ApplyFormula(target, song, pattern, at, true);
                EXPECT_EQ(QxTest::throwsOnThisThread() - thrown, 1000u);
                EXPECT_LE(QxTest::allocationsOnThisThread() - made, QxTest::throwsOnThisThread() - thrown);
            }
            if (rendering) {
                EXPECT_EQ(QxTest::throwsOnThisThread(), throws);
            }
            EXPECT_EQ(global->errors.size(), 1u);
        }
}

TEST_F(EvaluateTest, TheRenderThreadLogsWhatOtherThreadsLog)
{
    // Each failure as the log shows it (past the cell's name), run on row 5 off the render
    // thread, where the function throws, and on row 6 on it, where it returns a status.
    const struct
    {
        const char* text;
        int column;
    } cases[] = {
        {"1\n2\ndice(0)", 9},
        {"[1:0].pitch + dice(0)", 1},
        {"a = 1\nb = [70:0].pitch\nc = 3", 9},
        {"[1:200].pitch = 1\nb = 2", 9},
        {"x = 1\nmidi()", 9},
        {"\"text\"", 3},
        {"a = [1:0] to [2:3]\ncopy(a, 5)", 9},
    };
    auto shown = [](const std::string& line) { return line.substr(line.find("] > ")); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        run(0, 5, c.text, c.column);
        const std::string elsewhere = newestLog();
        ASSERT_EQ(elsewhere.rfind("ERROR: @[01:005]", 0), 0u) << elsewhere;
        // Another text in between, so that the parser prepares and runs this one again rather
        // than report the failure it keeps.
        run(0, 7, "0", 9);
        const std::size_t throws = QxTest::throwsOnThisThread();
        {
            const Qx::RenderThread::Scope rendering;
            run(0, 6, c.text, c.column);
        }
        EXPECT_EQ(QxTest::throwsOnThisThread(), throws);
        ASSERT_EQ(newestLog().rfind("ERROR: @[01:006]", 0), 0u) << newestLog();
        EXPECT_EQ(shown(newestLog()), shown(elsewhere));
    }
}

} // namespace

namespace {

TEST_F(EvaluateTest, CodeReadsRunTheOtherCellsCode)
{
    Qx::PelornSubrow& other = cell(3, 2);
    other.formula.insert(9, "[1:1].volume = 33");
    other.formula.update();
    EXPECT_TRUE(isNull(eval("[4:2] . run()")));
    EXPECT_EQ(cell(0, 1).volume, 33);

    std::string text;
    EXPECT_TRUE(parser->ToString(text, eval("[4:2]")));
    EXPECT_EQ(text, "[1:1].volume = 33");
    EXPECT_FALSE(parser->ToString(text, eval("[4:3]")));

    // An error in the code read is recorded against that cell's code column and passed on.
    other.formula.insert(9, "1\ndice(0)");
    other.formula.update();
    EXPECT_EQ(errorOf("[4:2] . run()"), "Invalid arguments for dice() - expected sides, range, or weights.");
    EXPECT_STREQ(global->errors.string(2u << 24 | 3u << 8 | 9u, 255),
                 "Invalid arguments for dice() - expected sides, range, or weights. (Line 1)\n");
}

TEST_F(EvaluateTest, HugeFormulasCompileOrFailCleanly)
{
    std::string flat = "1";
    while (flat.size() < 100000)
        flat += "+1";
    EXPECT_EQ(parser->Process(flat, false), double(flat.size() / 2 + 1));
    std::string deep(100000, '(');
    EXPECT_THROW(parser->Process(deep, false), mu::ParserError);
}

} // namespace

namespace {

TEST_F(EvaluateTest, SeparatorClashingWithTheDecimalPointIsRefused)
{
    parser->SetArgSep('.');
    try {
        parser->Prepare("1", false);
        FAIL() << "prepared with '.' as the argument separator";
    } catch (mu::ParserError& e) {
        EXPECT_EQ(e.GetCode(), mu::ERR_SEPARATOR_CLASH);
    }
    parser->SetArgSep(',');
    EXPECT_EQ(parser->Process("1", false), 1);
}

} // namespace

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST_F(EvaluateTest, AddressRowsAreCheckedAgainstTheirOwnPattern)
{
    song->patterns[1].setLength(32);
    EXPECT_EQ(errorOf("[1#1:40] == none"), "Row out of range (40).");
    EXPECT_EQ(eval("[1#1:20] == none"), 1);
    // A longer pattern takes rows past the current pattern's end.
    song->patterns[2].setLength(128);
    EXPECT_EQ(eval("[2#1:100] == none"), 1);
    EXPECT_EQ(errorOf("[2#1:128]"), "Row out of range (128).");
}

TEST_F(EvaluateTest, ErrorListIsReadWhileItIsWritten)
{
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            global->errors.add(uint32_t(i % 7) << 24, i % 3, "some message of a failing formula");
            if (i % 5 == 0) global->errors.removeCell(uint32_t(i % 7) << 24);
            // Half-way, the reader has certainly read while the list was being written.
            if (i == 10000)
                while (reads.load() < 3)
                    std::this_thread::yield();
        }
        done = true;
    });
    PelornErrors::Record record;
    while (!done) {
        const char* text = global->errors.string(3u << 24, 0);
        ASSERT_TRUE(text[0] == 0 || std::string(text).find("some message") != std::string::npos);
        global->errors.copy(0, record);
        ++reads;
    }
    writer.join();
    EXPECT_GE(reads.load(), 3);
}

TEST_F(EvaluateTest, BuildingAParserWaitsForTheSongLock)
{
    global->song = song;
    std::atomic<bool> held{false}, built{false};
    std::thread renderer([&] {
        song->lock(0xFFFFFFFF);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(built.load()); // the head is not reset under a running evaluation
        song->unlock();
    });
    while (!held)
        std::this_thread::yield();
    PelornParser another;
    built = true;
    renderer.join();
    global->song = nullptr;
}

} // namespace

#include "formula/Compiled.h"

namespace {

TEST_F(EvaluateTest, TextsAreCompiledByTheThreadThatSetsThem)
{
    context->profile = global->parserProfile;
    cell(0, 0).pitch = 48;
    const Qx::Position at{1, 0, 0, 3, 0};
    const std::string tooLong(1 << 20, '1');
    const struct
    {
        const char* text;
        int pitch;           // what the cell holds after running (-1, empty, when it fails)
        const char* message; // its one report
    } cases[] = {
        {"[1:0].pitch + 12", 60, nullptr},
        {"1 +* 2", -1, "Unexpected operator"},
        {tooLong.c_str(), -1, "Formula too long."}, // refused where it is set, not compiled later
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 20));
        global->errors.clear();
        Qx::PelornSubrow target;
        std::thread editor([&] {
            target.formula.insert(1, c.text);
            target.formula.update();
        });
        editor.join();
        ASSERT_NE(target.formula.list.head, nullptr);
        EXPECT_NE(target.formula.list.head->compiled, nullptr) << "compiled by the thread that set it";
        // A copied cell shares the form instead of compiling again.
        const Qx::PelornSubrow copy = target;
        ASSERT_NE(copy.formula.list.head, nullptr);
        EXPECT_EQ(copy.formula.list.head->compiled, target.formula.list.head->compiled);

        // The first run may report; none compiles, so the later ones make nothing at all.
        parser->ApplyFormula(target, song, pattern, at, true);
        {
            QxTest::NoAllocScope scope("running a handed-over form");
            for (int i = 0; i < 2; ++i)
                parser->ApplyFormula(target, song, pattern, at, true);
        }
        EXPECT_EQ(target.pitch, c.pitch);
        EXPECT_EQ(parser->PreparedText(), "") << "the parser compiled nothing itself";
        EXPECT_EQ(global->errors.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_NE(newestLog().find(c.message), std::string::npos) << newestLog();
        }
    }
}

TEST_F(EvaluateTest, AFormulaThatRewritesItsOwnCellKeepsItsFormUntilItEnds)
{
    // The code formula replaces its cell's formulas with another cell's while it runs: the form
    // it borrowed outlives the text it came from.
    context->profile = global->parserProfile;
    cell(5, 5).formula.insert(9, "b = 2");
    cell(5, 5).formula.update();
    Qx::PelornSubrow& target = cell(1, 3);
    target.formula.insert(9, "copy([6:5], [2:3], formulas)\na = 1");
    target.formula.update();
    const Qx::Position at{1, 9, 0, 3, 0};
    parser->ApplyFormula(target, song, pattern, at, true);
    EXPECT_EQ(global->errors.size(), 0u) << newestLog();
    ASSERT_NE(target.formula.text(9), nullptr);
    EXPECT_EQ(*target.formula.text(9), "b = 2");
    parser->ApplyFormula(target, song, pattern, at, true);
    EXPECT_EQ(global->errors.size(), 0u) << newestLog();
}

} // namespace
