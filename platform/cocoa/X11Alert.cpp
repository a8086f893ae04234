/*
 * Asks alerts and file panels in a modal window drawn with cairo. AlertView wraps the texts and
 * lays out field and buttons once, in its constructor; runModalView then drives it until press
 * records a button. A file panel is an alert with a text field and a check: filePanelComplaint
 * keeps the window open while the typed path will not do, and filePanelPath turns the accepted
 * text into the path returned.
 */
#include "platform/cocoa/X11Alert.h"

#include "platform/cocoa/X11Modal.h"

#include <cairo.h>

#include "platform/cocoa/Input.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace Platform::Cocoa {

namespace {

constexpr double kWidth = 440;
constexpr double kMargin = 20;
constexpr double kLine = 18;
constexpr double kButtonHeight = 28;
constexpr double kButtonGap = 10;
constexpr double kFieldHeight = 26;

// The text in lines no wider than width, broken between words and at line feeds.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs once even for an empty text; after the last paragraph start is size + 1, which ends it.
    // A final line feed adds an empty line, which the loop at the end removes again, while blank
    // lines between paragraphs stay.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t next = paragraph.find(' ', at);
            if (next == std::string::npos) next = paragraph.size();
            const std::string word = paragraph.substr(at, next - at);
            const std::string tried = line.empty() ? word : line + " " + word;
            // The first word of a line is taken whatever its width, so a word wider than width
            // stands alone and uncut.
            if (!line.empty() && modalTextWidth(cr, tried) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = tried;
            }
            at = next + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Removes the last UTF-8 character.
void dropLastCharacter(std::string& s)
{
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
        s.pop_back();
    if (!s.empty()) s.pop_back();
}

// Why the typed text cannot be the answer; empty when it can.
using AnswerCheck = std::function<std::string(const std::string&)>;

// Holds the layout, the typed text and the outcome of one alert. pressed stays -1 until press
// accepts a button; the layout made in the constructor does not change afterwards.
class AlertView : public ModalView
{
public:
    AlertView(const Alert& a, cairo_t* measure, AnswerCheck check = {})
        : alert(a), answer(a.hasTextField ? a.textField.text : ""), check(std::move(check))
    {
        useModalFont(measure, true);
        message = wrap(measure, alert.messageText, kWidth - 2 * kMargin);
        useModalFont(measure, false);
        informative = wrap(measure, alert.informativeText, kWidth - 2 * kMargin);
        titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
        // One line each of message and informative text and no field: y = 20 + 36 + 9 = 65, so the
        // buttons start at 81 and the view is 129 high. paint steps through the same distances.
        double y = kMargin + kLine * double(message.size() + informative.size());
        if (!informative.empty() && !message.empty()) y += kLine / 2;
        if (alert.hasTextField) {
            fieldTop = y + 8;
            y = fieldTop + kFieldHeight;
            // A line under the field says why an answer was not taken.
            if (this->check) y += kLine;
        }
        // Buttons from the right edge leftwards, the default one rightmost.
        double right = kWidth - kMargin;
        for (const std::string& t : titles) {
            // The regular font is still set, as it is when paint centres the titles. Two buttons
            // of the least width: the first spans 340 to 420, the second 250 to 330.
            const double w = std::max(80.0, modalTextWidth(measure, t) + 24);
            buttons.push_back({right - w, y + 16, w, kButtonHeight});
            right -= w + kButtonGap;
        }
        setFrame({0, 0, kWidth, y + 16 + kButtonHeight + kMargin});
    }

    bool mouseDown(const Event& e) override
    {
        for (size_t i = 0; i < buttons.size(); ++i) {
            const NSRect& b = buttons[i];
            if (e.x >= b.x && e.x < b.x + b.width && e.y >= b.y && e.y < b.y + b.height) press(int(i));
        }
        return true;
    }

    bool keyDown(const Event& e) override
    {
        const std::string& c = e.characters;
        const bool control = (e.modifiers & kModifierControl) != 0;
        if (c == "\r" || c == "\n" || c == "\x03" || e.keyCode == 36 || e.keyCode == 76) {
            press(0);
        } else if (c == "\x1b" || e.keyCode == 53) {
            cancel();
        } else if (alert.hasTextField && (c == "\x7f" || c == "\b")) {
            dropLastCharacter(answer);
        } else if (alert.hasTextField && (c == "\x15" || (control && e.charactersIgnoringModifiers == "u"))) {
            // Ctrl+U empties the field, as a terminal's line does.
            answer.clear();
        } else if (alert.hasTextField && !control && !c.empty() && static_cast<unsigned char>(c[0]) >= 0x20) {
            // The test of the first byte kept control characters out; bytes from 0x80 up pass it,
            // so non-ASCII text is appended too.
            answer += c;
        }
        changed = true;
        return true;
    }

