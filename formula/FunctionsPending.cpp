// Functions of the vocabulary whose library is not part of this build yet. Each is registered
// under its final name and shape so that formulas compile, and fails with a clear text when run.
#include <string>

#include "formula/FormulaError.h"
#include "formula/PelornParser.h"

namespace Qx::Formula {

namespace {

[[noreturn]] void notAvailable(const char* name)
{
    std::string text = std::string("'") + name + "' is not available in this version.";
    throw formulaError(text.c_str());
}

} // namespace

double PelornParser::fun_dice(const double*, int)
{
    notAvailable("dice");
}

double PelornParser::fun_play(double)
{
    notAvailable("play");
}

double PelornParser::fun_loop(double)
{
    notAvailable("loop");
}

double PelornParser::fun_stop(double)
{
    notAvailable("stop");
}

double PelornParser::fun_map(double, double)
{
    notAvailable("<<");
}

double PelornParser::fun_clear(double)
{
    notAvailable("clear");
}

double PelornParser::fun_move(double)
{
    notAvailable("move");
}

double PelornParser::fun_copy(const double*, int)
{
    notAvailable("copy");
}

double PelornParser::fun_mix(const double*, int)
{
    notAvailable("mix");
}

double PelornParser::fun_swap(double)
{
    notAvailable("swap");
}

double PelornParser::fun_shuffle(double)
{
    notAvailable("shuffle");
}

double PelornParser::fun_reverse(double)
{
    notAvailable("reverse");
}

double PelornParser::fun_retro(double)
{
    notAvailable("retro");
}

double PelornParser::fun_flip(double)
{
    notAvailable("flip");
}

double PelornParser::fun_invert(const double*, int)
{
    notAvailable("invert");
}

double PelornParser::fun_rotate(const double*, int)
{
    notAvailable("rotate");
}

double PelornParser::fun_goto(double)
{
    notAvailable("goto");
}

double PelornParser::fun_constrain(const double*, int)
{
    notAvailable("constrain");
}

double PelornParser::fun_fix(double, double)
{
    notAvailable("fix");
}

double PelornParser::fun_alter(double, double)
{
    notAvailable("alter");
}

double PelornParser::fun_transpose(const double*, int)
{
    notAvailable("transpose");
}

double PelornParser::fun_tuning(const double*, int)
{
    notAvailable("tuning");
}

double PelornParser::fun_chord0(const char*)
{
    notAvailable("chord");
}

double PelornParser::fun_chord(double, const char*)
{
    notAvailable("chord2");
}

double PelornParser::fun_jazz(const double*, int)
{
    notAvailable("jazz");
}

double PelornParser::fun_group(double, double)
{
    notAvailable("group");
}

double PelornParser::fun_cluster(const double*, int)
{
    notAvailable("cluster");
}

double PelornParser::fun_tuplet(const double*, int)
{
    notAvailable("tuplet");
}

double PelornParser::fun_fractal(const double*, int)
{
    notAvailable("fractal");
}

double PelornParser::fun_arp(const double*, int)
{
    notAvailable("arp");
}

double PelornParser::fun_arp_old(const double*, int)
{
    notAvailable("arpOld");
}

double PelornParser::fun_highest(double, double)
{
    notAvailable("highest");
}

double PelornParser::fun_lowest(double, double)
{
    notAvailable("lowest");
}

double PelornParser::fun_column(const double*, int)
{
    notAvailable("column");
}

double PelornParser::fun_find(double, double, double)
{
    notAvailable("find");
}

double PelornParser::fun_above(double, double, double)
{
    notAvailable("above");
}

double PelornParser::fun_below(double, double, double)
{
    notAvailable("below");
}

double PelornParser::fun_sort(double, double)
{
    notAvailable("sort");
}

double PelornParser::fun_cantus(const double*, int)
{
    notAvailable("cantus");
}

double PelornParser::fun_species1(const double*, int)
{
    notAvailable("species1");
}

double PelornParser::fun_with(double)
{
    notAvailable("with");
}

double PelornParser::fun_init()
{
    notAvailable("init");
}

double PelornParser::fun_load(double)
{
    notAvailable("load");
}

double PelornParser::fun_store(double)
{
    notAvailable("store");
}

double PelornParser::fun_say(double)
{
    notAvailable("say");
}

double PelornParser::fun_now(double)
{
    notAvailable("!");
}

double PelornParser::fun_midi(const double*, int)
{
    notAvailable("midi");
}

double PelornParser::fun_midiin(double)
{
    notAvailable("midiin");
}

double PelornParser::fun_midicc(double)
{
    notAvailable("midicc");
}

double PelornParser::fun_mtc(const double*, int)
{
    notAvailable("mtc");
}

double PelornParser::fun_send(const double*, int)
{
    notAvailable("send");
}

double PelornParser::fun_score(const double*, int)
{
    notAvailable("score");
}

double PelornParser::fun_window(const double*, int)
{
    notAvailable("window");
}

double PelornParser::fun_zoom(double)
{
    notAvailable("zoom");
}

double PelornParser::fun_cmd(double)
{
    notAvailable("cmd");
}

double PelornParser::fun_cursor(const double*, int)
{
    notAvailable("cursor");
}

double PelornParser::fun_select(double)
{
    notAvailable("select");
}

double PelornParser::fun_keyboard(const double*, int)
{
    notAvailable("keyboard");
}

double PelornParser::gfx_clear()
{
    notAvailable("gfx.clear");
}

double PelornParser::gfx_move(const double*, int)
{
    notAvailable("gfx.move");
}

double PelornParser::gfx_draw(const double*, int)
{
    notAvailable("gfx.draw");
}

double PelornParser::gfx_box(const double*, int)
{
    notAvailable("gfx.box");
}

double PelornParser::gfx_fill(const double*, int)
{
    notAvailable("gfx.fill");
}

double PelornParser::gfx_text(const double*, int)
{
    notAvailable("gfx.text");
}

double PelornParser::gfx_font(const double*, int)
{
    notAvailable("gfx.font");
}

double PelornParser::gfx_colour(const double*, int)
{
    notAvailable("gfx.colour");
}

double PelornParser::gfx_fade(const double*, int)
{
    notAvailable("gfx.fade");
}

} // namespace Qx::Formula
