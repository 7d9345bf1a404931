// A film linked to a cue and exported twice through the export sheet: burnt in, and as a
// transparent overlay movie. The texts of a frame of each are where the preview shows them.
#include "Journeys/Journey.h"

#include "Controls/InspectorSegmentedControl.h"
#include "Controls/WorkbenchButtons.h"
#include "ExportWorkflow/ExportPanel.h"
#include "ExportWorkflow/ExportSheet.h"
#include "ExportWorkflow/ExportSheetFlow.h"
#include "Overlay/OverlayTextRenderer.h"
#include "Overlay/VisualizerPreviewView.h"
#include "Playback/ReferenceVideo.h"
#include "Shell/VelmoraApp.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Support/FilmFixture.h"
#include "Support/MidiBuilder.h"
#include "Support/ToolRun.h"
#include "Workspace/ContentView.h"
#include "Workspace/PictureWorkspace.h"
#include "Workspace/WelcomeWorkspace.h"

#include <QComboBox>
#include <QRadioButton>
#include <QRegularExpression>

#include <cmath>

namespace fs = std::filesystem;

namespace velmora::test {
namespace {

// Where a picture holds a text's colours: a grid of 12 x 12 canvas pixels over the text's box,
// each cell true when some of its pixels are one of the colours. Coarse, so an encoder's blur and
// the preview's smaller scale agree; fine enough that a missing or misplaced text does not.
struct TextCells {
    static constexpr double cellSize = 12;
    int columns = 0;
    std::vector<bool> inked;

    int count() const { return static_cast<int>(std::count(inked.begin(), inked.end(), true)); }
    // The grid drawn in characters, for a failure message.
    std::string picture() const
    {
        std::string text;
        for (std::size_t cell = 0; cell < inked.size(); ++cell)
            text += std::string(inked[cell] ? "#" : ".") + ((cell + 1) % std::size_t(columns) ? "" : "\n");
        return text;
    }
};

bool isTextColour(QRgb pixel, const std::vector<QColor>& colours)
{
    if (qAlpha(pixel) < 200)
        return false;
    for (const QColor& colour : colours)
        if (std::abs(qRed(pixel) - colour.red()) < 60 && std::abs(qGreen(pixel) - colour.green()) < 60 &&
            std::abs(qBlue(pixel) - colour.blue()) < 60)
            return true;
    return false;
}

// `canvas` is where the 1920 x 1080 reference canvas lies in `picture`.
TextCells textCells(const QImage& picture, const QRectF& canvas, const OverlayTextLayer& layer)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const double scale = canvas.width() / 1920.0;
    const QRectF box = OverlayTextRenderer::frame(layer);
    std::vector<QColor> colours;
    for (const OverlayTextRun& run : layer.runs)
        colours.push_back(run.color);
    TextCells cells;
    cells.columns = static_cast<int>(std::ceil(box.width() / TextCells::cellSize));
    const int rows = static_cast<int>(std::ceil(box.height() / TextCells::cellSize));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < cells.columns; ++column) {
            const QRectF onCanvas(box.x() + column * TextCells::cellSize, box.y() + row * TextCells::cellSize,
                                  TextCells::cellSize, TextCells::cellSize);
            const QRect cell = QRectF(canvas.x() + onCanvas.x() * scale, canvas.y() + onCanvas.y() * scale,
                                      onCanvas.width() * scale, onCanvas.height() * scale)
                                   .toRect()
                                   .intersected(image.rect());
            int inked = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    inked += isTextColour(image.pixel(x, y), colours);
            cells.inked.push_back(inked > 0);
        }
    }
    return cells;
}

