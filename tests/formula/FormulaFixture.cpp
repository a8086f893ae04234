/*
 * Prepares the surroundings of a formula test and gives it two ways to see an error. The Global
 * and the song are built once and outlive the tests, so SetUp clears the song, the errors and the
 * dependency count before it makes a new parser and points the context at pattern 0, cell (0, 0).
 * The other helpers use those pointers and work only after SetUp. Errors leave eval as exceptions,
 * thrownBy turns them into text, and errorOf runs a failing text again to compare the status
 * route.
 */
#include "tests/formula/FormulaFixture.h"

#include "tests/support/AllocCounter.h"

namespace QxTest {

Qx::Global& formulaGlobal()
{
    static Qx::Global* global = new Qx::Global; // lives to the end of the program
    Qx::_global = global;
    return *global;
}

Qx::PelornModule& formulaSong()
{
    static Qx::PelornModule* song = new Qx::PelornModule;
    return *song;
}

void FormulaTest::SetUp()
{
    global = &formulaGlobal();
    global->log.setReaderThread();
    song = &formulaSong();
    song->clear(125, 6, 4);
    pattern = &song->patterns[0];
    global->errors.clear();
    global->formula.init();
    global->formula.dependencyCount = 0;
    parser = std::make_unique<Qx::Formula::PelornParser>();
    context = Qx::Formula::PelornParser::m;
    context->song = song;
    context->pattern = pattern;
    setCell(0, 0);
}

void FormulaTest::TearDown()
{
    parser.reset();
}

double FormulaTest::eval(const std::string& text)
{
    parser->Prepare(text, false);
    return parser->Eval();
}

std::string FormulaTest::thrownBy(const std::string& text)
{
    try {
        eval(text);
    } catch (mu::ParserError& e) {
        return std::string(e.GetMsg());
    }
    return "";
}

std::string FormulaTest::errorOf(const std::string& text)
{
    const std::string message = thrownBy(text);
    // The second run repeats whatever the text did before it failed. An error with an empty
    // message would count as no error here.
    if (!message.empty()) expectSameFailureAsStatus(text, message);
    return message;
}

void FormulaTest::expectSameFailureAsStatus(const std::string& text, const std::string& message)
{
    // Compiling throws on every thread: only a text that compiles fails in its functions.
    try {
        parser->Prepare(text, false);
        parser->Compile();
    } catch (mu::ParserError&) {
        return;
    }
    mu::Status status;
    // Counted after the trial compile, so that only throws from Eval can change it.
    const std::size_t throwsBefore = throwsOnThisThread();
    {
        const mu::StatusScope open(status);
        parser->Eval();
    }
    EXPECT_EQ(throwsOnThisThread(), throwsBefore) << text << " threw with a status open";
    EXPECT_TRUE(status.failed) << text << " failed only by throwing";
    EXPECT_EQ(std::string(status.error.GetMsg()), message) << text;
}

Qx::PelornSubrow& FormulaTest::cell(int channel, int row, int subrow)
{
    Qx::PelornRow& r = pattern->tracks[channel].cells[row];
    // Subrow 0 is the row object itself, so it is never searched for or added.
    if (subrow == 0) return r;
    if (Qx::PelornSubrow* s = r.findSubrow(subrow)) return *s;
    return r.addSubrow(subrow, Qx::PelornSubrow(subrow));
}

std::vector<int> FormulaTest::pitchesDown(int channel, int first, int last)
{
    std::vector<int> out;
    for (int row = first; row <= last; ++row)
        out.push_back(cell(channel, row).pitch);
    return out;
}

void FormulaTest::setCell(int channel, int row, int subrow)
{
    // Starting from a fresh Position keeps fields of the previous cell from carrying over.
    context->cell = Qx::Position{};
    context->cell.channel = int16_t(channel);
    context->cell.row = int16_t(row);
    context->cell.subrow = int16_t(subrow);
}

} // namespace QxTest
