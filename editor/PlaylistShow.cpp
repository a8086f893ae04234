// The editor's side of a presentation playlist: each tick's signal becomes a title card, a song
// load, playback or the end of the show.
#include "editor/EditorPage.h"
#include "editor/PelornEditor.h"
#include "editor/PelornSplashUI.h"
#include "engine/Global.h"
#include "engine/Pelorn.h"

namespace Qx {

namespace {

constexpr const char* kCreditCaption = "Quorvalen";
constexpr const char* kCreditTagline = "Formulas, patterns and the people who play them";

} // namespace

// Advances the show by one tick. The markers are compared first, by identity, so the last branch
// sees only a song path. due holds copies of the actions, so they stay usable after clear has
// removed the entries.
void PelornEditor::processPlaylist()
{
    using Playlist = PelornModule::Playlist;
    std::vector<Playlist::Action> due;
    const Playlist::Signal signal = playlist.tick(&due);
    const Playlist::Entry* entry = playlist.current();
    auto fadeSplashIn = [&] {
        if (!splash) return;
        splash->show(true, splash->state == PelornSplashUI::Hidden);
        splash->setVisible(true);
    };

    if (signal == Playlist::Play) {
        if (entry && !(entry->style & Playlist::Entry::kPlayWithCard)) playPattern(-1, 0);
    } else if (signal == Playlist::Show) {
        // state tells the two Shows of an intro entry apart: it is 1 after the intro, and 2 or 6
        // after the title card.
        if (entry && (entry->style & Playlist::Entry::kIntro) && playlist.state == 1) {
            if (splash) {
                splash->setFormat(Splash::Style(entry->style));
                // rewind has to come before fadeSplashIn: in state Hidden, show would only fade
                // and the logo would not run.
                splash->rewind();
            }
            fadeSplashIn();
        } else if (splash) {
            const bool credits = entry && (entry->style & Playlist::Entry::kCredits);
            splash->setCaption(credits ? kCreditCaption
                               : entry ? entry->caption.c_str()
                                       : "",
                               Caption::Left, COLOUR_WHITE, 0);
            splash->setText(credits ? kCreditTagline : entry ? entry->tagline.c_str() : "");
            splash->setFormat(Splash::Style(entry ? entry->style & ~Playlist::Entry::kIntro : 4));
            uint32_t colour = 0;
            if (!entry || Playlist::cardColour(entry->colour, colour)) splash->setColour(ColourRGB(colour));
            if (playlist.index == 0) splash->rewind();
            fadeSplashIn();
        }
        // With style 0x89 playback starts at the second Show, the title card, and the later Play
        // is skipped. An entry without a path starts nothing here.
        if (entry && !entry->path.empty() && (entry->style & Playlist::Entry::kPlayWithCard) &&
            !(entry->style & Playlist::Entry::kIntro && playlist.state == 1))
            playPattern(-1, 0);
    } else if (signal == Playlist::Hide) {
        if (splash) splash->show(false, false);
    } else if (signal == Playlist::Stop) {
        // Stop arrives on each tick of playback, so the show moves on only when the song no longer
        // plays. After the last entry index equals size, and the next tick answers End.
        if (!engine || !engine->isSongPlaying()) {
            if (playlist.index < playlist.size()) ++playlist.index;
            playlist.restartEntry();
        }
    } else if (signal == Playlist::Wait) {
        if (engine && !(entry && (entry->style & Playlist::Entry::kPlayWithCard))) engine->stop();
    } else if (signal == Playlist::End) {
        if (patternEditor) patternEditor->showUI(true, true);
        // Emptying the list makes tick answer null from now on, so End is handled once.
        playlist.clear();
        if (splash) splash->show(false, false);
    } else if (signal) {
        const std::string path = signal;
        // A leading '*' keeps the song already loaded.
        if (!path.empty() && path[0] != '*') {
            if (loadModule(path.c_str(), true)) {
                if (patternEditor) {
                    patternEditor->showUI(false, true);
                    Global* g = shared();
                    if (!(g && g->concert)) patternEditor->slideInfoBarIn();
                    patternEditor->presentationLayout();
                }
                if (engine) {
                    engine->preferences.showdependencies = true;
                    engine->preferences.followpattern = true;
                }
            } else {
                const std::string message = "ERROR: Loading '" + path + "' failed.";
                notify(message.c_str(), 1, 1.0f);
                // A song that cannot be loaded ends the whole show instead of skipping one entry.
                playlist.clear();
            }
        }
    }

    for (const Playlist::Action& action : due)
        if (action.kind == Playlist::Action::Command) runCommandPath(action.text.c_str());
}

} // namespace Qx