// The exported frame has ink where the preview has it and nowhere else: four of five of the
// preview's inked cells are inked in the export, and nine of ten of the export's lie at most one
// cell from the preview's ink (the larger picture draws the same strokes a little wider).
void expectSameText(const TextCells& preview, const TextCells& exported, const std::string& what)
{
    ASSERT_EQ(preview.inked.size(), exported.inked.size());
    ASSERT_GE(preview.count(), 4) << "the preview shows no " << what;
    ASSERT_LT(preview.count(), int(preview.inked.size())) << "the preview's " << what << " box is all ink";
    const int columns = preview.columns;
    const int rows = static_cast<int>(preview.inked.size()) / columns;
    auto nearPreviewInk = [&](int cell) {
        for (int row = cell / columns - 1; row <= cell / columns + 1; ++row)
            for (int column = cell % columns - 1; column <= cell % columns + 1; ++column)
                if (row >= 0 && row < rows && column >= 0 && column < columns && preview.inked[row * columns + column])
                    return true;
        return false;
    };
    int found = 0;
    int placed = 0;
    for (int cell = 0; cell < int(preview.inked.size()); ++cell) {
        found += preview.inked[cell] && exported.inked[cell];
        placed += exported.inked[cell] && nearPreviewInk(cell);
    }
    EXPECT_TRUE(found * 5 >= preview.count() * 4 && placed * 10 >= exported.count() * 9)
        << what << ", exported:\n" << exported.picture() << "in the preview:\n" << preview.picture();
}

// The frame of an exported movie showing a moment given as its timecode, read back with FFmpeg.
QImage exportedFrame(const fs::path& movie, const std::string& timecode, double fps, const fs::path& png)
{
    const auto start = runTool("ffprobe -v error -show_entries stream_tags=timecode -of default=nw=1:nk=1 " +
                               shellQuoted(movie));
    EXPECT_TRUE(start && !start->empty()) << "no start timecode in " << movie;
    if (!start || start->empty())
        return {};
    const auto first = ShowTimecode::seconds(start->substr(0, start->find('\n')), fps);
    const auto shown = ShowTimecode::seconds(timecode, fps);
    EXPECT_TRUE(first && shown);
    if (!first || !shown)
        return {};
    const long frame = std::lround((*shown - *first) * fps);
    EXPECT_GE(frame, 0);
    runTool("ffmpeg -v error -y -i " + shellQuoted(movie) + " -vf 'select=eq(n\\," + std::to_string(frame) +
            ")' -vsync 0 -frames:v 1 -pix_fmt rgba " + shellQuoted(png));
    return QImage(QString::fromStdString(png.string()));
}

class ExportJourney : public Journey {
protected:
    // The sheet's named control once it is shown (the sheet rebuilds its controls as choices change).
    template <typename Control>
    Control* shownInSheet(const QString& name)
    {
        Control* control = nullptr;
        settle();
        waitFor([&] {
            ExportSheet* sheet = app().contentView()->exportFlow().sheet();
            control = sheet ? sheet->findChild<Control*>(name) : nullptr;
            return control && control->isVisible();
        });
        EXPECT_TRUE(control) << "the export sheet shows no " << name.toStdString();
        return control;
    }

    // Ctrl+E; on the sheet the whole show, the output and HD; then the export button, with the
    // save panel answered.
    void exportThroughTheSheet(const QString& output, const fs::path& destination)
    {
        AppState& state = app().state();
        ASSERT_TRUE(pressUntil({"ctrl+e"}, [&] { return state.exportSheetPresented(); }))
            << "Ctrl+E did not open the export sheet (saving the show: " << state.isSavingShow()
            << ", exporting: " << state.isExporting() << ")";
        if (state.exportScope() != ExportScope::show) {
            auto* scope = shownInSheet<DSSegmentedPicker>("export.scope");
            ASSERT_TRUE(scope);
            click(scope->segment(1));
            ASSERT_TRUE(waitFor([&] { return state.exportScope() == ExportScope::show; })) << "the show was not chosen";
        }
        QRadioButton* choice = shownInSheet<QRadioButton>("export.output." + output);
        ASSERT_TRUE(choice);
        // On its label: the row is wider than what takes the click.
        click(choice, QPoint(choice->sizeHint().width() / 2, choice->height() / 2));
        ASSERT_TRUE(waitFor([&] { return toString(state.exportOutput()) == output.toStdString(); }));
        const QString hd = "1080p (HD)";
        if (state.deliverySettings().resolution != hd.toStdString()) {
            auto* resolution = shownInSheet<QComboBox>("export.resolution");
            ASSERT_TRUE(resolution);
            chooseInComboBox(resolution, hd);
            ASSERT_TRUE(waitFor([&] { return state.deliverySettings().resolution == hd.toStdString(); }));
        }
        chooseInNextFileDialog(destination);
        auto* start = shownInSheet<WorkbenchButton>("export.export");
        ASSERT_TRUE(start);
        click(start);
        ASSERT_TRUE(waitFor([&] { return state.isExporting(); })) << "the export did not begin";
        ASSERT_TRUE(waitFor([&] { return !state.isExporting(); })) << "the export did not end";
        ASSERT_FALSE(state.exportError()) << *state.exportError();
        ASSERT_TRUE(fs::is_regular_file(destination));
    }
};

