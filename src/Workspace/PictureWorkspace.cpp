/*
 * Centres a 16:9 picture in the workspace, stacking the overlay text editor above the conductor
 * canvas and a film prompt above both. Presentation and show changes flow through followState into
 * the editor and the prompt, while a selection made in the editor flows back to the presentation.
 * Geometry is worked out separately on resize, from the widget's size alone.
 */
#include "Workspace/PictureWorkspace.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "Overlay/PreviewOverlayEditor.h"
#include "Playback/ConductorCanvas.h"
#include "State/AppState.h"
#include "Workspace/WorkspacePresentation.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr double pictureAspect = 16.0 / 9.0;
constexpr double largestMargin = 16;

double usable(double value)
{
    // NaN, infinite and negative sizes all become 0, which keeps the arithmetic in pictureRect
    // finite.
    return std::isfinite(value) && value > 0 ? value : 0;
}
} // namespace

PictureWorkspace::PictureWorkspace(AppState& state, WorkspacePresentation& presentation, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation)
{
    setObjectName("workspace.picture");
    picture_ = new QWidget(this);
    picture_->setObjectName("workspace.preview");
    picture_->setAccessibleName("Overlay Preview");
    auto* layers = new QStackedLayout(picture_);
    // The default mode shows only the current widget; StackAll keeps the canvas visible under the
    // editor.
    layers->setStackingMode(QStackedLayout::StackAll);
    layers->setContentsMargins(0, 0, 0, 0);
    // Back to front: the conductor picture of the main player, the editor that places the overlay texts.
    canvas_ = new ConductorCanvas(state, state.referenceVideo(), false, picture_);
    canvas_->setObjectName("workspace.canvas");
    editor_ = new PreviewOverlayEditor(state, picture_);
    editor_->setObjectName("workspace.overlayEditor");
    layers->addWidget(editor_);
    layers->addWidget(canvas_);
    // The stacking is set outright, so it does not depend on the order in which the layout
    // received the two widgets.
    canvas_->lower();
    editor_->raise();

    // Created after picture_ as its sibling, so it is stacked above the picture.
    placeholder_ = new QWidget(this);
    placeholder_->setObjectName("workspace.filmPlaceholder");
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(14);
    auto* title = new QLabel("No Reference Film", placeholder_);
    title->setFont(DS::systemFont(14, QFont::Medium));
    title->setAlignment(Qt::AlignCenter);
    ControlLabels::setTextColour(title, DS::textSecondary);
    auto* link = new WorkbenchButton(QString::fromUtf8("Link Film\u2026"), false, false, placeholder_);
    link->setObjectName("workspace.linkFilm");
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(link, 0, Qt::AlignHCenter);
    connect(link, &QAbstractButton::clicked, this, [this] { state_.chooseReferenceVideo(VideoStorage::linked); });

    editor_->setSelectAction([this] { presentation_.showAppearance(false); });
    connect(editor_, &PreviewOverlayEditor::selectedChanged, this,
            [this](AppearanceElement element) { presentation_.setAppearanceElement(element); });
    connect(&presentation_, &WorkspacePresentation::changed, this, &PictureWorkspace::followState);
    connect(&state_, &AppState::showChanged, this, &PictureWorkspace::followState);
    // Takes over the present state, since the connections above report only later changes.
    followState();
}

// True only for a show whose active act has neither cues nor a video; one cue is enough to hide
// the prompt. A cue opened without a show does not get it.
bool PictureWorkspace::showsPlaceholder() const
{
    if (!state_.show())
        return false;
    const ShowAct* act = state_.show()->activeAct();
    return act && act->cues.empty() && !act->video;
}

void PictureWorkspace::followState()
{
    // The texts are placed while the inspector shows its appearance pages.
    editor_->setEditing(presentation_.inspectorVisible() && presentation_.inspectorTab() == 1);
    // The comparison breaks the circle in which the editor's selection updates the presentation,
    // whose change signal leads back here.
    if (editor_->selected() != presentation_.appearanceElement())
        editor_->setSelected(presentation_.appearanceElement());
    placeholder_->setVisible(showsPlaceholder());
}

// Fits by width first and by height only if that is too tall. At 1000 by 600 the margin is 16,
// leaving 968 by 568; a width of 968 gives a height of 544.5, which fits, so the picture starts at
// (16, 27.75). At 1000 by 400 only 368 of height is left, so the width shrinks to about 654.
QRectF PictureWorkspace::pictureRect(QSizeF size)
{
    const double width = usable(size.width());
    const double height = usable(size.height());
    // Below 32 on the shorter side the margin drops to half that side, so the available size
    // reaches 0 without going negative.
    const double margin = std::min(std::min(width, height) / 2, largestMargin);
    const double availableWidth = std::max(width - 2 * margin, 0.0);
    const double availableHeight = std::max(height - 2 * margin, 0.0);
    double pictureWidth = availableWidth;
    double pictureHeight = pictureWidth / pictureAspect;
    if (pictureHeight > availableHeight) {
        pictureHeight = availableHeight;
        pictureWidth = pictureHeight * pictureAspect;
    }
    return QRectF((width - pictureWidth) / 2, (height - pictureHeight) / 2, pictureWidth, pictureHeight);
}

FilmView* PictureWorkspace::filmView() const
{
    return canvas_->filmView();
}

VisualizerPreviewView* PictureWorkspace::preview() const
{
    return canvas_->overlay();
}

void PictureWorkspace::resizeEvent(QResizeEvent* event)
{
    // toAlignedRect rounds outward to whole pixels, so 27.75 to 572.25 becomes 27 to 573; the
    // intersection keeps the result inside the widget.
    const QRect picture = pictureRect(size()).toAlignedRect() & rect();
    picture_->setGeometry(picture);
    const QSize hint = placeholder_->sizeHint();
    // Placed on every resize even while hidden, so it is already centred on the picture when
    // followState shows it.
    placeholder_->setGeometry(QRect(QPoint(picture.center().x() - hint.width() / 2, picture.center().y() - hint.height() / 2), hint));
    QWidget::resizeEvent(event);
}

void PictureWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), DS::surfaceBase);
}
