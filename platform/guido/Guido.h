#pragma once
// Our notation engine under the GUIDO engine's C names: it reads the subset of GUIDO Music
// Notation that the score formats write, lays it out into pages of systems and draws page 1 on
// a cairo context, with the music symbols of a Debian music font (Symbola's Musical Symbols
// block) taken by glyph and text through pango.
// Thread contract: the engine holds process-wide state (its initialisation, fonts, current
// device and the two shades). Callers run one engine call at a time in the process.

// cairo's context, as cairo declares it (its header stays out of the callers of the engine)
typedef struct _cairo cairo_t;

// Settings of the layout step that turns a parsed score into pages, in the engine's field order.
struct GuidoLayoutSettings
{
    float systemsDistance;          // between two systems
    int systemsDistribution;        // 1 automatic, 2 always, 3 never
    float systemsDistributionLimit; // fill ratio below which automatic distribution is left out
    float force;                    // of the spacing springs
    float spring;                   // stretch of the spacing springs
    int neighbourhoodSpacing;       // 1: space neighbouring notes by their neighbours
    int optimalPageFill;            // 1: break systems to fill the page best
    int resizePageToMusic;          // 1: pages shrink to the music they hold
    float proportionalForceFactor;  // 0: no proportional rendering
};

enum GuidoSystemsDistribution
{
    kAutoDistrib = 1,
    kAlwaysDistrib = 2,
    kNeverDistrib = 3
};

// Result codes: 0 success, negative failures.
enum GuidoErrCode
{
    guidoNoErr = 0,
    guidoErrParse = -1,
    guidoErrMemory = -2,
    guidoErrFileAccess = -3,
    guidoErrUserCancel = -4,
    guidoErrNoMusicFont = -5,
    guidoErrNoTextFont = -6,
    guidoErrBadParameter = -7,
    guidoErrInvalidHandle = -8,
    guidoErrNotInitialized = -9,
    guidoErrActionFailed = -10
};

struct GuidoAR; // a parsed score
struct GuidoGR; // a score laid out into pages
typedef GuidoAR* ARHandler;
typedef GuidoGR* GRHandler;

// A drawing device: a cairo context the engine measures and draws with (one reference held
// while the device lives).
class VGDevice
{
public:
    explicit VGDevice(cairo_t* context);
    ~VGDevice();
    VGDevice(const VGDevice&) = delete;
    VGDevice& operator=(const VGDevice&) = delete;

    cairo_t* context() const { return cr; }

private:
    cairo_t* cr;
};

struct GuidoInitDesc
{
    VGDevice* graphicDevice;
    void* reserved;
    const char* musicFont; // any name: the engine's symbols come from its Debian music font
    const char* textFont;  // resolved through fontconfig ("Times": a metric-compatible serif)
};

struct GPaintStruct
{
    bool erase; // the whole page is drawn
    int left, top, right, bottom;
};

struct GuidoOnDrawDesc
{
    GRHandler handle;
    VGDevice* hdc;
    int page; // from 1
    GPaintStruct updateRegion;
    int scrollx, scrolly;
    float reserved;
    int sizex, sizey; // the drawing area in device pixels; the page is scaled into it
    int isprint;
};

// The widest or highest drawing area the engine draws into.
constexpr int kGuidoMaxDrawSize = 16384;

// Fills the settings with the engine's defaults.
void GuidoGetDefaultLayoutSettings(GuidoLayoutSettings* settings);

// Loads the fonts and makes the description's device current. guidoErrNoMusicFont or
// guidoErrNoTextFont when fontconfig finds no such font.
GuidoErrCode GuidoInit(GuidoInitDesc* desc);
// Releases the fonts; the engine counts as not initialised until the next GuidoInit.
void GuidoShutdown();
bool GuidoIsInitialized();
// The device the engine measures and draws with from now on, without a new initialisation.
GuidoErrCode GuidoSetGraphicDevice(VGDevice* device);

// Parses GMN text; on failure *ar is null and the code is guidoErrParse (syntax, unknown tag,
// bad parameter or duration, nesting deeper than the engine's limit).
GuidoErrCode GuidoParseString(const char* text, ARHandler* ar);
// The line and column (from 1) of the last parse error; 0, 0 after a successful parse.
void GuidoParserGetErrorCode(int* line, int* column, const char** message);

// Lays out a parsed score. guidoErrInvalidHandle for a null score.
GuidoErrCode GuidoAR2GR(ARHandler ar, const GuidoLayoutSettings* settings, GRHandler* gr);
// Every page becomes its music's size plus its margins.
GuidoErrCode GuidoResizePageToMusic(GRHandler gr);
int GuidoGetPageCount(GRHandler gr);
// A page's size in millimetres.
GuidoErrCode GuidoGetPageSize(GRHandler gr, int page, float* width, float* height);
// Draws a page scaled into the description's drawing area. guidoErrBadParameter for an area of
// no pixels or beyond kGuidoMaxDrawSize, a page that does not exist or no device.
GuidoErrCode GuidoOnDraw(GuidoOnDrawDesc* desc);

// A line of text for a result code.
const char* GuidoGetErrorString(GuidoErrCode code);

void GuidoFreeGR(GRHandler gr);
void GuidoFreeAR(ARHandler ar);

namespace Guido {

// The page shade (255 = white page) and the ink shade of symbols without a colour of their own.
// Read by GuidoOnDraw; written only while no engine call runs.
extern unsigned char Background;
extern unsigned char Foreground;

} // namespace Guido
