/*
 * Keeps the help menu as nested data and brings the button's drop list into line with it. The data
 * is built once, on the first call of menu(), and stays constant after that. build() pours it into
 * the drop list, and prepare() then rewrites labels of the list's own entries shortly before they
 * are shown, so build() has to run first for there to be entries to rewrite. An entry is
 * recognised by its id and, where many entries share one id, by its key, which is the file name of
 * the package behind the entry.
 */
#include "editor/HelpMenu.h"

#include "ui/Treeview.h"

#include <cstring>

namespace Qx {

// The characters are constant but the pointer is not, so other code can point it at another
// address. It owns nothing: a text put here must stay alive for as long as the link may be used.
const char* HelpMenu::videoLink = "https://www.youtube.com/@quorvalen/playlists";

namespace {

using Item = Menu::Item;
// Short forms of the three ids that many entries share, as plain int to suit the id parameter of
// Item. Graded and workshop exercises carry T as well, so prepare() can check them in the same way
// as the numbered tutorials. What tells entries of one id apart is the key, which therefore has to
// be unique within that id.
constexpr int T = HelpMenu::Tutorial;
constexpr int X = HelpMenu::Example;
constexpr int E = HelpMenu::Etude;
// A default item has id -1, the label "-" and an empty key, so isTitle() holds for it: the dash is
// followed directly by the terminating zero. One constant serves every gap in the menu, because
// the lists copy it and it has no submenu to share.
const Item separator{};

// Builds the tree from the inside out. Each heading allocates a Menu from its list, and as the
// elements of an initializer list can only be copied, every enclosing level copies the owned
// submenus below it again. An etude under its two headings is copied three times on the way to the
// returned menu. That is bearable because menu() calls this just once.
Menu build()
{
    // The order here is the order in the menu. Entries may be moved without touching prepare(),
    // which looks them up by id and key and not by position. A pair of a text and a list makes a
    // heading with id -1, while "-T" in front of a label makes a title line, as with the grades of
    // the exercises.
    return Menu{
        {HelpMenu::ShowHelp, "Show Help"},
        separator,
        {HelpMenu::GettingStarted, "Getting Started"},
        {HelpMenu::ContextHelp, "Context Help\t\u2318H"},
        {HelpMenu::KeyboardShortcuts, "Keyboard Shortcuts (\u2318K)"},
        {HelpMenu::CodeReference, "Code Reference"},
        {HelpMenu::LiveControl, "Live Control"},
        separator,
        {"Tutorials",
         {
             {T, "1. Pattern Basics*", "Tutorial1.zip"},
             {T, "2. Simple Expressions*", "Tutorial2.zip"},
             {T, "3. Data and Addresses*", "Tutorial3.zip"},
             {T, "4. Variables and Arrays", "Tutorial4.zip"},
             {T, "5. Conditions and Loops*", "Tutorial5.zip"},
             separator,
             {T, "6. Code Blocks", "Tutorial6.zip"},
             {T, "7. Functions and Macros*", "Tutorial7.zip"},
             {T, "8. Form and Counters", "Tutorial8.zip"},
             {T, "9. Sequences and Lists", "Tutorial9.zip"},
             {T, "10. Synthesis and Timbre", "Tutorial10.zip"},
             separator,
             {T, "11. Strings and Threads", "Tutorial11.zip"},
             {T, "12. Modelling Music", "Tutorial12.zip"},
             {T, "13. MIDI Input and Events", "Tutorial13.zip"},
             {T, "14. Procedural Game Music", "Tutorial14.zip"},
             {T, "-T15. Crowd-driven Music", "Tutorial15.zip"},
             separator,
             {HelpMenu::VideoTutorials, "* Video Tutorials"},
         }},
        {"Graded Exercises",
         {
             {T, "Introduction", "Introduction.kv"},
             separator,
             {-1, "-T1 | Easy"},
             {T, "Overture", "Overture.kv"},
             separator,
             {-1, "-T2 | Medium"},
             {T, "Harmony", "Harmony.kv"},
             {T, "Layering", "Layering.kv"},
             {T, "Rhythm", "Rhythm.kv"},
             separator,
             {-1, "-T3 | Hard"},
             {T, "Chords", "Chords.kv"},
             {T, "Dynamics", "Dynamics.kv"},
             {T, "Counterpoint", "Counterpoint.kv"},
         }},
        {"Workshops",
         {
             {"Northgate Music Lab",
              {
                  {T, "Ex 1 - Sinister Strings", "ExerciseLab1.zip"},
                  {T, "Ex 2 - Key Relations", "ExerciseLab2.zip"},
                  {T, "Ex 3 - Random Hits", "ExerciseLab3.zip"},
                  {T, "Ex 4 - Final Score", "ExerciseLab4.zip"},
              }},
             {"Velk Sound Forum 2019",
              {
                  {T, "Ex 1 - Broken Chords", "ExerciseVelk1.1.zip"},
                  {T, "Ex 2 - Fixed Chords", "ExerciseVelk1.2.zip"},
                  {T, "Ex 3 - Changing Chords", "ExerciseVelk1.3.zip"},
                  {T, "Ex 4 - Platform to Perform", "ExerciseVelk1.4.zip"},
              }},
         }},
        separator,
        {"Examples",
         {
             {"Classical",
              {
                  {X, "J.S. Bach - Toccata and Fugue", "ToccataAndFugue.zip"},
                  {X, "W.A. Mozart - Rondo Alla Turca", "RondoAllaTurca.zip"},
                  {X, "L. van Beethoven - Fur Elise", "FurElise.zip"},
                  {X, "E. Satie - Gymnopedie", "Gymnopedie.zip"},
                  {X, "E. Grieg - Hall of the Mountain King", "HallOfTheMountainKing.zip"},
                  {X, "J. Pachelbel - Canon in D", "CanonInD.zip"},
              }},
             {"Film / TV",
              {
                  {X, "Quorvalen - Night Chase", "NightChase.zip"},
                  {X, "Quorvalen - Opening Titles", "OpeningTitles.zip"},
                  {X, "Quorvalen - Harbour Lights", "HarbourLights.zip"},
                  {X, "Quorvalen - Last Transmission", "LastTransmission.zip"},
              }},
             {"Rock / Pop",
              {
                  {X, "Quorvalen - Power Chords", "PowerChords.zip"},
                  {X, "Quorvalen - Summer Single", "SummerSingle.zip"},
                  {X, "Quorvalen - Garage Band", "GarageBand.zip"},
                  {X, "Quorvalen - Slow Ballad", "SlowBallad.zip"},
                  {X, "Quorvalen - Four on the Floor", "FourOnTheFloor.zip"},
                  {X, "Quorvalen - Open Road", "OpenRoad.zip"},
              }},
             {"Generative",
              {
                  {X, "Ambient Jazz", "Jazz.zip"},
                  {X, "Game Music Generator", "GameMusic.zip"},
                  {X, "Crowd with No Name", "Corvane.zip"},
                  {X, "Chorale after J.S. Bach", "Chorale.zip"},
                  {X, "Fractal Music", "Fractal.zip"},
                  {X, "Musical Dice Game", "DiceGame.zip"},
              }},
             {"Other",
              {
                  {X, "Traditional - Greensleeves", "Greensleeves.kv"},
                  {X, "Quorvalen - Steel Drums", "SteelDrums.zip"},
                  {X, "Quorvalen - Music Box", "MusicBox.zip"},
              }},
         }},
        {"Etudes",
         {
             {HelpMenu::EtudesIntroduction, "Introduction"},
             separator,
             {"Classical / Soundtrack",
              {
                  {E, "Etude - Alberti Bass", "AlbertiBass.zip"},
                  {E, "Etude - Arpeggiated Strings", "ArpeggiatedStrings.zip"},
                  {E, "Etude - Brass Fanfare", "BrassFanfare.zip"},
                  {E, "Etude - Chorale Voicing", "ChoraleVoicing.zip"},
                  {E, "Etude - Ostinato", "Ostinato.zip"},
                  {E, "Etude - Pedal Point", "PedalPoint.zip"},
                  {E, "Etude - Pizzicato", "Pizzicato.zip"},
                  {E, "Etude - String Swell", "StringSwell.zip"},
                  {E, "Etude - Suspense Cue", "SuspenseCue.zip"},
                  {E, "Etude - Timpani Roll", "TimpaniRoll.zip"},
                  {E, "Etude - Tremolo", "Tremolo.zip"},
                  {E, "Etude - Two-part Invention", "TwoPartInvention.zip"},
                  {E, "Etude - Waltz", "Waltz.zip"},
              }},
             {"Rock / Pop / Metal",
              {
                  {E, "Etude - Backbeat", "Backbeat.zip"},
                  {E, "Etude - Blast Beat", "BlastBeat.zip"},
                  {E, "Etude - Bass Line", "BassLine.zip"},
                  {E, "Etude - Breakdown", "Breakdown.zip"},
                  {E, "Etude - Chorus Lift", "ChorusLift.zip"},
                  {E, "Etude - Drum Fill", "DrumFill.zip"},
                  {E, "Etude - Gallop", "Gallop.zip"},
                  {E, "Etude - Guitar Riff", "GuitarRiff.zip"},
                  {E, "Etude - Half Time", "HalfTime.zip"},
                  {E, "Etude - Palm Mute", "PalmMute.zip"},
                  {E, "Etude - Power Ballad", "PowerBallad.zip"},
                  {E, "Etude - Shuffle", "Shuffle.zip"},
                  {E, "Etude - Stop Time", "StopTime.zip"},
                  {E, "Etude - Syncopation", "Syncopation.zip"},
                  {E, "Etude - Tapping", "Tapping.zip"},
                  {E, "Etude - Verse Groove", "VerseGroove.zip"},
              }},
             {"Synth / Electronic",
              {
                  {E, "Etude - Acid Line", "AcidLine.zip"},
                  {E, "Etude - Arpeggiator", "Arpeggiator.zip"},
                  {E, "Etude - Chiptune", "Chiptune.zip"},
                  {E, "Etude - Filter Sweep", "FilterSweep.zip"},
                  {E, "Etude - Four to the Floor", "FourToTheFloor.zip"},
                  {E, "Etude - Gated Pad", "GatedPad.zip"},
                  {E, "Etude - Side Chain", "SideChain.zip"},
                  {E, "Etude - Step Sequence", "StepSequence.zip"},
                  {E, "Etude - Sub Bass", "SubBass.zip"},
                  {E, "Etude - Wobble", "Wobble.zip"},
              }},
             {"Jazz / Funk / Soul",
              {
                  {E, "Etude - Comping", "Comping.zip"},
                  {E, "Etude - Ghost Notes", "GhostNotes.zip"},
                  {E, "Etude - Slap Bass", "SlapBass.zip"},
                  {E, "Etude - Swing Ride", "SwingRide.zip"},
                  {E, "Etude - Walking Bass", "WalkingBass.zip"},
              }},
         }},
    };
}

} // namespace

const Menu& HelpMenu::menu()
{
    // Built on the first call and kept until the program ends, so references to it and to its
    // items stay valid. The Qx:: is needed: inside a member function plain build() would find
    // HelpMenu::build(), which returns nothing.
    static const Menu help = Qx::build();
    return help;
}

void HelpMenu::build()
{
    PelornDropList& list = getDropList();
    // Without this a second call would add the whole menu again below the first one, and lookups
    // by id would meet duplicates.
    list.clear();
    list.addItems(menu());
}

void HelpMenu::prepare(bool helpVisible, const char* currentTutorial)
{
    PelornDropList& list = getDropList();
    // Found by id, so the entry need not come first, and a list that lacks it is passed over. Only
    // the label in the drop list changes; the constant data behind menu() goes on saying "Show
    // Help".
    if (Tree* first = list.find(TreeNode::ID{0, ShowHelp}))
        first->label = helpVisible ? "Hide Help" : "Show Help";
    // Has to come before the new mark is set, otherwise the tutorial chosen earlier would stay
    // checked beside the current one. It also runs when no tutorial is open, which leaves the menu
    // without a check.
    list.clearChecks(nullptr, true);
    // Null and the empty text both mean that no package's text is shown.
    if (!currentTutorial || !currentTutorial[0]) return;
    // The id alone would match the first of many entries, so the key decides. With "Overture.kv"
    // the graded exercise is found and its label turns from "Overture" into "-XOverture". A name
    // that is not in the menu checks nothing.
    if (Tree* entry = list.find(TreeNode::ID{0, Tutorial}, currentTutorial))
        entry->label = "-X" + entry->label;
}

} // namespace Qx