TEST_F(ExportJourney, AFilmWithOverlaysAndAnOverlayMovieCarryTheTextsThePreviewShows)
{
    const fs::path midi = files.file("Main Title.mid");
    plainCueMidi({.quarterNotes = 4, .smpte = {0x01, 0, 0, 0, 0}}).write(midi);
    FilmFixtureSpec spec;
    spec.name = "export-journey";
    spec.frames = 50;
    const fs::path film = filmFixture(spec);
    const fs::path deliveries = files.file("Deliveries");
    fs::create_directories(deliveries);

    // A new cue from the MIDI file; its film linked through File > Reference Film.
    VelmoraApp& velmora = launch();
    AppState& state = velmora.state();
    chooseInNextFileDialog(midi);
    click(velmora.contentView()->welcome()->newCueButton());
    ASSERT_TRUE(waitFor([&] { return state.midiParser() != nullptr; })) << "the MIDI file did not open";
    chooseInNextFileDialog(film);
    chooseFromMenuBar({"File", "Reference Film", QString::fromUtf8("Link Film\u2026")});
    ASSERT_TRUE(waitFor([&] {
        return state.show() && state.show()->activeAct()->video && !state.referenceVideo().isLoading();
    })) << "the film was not linked";

    // What the preview shows now, and where on the canvas.
    VisualizerPreviewView* preview = velmora.contentView()->picture()->preview();
    ASSERT_TRUE(settle());
    const QImage shown = onScreen(preview);
    const QRectF canvas = preview->canvasRect();
    std::optional<OverlayTextLayer> counter;
    std::optional<OverlayTextLayer> timecode;
    for (const OverlayTextLayer& layer : preview->texts()) {
        if (layer.text().contains('|'))
            counter = layer;
        else if (QRegularExpression("^\\d\\d:\\d\\d:\\d\\d[:;]\\d\\d$").match(layer.text()).hasMatch())
            timecode = layer;
    }
    ASSERT_TRUE(counter && timecode) << "the preview shows no counter or no timecode";
    const TextCells previewCounter = textCells(shown, canvas, *counter);
    const TextCells previewTimecode = textCells(shown, canvas, *timecode);
    const double fps = state.show()->activeAct()->frameRate;

    // The burnt-in film and the overlay movie, each through the export sheet.
    const fs::path burntIn = deliveries / "Main Title Film.mov";
    ASSERT_NO_FATAL_FAILURE(exportThroughTheSheet("Film With Overlays", burntIn));
    const fs::path overlay = deliveries / "Main Title Overlay.mov";
    ASSERT_NO_FATAL_FAILURE(exportThroughTheSheet("Overlay Video", overlay));

    const QRectF wholeFrame(0, 0, 1920, 1080);
    for (const fs::path& movie : {burntIn, overlay}) {
        SCOPED_TRACE(movie.filename().string());
        const QImage frame = exportedFrame(movie, timecode->text().toStdString(), fps, files.file("frame.png"));
        ASSERT_EQ(frame.size(), QSize(1920, 1080));
        expectSameText(previewCounter, textCells(frame, wholeFrame, *counter), "counter");
        expectSameText(previewTimecode, textCells(frame, wholeFrame, *timecode), "timecode");
    }
}

} // namespace
} // namespace velmora::test