    void cancel() override
    {
        // With the lone "OK" this is button 0, which press may still put to the check.
        int last = int(titles.size()) - 1;
        for (size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == "Cancel") last = int(i);
        press(last);
    }

    void press(int button)
    {
        // The default button answers only with a text the check takes; the window stays open.
        if (button == 0 && check) {
            complaint = check(answer);
            if (!complaint.empty()) return;
        }
        pressed = button;
        finished = true;
    }

    void paint(cairo_t* cr) const override
    {
        cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        // cairo places text by its baseline, here 13 below the top of an 18 high line.
        double y = kMargin + 13;
        useModalFont(cr, true);
        for (const std::string& line : message) {
            cairo_move_to(cr, kMargin, y);
            cairo_show_text(cr, line.c_str());
            y += kLine;
        }
        // The same half line as in the constructor; without it the text would not line up with
        // fieldTop and the buttons.
        if (!informative.empty() && !message.empty()) y += kLine / 2;
        useModalFont(cr, false);
        for (const std::string& line : informative) {
            cairo_move_to(cr, kMargin, y);
            cairo_show_text(cr, line.c_str());
            y += kLine;
        }
        if (alert.hasTextField) {
            cairo_rectangle(cr, kMargin, fieldTop, kWidth - 2 * kMargin, kFieldHeight);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, kMargin + 5, fieldTop + 18);
            cairo_show_text(cr, (answer + "|").c_str());
            if (!complaint.empty()) {
                cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
                cairo_move_to(cr, kMargin, fieldTop + kFieldHeight + 14);
                cairo_show_text(cr, complaint.c_str());
            }
        }
        for (size_t i = 0; i < buttons.size(); ++i) {
            const NSRect& b = buttons[i];
            // Half a unit inwards, so that at whole coordinates the 1 wide outline covers full
            // pixels and stays inside the rectangle mouseDown tests.
            cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
            if (i == 0)
                cairo_set_source_rgb(cr, 0.20, 0.45, 0.85);
            else
                cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (i == 0)
                cairo_set_source_rgb(cr, 1, 1, 1);
            else
                cairo_set_source_rgb(cr, 0, 0, 0);
            const double w = modalTextWidth(cr, titles[i]);
            cairo_move_to(cr, b.x + (b.width - w) / 2, b.y + 19);
            cairo_show_text(cr, titles[i].c_str());
        }
    }

    // Not a copy: the alert must outlive the view.
    const Alert& alert;
    std::vector<std::string> message, informative, titles;
    std::vector<NSRect> buttons;
    double fieldTop = 0;
    std::string answer;
    AnswerCheck check;
    std::string complaint;
    int pressed = -1;
};

// The first byte of s that is not part of well-formed UTF-8; npos when all is.
size_t invalidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte calls for. C0 and C1 could only start
        // overlong forms and F5 and up only codes beyond U+10FFFF, so they get -1, as a stray
        // continuation byte does.
        const int more = b < 0x80                ? 0
                         : b >= 0xC2 && b < 0xE0 ? 1
                         : b >= 0xE0 && b < 0xF0 ? 2
                         : b >= 0xF0 && b < 0xF5 ? 3
                                                 : -1;
        // For a longer sequence, true when its last byte would lie past the end: a lone C3 at the
        // end gives i + 1 >= size. For ASCII the added 1 keeps it false.
        if (more < 0 || i + size_t(more) >= s.size() + (more == 0)) return i;
        // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 more bytes. E2 82 AC gives
        // 2, then 0x82, then 0x20AC.
        uint32_t code = more == 0 ? b : b & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            const unsigned char n = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) return i;
            code = code << 6 | (n & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms (E0 80 80 decodes to 0, below 0x800), codes past the Unicode
        // range and UTF-16 surrogates.
        if (code < kLeast[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return i;
        i += size_t(more) + 1;
    }
    return std::string::npos;
}

std::optional<AlertAnswer> runCheckedAlertWindow(const Alert& alert, const char* display, std::string& error,
                                                 AnswerCheck check)
{
    // The view's size depends on text widths, needed before there is a window; nothing is drawn on
    // this surface, so one pixel will do.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    AlertView view(alert, measure, std::move(check));
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);

    const std::string title = alert.messageText.empty() ? "Quorvalen" : alert.messageText;
    // No answer means the window failed; a cancelled alert still returns one, with the index of
    // the button that cancel pressed.
    if (!runModalView(view, title, display, error)) return std::nullopt;
    AlertAnswer out;
    out.button = view.pressed;
    out.text = view.answer;
    return out;
}

} // namespace

