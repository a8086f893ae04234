#pragma once
// The web view's drawing and loading side for litehtml: fonts with metrics from pango, text,
// backgrounds (colours and PNG images), borders, list markers and clips drawn with cairo;
// images and style sheets fetched through the view's loader; the view's width as the client
// rectangle. litehtml lays out; this draws what it asks for onto the cairo context given to
// draw().
#include <litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoContext PangoContext;

namespace Platform::WebKit {

class HTMLContainer : public litehtml::document_container
{
public:
    // What the container asks of the page's owner.
    struct Host
    {
        // The bytes of url resolved against base; none when it cannot be loaded. resolved gets
        // the absolute address.
        std::function<std::optional<std::string>(const std::string& url, const std::string& base,
                                                 std::string& resolved)>
            fetch;
        // A UTF-8 text from the bytes of a loaded style sheet or page.
        std::function<std::string(const std::string& bytes)> decode;
        std::function<void(const std::string& url)> anchorClicked;
        std::function<void(const std::string& caption)> captionChanged;
    };
    // A <script> element of the page: its text and its src attribute.
    struct Script
    {
        std::string text, src;
    };

    explicit HTMLContainer(Host host);
    ~HTMLContainer();
    HTMLContainer(const HTMLContainer&) = delete;
    HTMLContainer& operator=(const HTMLContainer&) = delete;

    void setClientSize(int width, int height)
    {
        clientWidth = width;
        clientHeight = height;
    }
    // Fonts are made this many times larger (the text size multiplier).
    void setTextScale(double scale) { textScale = scale; }
    double getTextScale() const { return textScale; }
    const std::string& caption() const { return captionText; }
    const std::string& baseURL() const { return base; }
    void setBaseURLText(const std::string& url) { base = url; }
    // The cairo context draw() paints into, for the next document draw.
    void setTarget(cairo_t* cr) { target = cr; }
    // Forgets the images and scripts of the previous page.
    void clearPage();
    // The page's scripts in document order, once.
    std::vector<Script> takeScripts();

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "Liberation Serif"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

private:
    struct Font;
    class ScriptElement;

    Host host;
    int clientWidth = 0, clientHeight = 0;
    double textScale = 1.0;
    std::string captionText, base;
    cairo_t* target = nullptr;
    std::vector<litehtml::position> clips;
    // Images by their resolved address; a null surface is one that could not be loaded.
    std::map<std::string, cairo_surface_t*> images;
    std::vector<std::weak_ptr<ScriptElement>> scripts;
    ::_PangoContext* pango = nullptr;

    cairo_surface_t* image(const std::string& src, const std::string& baseurl);
    // Saves the context and applies the clip stack; restore with cairo_restore.
    void beginDraw(cairo_t* cr);
};

// The style sheet every page starts from: the usual presentation of HTML elements.
const char* userAgentStyleSheet();

} // namespace Platform::WebKit
