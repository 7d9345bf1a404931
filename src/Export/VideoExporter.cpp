/*
 * Turns a cue's stored project into a function that draws its overlay at a given time. cueSettings
 * maps the project to settings and fills in defaults, cueFrame resolves those once into a
 * read-only CueFrame, and the renderer sharing that frame builds the texts for each time and
 * paints them with the scene. The buffer it paints into must arrive transparent. exportAlphaVideo
 * starts from ready settings instead, parses the MIDI file itself and passes the renderer, shifted
 * by the lead-in, to OverlayMovieWriter.
 */
#include "Export/VideoExporter.h"

#include "CueModel/CueCounter.h"
#include "CueModel/MIDIParser.h"
#include "CueModel/PaletteColorQt.h"
#include "Export/ExportError.h"
#include "Export/VideoFrameTiming.h"
#include "Overlay/OverlayCounter.h"
#include "Overlay/OverlayScene.h"
#include "Overlay/ShowOverlayRenderer.h"
#include "Project/ProjectLimits.h"
#include "Project/VelmoraProject.h"
#include "Show/ShowAppearance.h"
#include "Show/ShowProject.h"
#include "Show/ShowSchedule.h"
#include "Show/ShowTimecode.h"
#include "State/AppStateTypes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace VideoExporter {
namespace {

// Serves the counter and the cue name alike, so a change to a fixed value in here moves or fades
// both texts.
ShowOverlayStyle textStyle(bool enabled, const std::string& font, double size, bool bold, bool italic, bool underline,
                           const QColor& color, const std::string& alignH, const std::string& alignV, double x,
                           double y, bool background, const QColor& backgroundColor, double backgroundOpacity)
{
    ShowOverlayStyle style;
    style.enabled = enabled;
    style.fontName = font;
    style.fontSize = size;
    style.bold = bold;
    style.italic = italic;
    style.underline = underline;
    style.colorHex = VelmoraProject::hexString(color);
    style.opacity = 1.0;
    // The anchor is the same for both texts; the caller's own x and y go into the offsets below.
    style.x = 0.5;
    style.y = 0.94;
    style.alignH = alignH;
    style.alignV = alignV;
    style.offsetX = x;
    style.offsetY = y;
    style.backgroundEnabled = background;
    style.backgroundHex = VelmoraProject::hexString(backgroundColor);
    style.backgroundOpacity = backgroundOpacity;
    return style;
}

// The include switches only set flags: a layer that is off still carries its times, sizes and
// colours in the scene.
OverlayScene sceneOf(const RendererSettings& s)
{
    OverlayScene scene;
    scene.transparentBackground = true;
    scene.showCueLayers = true; // each layer below has its own switch
    scene.showBlackBars = s.includeBlackBars;
    scene.letterboxRatio = s.letterboxAspectRatio;
    scene.showHitZone = s.includeHitZone;
    scene.hitZoneWidth = s.hitZoneWidth;
    scene.hitZoneColor = resolvedSRGBColor(s.hitZoneColor, Qt::white);
    scene.hitZoneOpacity = s.hitZoneOpacity;
    scene.enableStreamers = s.includeStreamers;
    scene.streamers = OverlayScene::streamersOf(s.streamers, s.streamerOpacity);
    scene.enablePunches = s.includePunches;
    scene.enableFlutters = s.includeFlutters;
    scene.punchTimes = OverlayScene::startTimes(s.punches);
    scene.flutterTimes = OverlayScene::startTimes(s.flutters);
    // The punch frame rate decides the flash length when there is one; the export's rate is only
    // the fallback. Flutters have no length of their own here.
    scene.flashLength = FlashTiming::duration(s.punchFrameRate.value_or(s.frameRate), s.punchDurationMS);
    scene.punchSize = s.punchSize;
    scene.punchColor = resolvedSRGBColor(s.punchColor, Qt::white);
    scene.punchOpacity = s.punchOpacity;
    return scene;
}

// What a cue renderer captures: values only, shared read-only between the calls.
struct CueFrame {
    OverlayScene scene;
    ParserRef parser;
    CountInPlan countIn;
    CueCounter::Options counter;
    ShowOverlayStyle counterStyle;
    ShowOverlayStyle cueNameStyle;
    QColor meterColor;
    QColor endColor;
    std::string endLabel;
    std::string cueName;
    // Empty when no show texts are to be drawn. Otherwise its cueStart turns the renderer's cue
    // time into show time.
    std::optional<ShowOverlaySnapshot> show;
};

// Takes show time, unlike the functions around it, which work in cue time.
void appendShowTexts(std::vector<OverlayTextLayer>& layers, const ShowOverlaySnapshot& show, double showTime)
{
    auto shown = show.textLayers(showTime);
    layers.insert(layers.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
}

// The counter needs a parser to read from: without one it is left out even when its style is
// enabled, while the cue name and the show's texts still appear.
std::vector<OverlayTextLayer> textsOf(const CueFrame& frame, double t)
{
    std::vector<OverlayTextLayer> texts;
    if (frame.counterStyle.enabled && frame.parser) {
        const CueCounter::Reading reading = CueCounter::read(*frame.parser, frame.countIn, frame.counter, t);
        texts.push_back(OverlayCounter::layer(reading, frame.counterStyle, frame.meterColor, frame.endColor, frame.endLabel));
    }
    if (frame.cueNameStyle.enabled)
        texts.push_back(OverlayTextRenderer::layer(frame.cueName, frame.cueNameStyle));
    // A cue starting at 30 and drawn at 2.5 asks for the show's texts at 32.5; drawn at -3, before
    // its start, it asks for those at 27.
    if (frame.show)
        appendShowTexts(texts, *frame.show, t + frame.show->cueStart);
    return texts;
}

// Into a buffer that is transparent already: the writers hand over cleared buffers and keep them clear
// by clearing only what they read, where clearing here would write every pixel of every frame.
void drawCue(const CueFrame& frame, double t, QImage& buffer)
{
    const std::vector<OverlayTextLayer> texts = textsOf(frame, t);
    QPainter painter(&buffer);
    OverlayRenderer::draw(painter, buffer.size(), frame.scene, t, texts);
}

// A text that is absent or matches no known ratio gives the scope239 ratio, the same fallback the
// act's bars use.
double letterboxRatio(const std::optional<std::string>& raw)
{
    const auto ratio = raw ? fromString<AppStateTypes::LetterboxAspectRatio>(*raw) : std::nullopt;
    return AppStateTypes::aspectRatio(ratio.value_or(AppStateTypes::LetterboxAspectRatio::scope239));
}

// Only an absent value takes the fallback; a stored text, even an empty one, is passed on as it
// is. The view points into hex, which lasts until the call is over.
QColor colorOf(const std::optional<std::string>& hex, std::string_view fallback)
{
    return ShowOverlayRenderer::color(hex ? std::string_view(*hex) : fallback);
}

} // namespace

// Both results go through toRgb, so a colour given as HSV or CMYK also comes out with RGB
// components.
QColor resolvedSRGBColor(const QColor& color, const QColor& fallback)
{
    return color.isValid() ? color.toRgb() : fallback.toRgb();
}

namespace {

// Does the work that does not depend on time, once per renderer, so that a frame costs only its
// texts and the painting.
std::shared_ptr<const CueFrame> cueFrame(const RendererSettings& s)
{
    auto frame = std::make_shared<CueFrame>();
    frame->scene = sceneOf(s);
    frame->parser = s.parser;
    frame->countIn = s.countIn;
    frame->counter.startingBar = s.startingBar;
    // The count-in and the meter need two switches on: the project's own and the one that includes
    // the layer in this export.
    frame->counter.countInOverlay = s.enableCountInOverlay && s.includeCountIn;
    frame->counter.meterOverlay = s.enableMeterOverlay && s.includeMeter;
    frame->counter.countInLabel = s.countInLabel;
    frame->counterStyle = textStyle(s.includeCounter, s.textFontName, s.counterFontSizePt, s.counterFontBold,
                                    s.counterFontItalic, s.counterFontUnderline, s.barBeatTextColor, s.counterAlignH,
                                    s.counterAlignV, s.counterX, s.counterY, s.counterBackgroundEnabled,
                                    s.counterBackgroundColor, s.counterBackgroundOpacity);
    // The cue name also needs both switches, whereas the counter above depends on includeCounter
    // alone.
    frame->cueNameStyle = textStyle(s.includeCueName && s.enableCueName, s.cueNameFontName, s.cueNameFontSizePt,
                                    s.cueNameFontBold, s.cueNameFontItalic, s.cueNameFontUnderline, s.cueNameTextColor,
                                    s.cueNameAlignH, s.cueNameAlignV, s.cueNameX, s.cueNameY,
                                    s.cueNameBackgroundEnabled, s.cueNameBackgroundColor, s.cueNameBackgroundOpacity);
    frame->meterColor = resolvedSRGBColor(s.meterTextColor, Qt::white);
    // What endColor gives for an empty argument serves twice: when no end colour is set, and when
    // the one that is set is invalid.
    const QColor red = OverlayCounter::endColor({});
    frame->endColor = resolvedSRGBColor(s.endTextColor.value_or(red), red);
    frame->endLabel = s.endLabel;
    frame->cueName = s.cueName;
    frame->show = s.showOverlays;
    return frame;
}

} // namespace

// The lambda owns the frame through a shared pointer, so the settings may go out of scope and
// copies of the renderer use one frame between them.
Render prepareRenderer(const RendererSettings& s)
{
    return [shared = cueFrame(s)](double t, QImage& buffer) { drawCue(*shared, t, buffer); };
}

// Follows the renderer's path as far as the painting, so the texts match what it would draw at t.
// It builds a whole frame on each call, which makes it costly to call for every picture.
std::vector<OverlayTextLayer> cueTexts(const RendererSettings& settings, double t)
{
    return textsOf(*cueFrame(settings), t);
}

// Settles the project's optional values, mostly with a default. With cueLayers false the counter,
// meter, count-in, streamers, hit zone, cue name, punches and flutters are all off, while the
// black bars and the show's texts stay as they were.
RendererSettings cueSettings(const VelmoraProject& project, ParserRef parser, double frameRate, Resolution resolution,
                             double projectFrameRate, std::optional<ShowOverlaySnapshot> overlays, bool cueLayers)
{
    RendererSettings s;
    s.frameRate = frameRate;
    s.resolution = resolution;
    s.streamers = project.activeStreamers;
    s.punches = CueFlashes::punches(project.activePunches.value_or(std::vector<PunchConfig>{}), project.activeStreamers);
    s.flutters = CueFlashes::flutters(project.activeFlutters.value_or(std::vector<FlutterConfig>{}));
    // Integers of a stored cue are outside input: held to the ranges the editor allows.
    s.startingBar = ProjectLimits::startingBar(project.startingBar);
    // The plan reads the parser, so it has to be built before the move below empties the pointer,
    // and it needs the starting bar already limited above. Without a parser the settings keep
    // their default plan.
    if (parser)
        s.countIn = CountInPlan(ProjectLimits::countInBeats(project.countInBeats.value_or(0)), *parser,
                                project.resolvedClickPulse(), project.resolvedClickEvents(), s.startingBar);
    s.parser = std::move(parser);
    s.barBeatTextColor = ShowOverlayRenderer::color(project.textColorHex);
    s.meterTextColor = colorOf(project.meterTextColorHex, "#FFFFFF");
    s.cueNameTextColor = colorOf(project.cueNameTextColorHex, "#FFFFFF");
    s.endTextColor = OverlayCounter::endColor(project.colorPalette);
    s.endLabel = project.endLabel.value_or("END");
    s.countInLabel = project.countInLabel.value_or("Into");
    s.enableMeterOverlay = project.enableMeterOverlay;
    s.enableCountInOverlay = project.enableCountInOverlay.value_or(true);
    s.includeCounter = cueLayers && project.enableCounter;
    s.includeMeter = cueLayers && project.enableMeterOverlay;
    // Uses the value settled a few lines up, where an absent setting counts as on, so that line
    // must come first.
    s.includeCountIn = cueLayers && s.enableCountInOverlay;
    s.includeStreamers = cueLayers && project.enableStreamers;
    s.includeHitZone = cueLayers && project.showHitZone;
    // The project's own switch is not joined in here; it goes into enableCueName, and cueFrame
    // combines the two.
    s.includeCueName = cueLayers;
    s.includePunches = cueLayers && project.enablePunches.value_or(true);
    s.includeFlutters = cueLayers && project.enableFlutters.value_or(true);
    s.enableCueName = project.enableCueName.value_or(true);
    s.includeBlackBars = project.showBlackBars.value_or(true);
    s.cueName = project.cueName.value_or("");
    s.textFontName = project.textFontName.value_or("Arial");
    // A cue name without a font of its own follows the counter's font, so textFontName must be set
    // first. With neither stored, both are Arial.
    s.cueNameFontName = project.cueNameFontName.value_or(s.textFontName);
    s.counterFontSizePt = project.counterFontSizePt.value_or(96);
    s.cueNameFontSizePt = project.cueNameFontSizePt.value_or(72);
    s.counterFontBold = project.counterFontBold.value_or(false);
    s.counterFontItalic = project.counterFontItalic.value_or(false);
    s.counterFontUnderline = project.counterFontUnderline.value_or(false);
    s.cueNameFontBold = project.cueNameFontBold.value_or(false);
    s.cueNameFontItalic = project.cueNameFontItalic.value_or(false);
    s.cueNameFontUnderline = project.cueNameFontUnderline.value_or(false);
    s.counterAlignH = project.counterAlignH.value_or("Right");
    s.counterAlignV = project.counterAlignV.value_or("Top");
    s.cueNameAlignH = project.cueNameAlignH.value_or("Center");
    s.cueNameAlignV = project.cueNameAlignV.value_or("Bottom");
    s.counterX = project.counterX.value_or(0);
    s.counterY = project.counterY.value_or(0);
    s.cueNameX = project.cueNameX.value_or(0);
    s.cueNameY = project.cueNameY.value_or(0);
    s.streamerOpacity = project.streamerOpacity.value_or(1.0);
    s.counterBackgroundEnabled = project.counterBackgroundEnabled.value_or(false);
    s.cueNameBackgroundEnabled = project.cueNameBackgroundEnabled.value_or(false);
    s.counterBackgroundColor = colorOf(project.counterBackgroundColorHex, "#000000");
    s.cueNameBackgroundColor = colorOf(project.cueNameBackgroundColorHex, "#000000");
    s.counterBackgroundOpacity = project.counterBackgroundOpacity.value_or(0.6);
    s.cueNameBackgroundOpacity = project.cueNameBackgroundOpacity.value_or(0.6);
    s.hitZoneWidth = project.hitZoneWidth;
    s.hitZoneColor = colorOf(project.hitZoneColorHex, "#FFFFFF");
    s.punchColor = colorOf(project.punchColorHex, "#FFFFFF");
    s.hitZoneOpacity = project.hitZoneOpacity.value_or(1.0);
    s.punchSize = project.punchSize.value_or(0.35);
    s.punchOpacity = project.punchOpacity.value_or(1.0);
    // Ties flash lengths to the project and not to the export: a 24 fps project exported at 60
    // still has its flashes worked out at 24.
    s.punchFrameRate = projectFrameRate;
    s.punchDurationMS = project.punchDurationMS;
    s.letterboxAspectRatio = letterboxRatio(project.letterboxAspectRatioRaw);
    s.showOverlays = std::move(overlays);
    return s;
}

// The renderer it returns takes time from the cue's start, also inside a show; the start kept in
// overlays is added only for the show's texts.
Render prepareCue(const VelmoraProject& project, ParserRef parser, double frameRate, Resolution resolution,
                  double projectFrameRate, std::optional<ShowOverlaySnapshot> overlays, bool cueLayers)
{
    return prepareRenderer(cueSettings(project, std::move(parser), frameRate, resolution, projectFrameRate,
                                       std::move(overlays), cueLayers));
}

// Lays the cue on a movie that begins one lead-in before the cue's own zero, and returns once the
// file is complete. Errors from the writer, a cancellation included, pass through to the caller.
void exportAlphaVideo(const AlphaVideoRequest& request, const OverlayMovieWriter::Progress& progress,
                      const OverlayMovieWriter::Cancelled& cancelled)
{
    RendererSettings settings = request.overlay;
    // Replaces whatever parser the settings carried. The count-in plan is not rebuilt from it, so
    // the request must already hold the plan that belongs to this file.
    settings.parser = std::make_shared<const MIDIParser>(request.midiFile);
    // A lead-in given in the request wins, even one of 0; only an absent one is replaced by the
    // length of the count-in.
    const double lead = request.leadIn.value_or(settings.countIn.duration());
    // Finiteness is tested on its own because NaN compares false with 0 and would get past the
    // last test.
    if (!std::isfinite(lead) || !std::isfinite(request.totalVideoDuration) || request.totalVideoDuration <= 0)
        throw ExportErrors::make(ExportError::invalidFrameRate);
    // A start timecode between two frames moves the cue by that fraction of a frame.
    const double offset = settings.parser->smpteSubFrameOffset();

    OverlayMovieWriter::Request movie;
    movie.output = request.output;
    movie.frameRate = settings.frameRate;
    movie.width = settings.resolution.width;
    movie.height = settings.resolution.height;
    // The lead-in is added to the requested length: a lead of 2 and a total of 10 make a movie of
    // 12.
    movie.duration = lead + request.totalVideoDuration;
    movie.codec = request.codec;
    const Render cue = prepareRenderer(settings);
    // With a lead of 2 and an offset of 0.01, movie time 0 draws the cue at -1.99 and movie time 2
    // draws it at 0.01. Capturing cue by reference works because writeVideo makes its render calls
    // before it returns.
    OverlayMovieWriter::writeVideo(
        movie, [&cue, offset, lead](double t, QImage& buffer) { cue(t + offset - lead, buffer); }, progress, cancelled);
}

} // namespace VideoExporter