std::optional<AlertAnswer> runAlertWindow(const Alert& alert, const char* display, std::string& error)
{
    return runCheckedAlertWindow(alert, display, error, {});
}

} // namespace Platform::Cocoa

namespace Platform::Cocoa {

std::string filePanelPath(const FilePanel& panel, const std::string& typed)
{
    std::string path = typed;
    while (!path.empty() && (path.back() == ' ' || path.back() == '\n'))
        path.pop_back();
    while (!path.empty() && path.front() == ' ')
        path.erase(path.begin());
    if (path.empty()) return {};
    if (path.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        // substr(1) keeps the slash: "~/a.wav" with HOME=/home/u gives "/home/u/a.wav".
        path = std::string(home ? home : "") + path.substr(1);
    } else if (path.front() != '/' && !panel.initialFolder.empty()) {
        std::string folder = panel.initialFolder;
        if (folder.back() != '/') folder += '/';
        path = folder + path;
    }
    if (panel.kind == FilePanel::Save && !panel.types.empty() && !panel.types.front().extension.empty()) {
        const size_t slash = path.rfind('/');
        // Only the last component is searched for a dot: with "wav", /tmp/v1.2/take becomes
        // /tmp/v1.2/take.wav. A path ending in a slash has an empty name and stays as it is.
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (!name.empty() && name.find('.') == std::string::npos) path += "." + panel.types.front().extension;
    }
    return path;
}

std::string filePanelComplaint(const FilePanel& panel, const std::string& typed)
{
    if (invalidUtf8(typed) != std::string::npos) return "The path is not valid UTF-8.";
    // As typed, before a save's default extension is added to a name without one.
    FilePanel bare = panel;
    bare.types.clear();
    const std::string path = filePanelPath(bare, typed);
    if (path.empty()) return "Type a path.";
    struct stat s;
    // Any failure of stat counts as not there; a symbolic link is followed to its target.
    const bool exists = ::stat(path.c_str(), &s) == 0;
    if (panel.kind == FilePanel::Folder) return exists && S_ISDIR(s.st_mode) ? "" : "That is not a folder.";
    if (path.back() == '/' || (exists && S_ISDIR(s.st_mode))) return "That is a folder: type a file's name.";
    if (panel.kind == FilePanel::Open && !exists) return "There is no such file.";
    return "";
}

std::vector<std::string> runFilePanelWindow(const FilePanel& panel, const char* display, std::string& error)
{
    // Indexed by panel.kind, so the order must follow its values.
    static const char* const kVerbs[] = {"Open", "Save", "Choose"};
    Alert alert;
    alert.messageText = panel.title.empty() ? std::string(kVerbs[panel.kind]) + "..." : panel.title;
    std::string kinds;
    for (const FilePanel::Type& t : panel.types) {
        if (t.extension.empty()) continue;
        kinds += (kinds.empty() ? "" : ", ") + t.description + " (." + t.extension + ")";
    }
    alert.informativeText = panel.kind == FilePanel::Folder ? "The folder's path:" : "The file's path:";
    if (!kinds.empty()) alert.informativeText += "\n" + kinds;
    std::string start = panel.initialFolder;
    if (!start.empty() && start.back() != '/') start += '/';
    // AlertView reads only the text and uses its own field size. "/home/u" and "take" start the
    // field as "/home/u/take".
    alert.setTextField(400, 24, start + panel.defaultName);
    // Added first, this is button 0: the default and the one the check guards. AlertView::cancel
    // finds the other by its title.
    alert.addButton(kVerbs[panel.kind]);
    alert.addButton("Cancel");
    const auto check = [&panel](const std::string& typed) { return filePanelComplaint(panel, typed); };
    const std::optional<AlertAnswer> answer = runCheckedAlertWindow(alert, display, error, check);
    if (!answer || answer->button != 0) return {};
    // Built with the panel's types this time, so a save may gain its extension here.
    std::string path = filePanelPath(panel, answer->text);
    if (path.empty()) return {};
    return {path};
}

} // namespace Platform::Cocoa
