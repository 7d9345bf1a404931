/*
 * Shows the playhead as timecode and as bar and beat, and moves it when a segment is stepped,
 * dragged or typed. The two segmented readouts give their base class the geometry, the texts and
 * the value arithmetic; their edits end in setPlayhead, which does nothing unless editable() holds
 * and then clamps. They keep no copy of the digits: displayText reads the state at every call, so
 * the display around them just asks for a repaint. That display follows the playhead, fills the
 * plain columns for tempo and meter, and swaps the bar and beat for the end label.
 */
#include "Workspace/TransportReadouts.h"

#include "Controls/DS.h"
#include "Controls/DividerLine.h"
#include "Show/ClickOut.h"
#include "State/AppState.h"
#include "Workspace/ReadoutSegments.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <array>

namespace {

// These tables are indexed by segment number, hours first, and their length must agree with
// setSegmentCount(5). The narrower last box is for the subframes.
constexpr std::array<double, 5> smpteBoxWidths = {30, 30, 30, 30, 26};
// Points per step: a drag of 24 points is 3 steps of hours but 8 of subframes.
constexpr std::array<double, 5> smpteDragDistances = {8, 6, 6, 4, 3};
const std::array<const char*, 5> smpteLabels = {"SMPTE hours", "SMPTE minutes", "SMPTE seconds", "SMPTE frames",
                                                "SMPTE subframes"};
const std::array<const char*, 5> smpteSeparators = {"", ":", ":", ":", "."};
constexpr double separatorPadding = 1;
// SMPTELCDView declares constants with the same three names, and inside its methods those are the
// ones used. Change both sets together, or the timecode no longer lines up with the other columns.
constexpr double captionHeight = 14;
constexpr double valueAreaHeight = 28;
constexpr double labelSpacing = 2;

QString twoDigits(int value)
{
    return QString::asprintf("%02d", value);
}

void drawCaption(QPainter& painter, const QRectF& rect, const QString& caption)
{
    painter.setFont(DS::TransportReadout::captionFont());
    painter.setPen(DS::textTertiary);
    painter.drawText(rect, Qt::AlignCenter, caption);
}

} // namespace

// ---- SMPTE ----

SMPTELCDView::SMPTELCDView(AppState& state, QWidget* parent) : SegmentedReadout(state, parent)
{
    setObjectName("readout.smpte");
    setAccessibleName("Timecode");
    setSegmentCount(5);
    // A virtual call in a constructor reaches this class's own override, which needs nothing but
    // the font and the tables above.
    setFixedSize(sizeHint());
}

double SMPTELCDView::separatorWidth(int segment) const
{
    if (segment == 0)
        return 0;
    // Measured with the table's character even when ";" is drawn in its place, so the boxes stay
    // where they are when drop-frame numbering comes or goes.
    return QFontMetricsF(DS::TransportReadout::valueFont()).horizontalAdvance(smpteSeparators[segment]) +
           2 * separatorPadding;
}

// Adds up the separators and boxes to the left, then the segment's own separator. The seconds
// (segment 2) start at 30 + 30 plus the widths of two colons with their padding.
QRectF SMPTELCDView::segmentRect(int segment) const
{
    double x = 0;
    for (int index = 0; index < segment; ++index)
        x += separatorWidth(index) + smpteBoxWidths[index];
    x += separatorWidth(segment);
    return QRectF(x, 0, smpteBoxWidths[segment], valueAreaHeight);
}

QSize SMPTELCDView::sizeHint() const
{
    const QRectF last = segmentRect(4);
    // Rounded up because the font's widths are fractional and cutting them would clip the last
    // box. The height is 28 + 2 + 14 = 44.
    return QSize(static_cast<int>(std::ceil(last.right())),
                 static_cast<int>(valueAreaHeight + labelSpacing + captionHeight));
}

QString SMPTELCDView::segmentLabel(int segment) const
{
    return smpteLabels[std::clamp(segment, 0, 4)];
}

QString SMPTELCDView::displayText(int segment) const
{
    return twoDigits(shownValue().at(segment));
}

QString SMPTELCDView::helpText(int segment) const
{
    // A refused entry changes the help of the segment being edited; the others keep the general
    // hint.
    if (editingSegment() == segment && entryError()) {
        // A number in range that names a label drop-frame counting skips is told as that.
        const auto typed = entryField() ? ReadoutSegments::readTypedNumber(entryField()->text().toStdString()) : std::nullopt;
        // The same range test as in applyTyped: a number that passes it was refused for another
        // reason, which the branch below looks for. In drop-frame numbering 00:01:00;00 is such a
        // case, since every digit is in range but the label does not exist.
        if (typed && *typed >= 0 && *typed <= ReadoutSegments::segmentTop(segment, framesPerSecond()) && dropFrame()) {
            auto value = ReadoutSegments::readTimecode(state().playheadSMPTEFormatted());
            value.at(segment) = static_cast<int>(*typed);
            if (ReadoutSegments::isDroppedLabel(value, framesPerSecond()))
                return QString::fromStdString(ReadoutSegments::droppedLabelHelp(value, framesPerSecond()))
                       + " Escape cancels.";
        }
        return QString("Enter a whole number from 0 to %1. Escape cancels.")
            .arg(ReadoutSegments::segmentTop(segment, framesPerSecond()));
    }
    return "Drag vertically to adjust " + segmentLabel(segment).toLower() +
           ". Double-click or press Return when focused to type.";
}

int SMPTELCDView::framesPerSecond() const
{
    // The rate the digits are shown at, so what is typed reads back as typed.
    return ReadoutSegments::framesPerSecond(AppStateTypes::rawValue(state().projectFrameRate()));
}

void SMPTELCDView::setPlayhead(int hours, int minutes, int seconds, int frames, int subFrame)
{
    if (!editable())
        return;
    const int fps = framesPerSecond();
    // Frames and subframes are forced into range first: at 24 frames per second, frame 30 becomes
    // 23. The other values go on as given, and the resulting time is clamped afterwards.
    const double candidate = state().projectTime(hours, minutes, seconds, std::clamp(frames, 0, fps - 1),
                                                 std::clamp(subFrame, 0, 99));
    setClampedPlayhead(candidate);
}

ReadoutSegments::Timecode SMPTELCDView::shownValue() const
{
    // A show's timecode text has no hundredths: they are the playhead's own, so steps start from them.
    auto value = ReadoutSegments::readTimecode(state().playheadSMPTEFormatted());
    value.subFrames = state().playheadSubFrames();
    return value;
}

bool SMPTELCDView::dropFrame() const
{
    // The ";" in the formatted text is what decides, so the counting used for steps and typing
    // agrees with the digits on show.
    return state().playheadSMPTEFormatted().find(';') != std::string::npos;
}

void SMPTELCDView::applySteps(int segment, long long steps)
{
    // Steps start from the digits shown, not from the raw playhead time, and the result is turned
    // back into a time by setPlayhead.
    const auto value = ReadoutSegments::step(shownValue(), segment, steps, framesPerSecond(), dropFrame());
    setPlayhead(value.hours, value.minutes, value.seconds, value.frames, value.subFrames);
}

bool SMPTELCDView::applyTyped(int segment, long long typed)
{
    // Out of range is refused rather than clamped, so the entry can show its error and the range.
    if (typed < 0 || typed > ReadoutSegments::segmentTop(segment, framesPerSecond()))
        return false;
    auto value = shownValue();
    // The other segments keep their values: typing 10 into the seconds of 01:02:03:04 gives
    // 01:02:10:04.
    value.at(segment) = static_cast<int>(typed);
    // A label drop-frame numbering skips names no frame.
    if (dropFrame() && ReadoutSegments::isDroppedLabel(value, framesPerSecond()))
        return false;
    setPlayhead(value.hours, value.minutes, value.seconds, value.frames, value.subFrames);
    // True says that the number was accepted, not that the playhead stands exactly there: the
    // cue's range may still have clamped it.
    return true;
}

double SMPTELCDView::dragDistancePerStep(int segment) const
{
    return smpteDragDistances[std::clamp(segment, 0, 4)];
}

QString SMPTELCDView::separatorText(int segment) const
{
    // The text shown is the timecode text's own: drop-frame numbering puts ";" before the frames,
    // as the overlay and the show editor write it.
    if (segment == ReadoutSegments::frames && dropFrame())
        return QStringLiteral(";");
    return QString::fromLatin1(smpteSeparators[std::clamp(segment, 0, 4)]);
}

void SMPTELCDView::paintDecorations(QPainter& painter)
{
    painter.setFont(DS::TransportReadout::valueFont());
    painter.setPen(DS::textSecondary);
    // Starts at 1 because nothing is drawn before the hours. Each separator is centred in the gap
    // that segmentRect leaves to the left of its box, so both must use separatorWidth.
    for (int segment = 1; segment < 5; ++segment) {
        const QRectF box = segmentRect(segment);
        painter.drawText(QRectF(box.left() - separatorWidth(segment), 0, separatorWidth(segment), valueAreaHeight),
                         Qt::AlignCenter, separatorText(segment));
    }
    drawCaption(painter, QRectF(0, valueAreaHeight + labelSpacing, width(), captionHeight), "Timecode");
}

// ---- Bar:beat ----

namespace {
constexpr double barColumnWidth = 56;
constexpr double beatColumnWidth = 44;
constexpr double barBeatWidth = 124;
constexpr double columnSpacing = 4;
} // namespace

BarBeatLCDView::BarBeatLCDView(AppState& state, QWidget* parent) : SegmentedReadout(state, parent)
{
    setObjectName("readout.barBeat");
    setAccessibleName("Bar and Beat");
    setSegmentCount(2);
    setFixedSize(sizeHint());
}

QRectF BarBeatLCDView::segmentRect(int segment) const
{
    if (segment == ReadoutSegments::bar)
        return QRectF(0, 0, barColumnWidth, valueAreaHeight);
    // Placed from the right edge: 124 - 44 puts the beat's box at 80.
    return QRectF(barBeatWidth - beatColumnWidth, 0, beatColumnWidth, valueAreaHeight);
}

QSize BarBeatLCDView::sizeHint() const
{
    return QSize(static_cast<int>(barBeatWidth), static_cast<int>(valueAreaHeight + labelSpacing + captionHeight));
}

QString BarBeatLCDView::segmentLabel(int segment) const
{
    return segment == ReadoutSegments::bar ? "Bar" : "Beat";
}

QString BarBeatLCDView::displayText(int segment) const
{
    const auto value = ReadoutSegments::readBarBeat(state().playheadBarBeatFormatted());
    // Padded with spaces to a fixed number of characters, so bar 7 reads "  7". entryText trims
    // this before the text goes into the entry field.
    return segment == ReadoutSegments::bar ? QString::asprintf("%3lld", value.bar)
                                           : QString::asprintf("%2lld", value.beat);
}

QString BarBeatLCDView::helpText(int segment) const
{
    if (editingSegment() == segment && entryError()) {
        // The limit named here must be the one applyTyped tests, the beats of the bar at the
        // playhead.
        if (segment == ReadoutSegments::beat)
            return QString("Enter a beat from 1 to %1. Escape cancels.").arg(state().currentBeatsPerBar());
        return QString("Enter a whole bar from %1 to %2. Escape cancels.").arg(minBar()).arg(lastBar());
    }
    return QString("Drag vertically to adjust %1. Double-click or press Return when focused to type.")
        .arg(segment == ReadoutSegments::bar ? "bar" : "beat");
}

long long BarBeatLCDView::minBar() const
{
    return state().minDisplayBar();
}

long long BarBeatLCDView::lastBar() const
{
    return state().maxDisplayBar();
}

// Asked per bar because a change of meter can give bars different lengths.
long long BarBeatLCDView::beatsInBar(long long bar) const
{
    return ClickOut::beatsInBar(state().midiParser().get(), bar, state().startingBar());
}

void BarBeatLCDView::setPlayhead(long long bar, long long beat)
{
    // Returns before any conversion, so a step or an entry that arrives during playback or an
    // export leaves the playhead alone.
    if (!editable())
        return;
    setClampedPlayhead(state().timeForDisplayBarBeat(bar, beat));
}

void BarBeatLCDView::applySteps(int segment, long long steps)
{
    // Gives the stepping the first and last bar and a way to ask for the length of a bar it passes
    // or lands in. The lambda holds `this`, which is fine because the range does not outlive the
    // call.
    const ReadoutSegments::BarRange range{minBar(), lastBar(), [this](long long bar) { return beatsInBar(bar); }};
    const auto value =
        ReadoutSegments::step(ReadoutSegments::readBarBeat(state().playheadBarBeatFormatted()), segment, steps, range);
    setPlayhead(value.bar, value.beat);
}

bool BarBeatLCDView::applyTyped(int segment, long long typed)
{
    const auto current = ReadoutSegments::readBarBeat(state().playheadBarBeatFormatted());
    if (segment == ReadoutSegments::beat) {
        // Within the beats of the bar at the playhead, whatever bar the beat is meant for.
        if (typed < 1 || typed > state().currentBeatsPerBar())
            return false;
        setPlayhead(current.bar, typed);
        return true;
    }
    if (typed < minBar() || typed > lastBar())
        return false;
    // The beat is kept as far as the new bar has it: from beat 4, typing the number of a bar with
    // 3 beats lands on beat 3.
    setPlayhead(typed, std::min(current.beat, beatsInBar(typed)));
    return true;
}

double BarBeatLCDView::dragDistancePerStep(int segment) const
{
    // A drag of 30 points is 3 bars or 5 beats.
    return segment == ReadoutSegments::bar ? 10 : 6;
}

void BarBeatLCDView::paintDecorations(QPainter& painter)
{
    // The gap between the boxes runs from 56 to 80. With 4 points of spacing at either side, the
    // colon is centred between 60 and 76.
    const double separatorLeft = barColumnWidth + columnSpacing;
    const double separatorRight = barBeatWidth - beatColumnWidth - columnSpacing;
    painter.setFont(DS::TransportReadout::valueFont());
    painter.setPen(DS::textTertiary);
    painter.drawText(QRectF(separatorLeft, 0, separatorRight - separatorLeft, valueAreaHeight), Qt::AlignCenter, ":");
    const double captionTop = valueAreaHeight + labelSpacing;
    drawCaption(painter, QRectF(0, captionTop, barColumnWidth, captionHeight), "Bar");
    drawCaption(painter, QRectF(barBeatWidth - beatColumnWidth, captionTop, beatColumnWidth, captionHeight), "Beat");
}

// ---- Columns and the display ----

LCDColumn::LCDColumn(int width, QString caption, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), color_(DS::textSecondary)
{
    setFixedSize(width, static_cast<int>(valueAreaHeight + labelSpacing + captionHeight));
    setAccessibleName(caption_);
}

void LCDColumn::setValue(const QString& value, const QColor& color)
{
    // The display calls this at every playhead change, mostly with the same text, so equal values
    // return without a repaint.
    if (value == value_ && color == color_)
        return;
    value_ = value;
    color_ = color;
    setAccessibleDescription(value);
    update();
}

void LCDColumn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = DS::TransportReadout::valueFont();
    // Shrinks to fit on one line, down to 0.6 of the size.
    const double fullSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    const double textWidth = QFontMetricsF(font).horizontalAdvance(value_);
    // Text 100 wide in a column of 80 is scaled by 0.8, so a size of 20 becomes 16. Text 200 wide
    // would need 0.4 but stops at 0.6, and is then wider than the column.
    if (textWidth > width() && textWidth > 0) {
        const double scale = std::max(0.6, width() / textWidth);
        font.setPixelSize(std::max(1, static_cast<int>(fullSize * scale)));
    }
    painter.setFont(font);
    painter.setPen(color_);
    painter.drawText(QRectF(0, 0, width(), valueAreaHeight), Qt::AlignCenter | Qt::TextSingleLine, value_);
    drawCaption(painter, QRectF(0, valueAreaHeight + labelSpacing, width(), captionHeight), caption_);
}

QWidget* lcdDivider(QWidget* parent)
{
    auto* divider = new QWidget(parent);
    divider->setFixedSize(1, 28);
    fillBackground(divider, DS::divider);
    return divider;
}

DAWDisplayView::DAWDisplayView(AppState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("readout.daw");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The whole row sits in an inner widget, so refresh can hide the contents while the view
    // itself stays in its parent's layout.
    content_ = new QWidget(this);
    outer->addStretch(1);
    outer->addWidget(content_);
    outer->addStretch(1);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(10);
    smpte_ = new SMPTELCDView(state, content_);
    barBeat_ = new BarBeatLCDView(state, content_);
    // As wide as the bar and beat readout (124), whose place it takes past the end, so the columns
    // after it do not shift. Its caption is empty.
    end_ = new LCDColumn(124, QString(), content_);
    end_->setObjectName("readout.end");
    tempo_ = new LCDColumn(96, "Tempo", content_);
    tempo_->setObjectName("readout.tempo");
    meter_ = new LCDColumn(80, "Meter", content_);
    meter_->setObjectName("readout.meter");
    row->addWidget(smpte_, 0, Qt::AlignVCenter);
    row->addWidget(lcdDivider(content_), 0, Qt::AlignVCenter);
    row->addWidget(barBeat_, 0, Qt::AlignVCenter);
    row->addWidget(end_, 0, Qt::AlignVCenter);
    row->addWidget(lcdDivider(content_), 0, Qt::AlignVCenter);
    row->addWidget(tempo_, 0, Qt::AlignVCenter);
    row->addWidget(lcdDivider(content_), 0, Qt::AlignVCenter);
    row->addWidget(meter_, 0, Qt::AlignVCenter);
    // Tab moves from the timecode's segments into the bar and beat.
    setTabOrder(smpte_, barBeat_);

    // Connected once the widgets exist, because refresh uses them without checking for null. The
    // playhead comes through a publisher rather than a Qt signal, so its subscription is held in a
    // member.
    playheadSubscription_ = state_.playheadPublisher().subscribe([this](const double&) { refresh(); });
    connect(&state_, &AppState::midiFileURLChanged, this, &DAWDisplayView::refresh);
    connect(&state_, &AppState::midiParserChanged, this, &DAWDisplayView::refresh);
    connect(&state_, &AppState::endLabelChanged, this, &DAWDisplayView::refresh);
    connect(&state_, &AppState::colorPaletteChanged, this, &DAWDisplayView::refresh);
    refresh();
}

QColor DAWDisplayView::endColor(const std::vector<PaletteColor>& palette)
{
    for (const PaletteColor& color : palette) {
        // The first red decides: both returns below leave the loop, so a later entry of that name
        // is not tried when this one's hex fails.
        if (QString::fromStdString(color.name).toLower() != "red")
            continue;
        QString hex = QString::fromStdString(color.hex).trimmed().remove('#');
        bool ok = false;
        const qulonglong value = hex.toULongLong(&ok, 16);
        if (!ok || hex.isEmpty())
            return Qt::white;
        // "#FF2600" reads as 0xFF2600 and splits into 255, 38 and 0.
        return QColor((value >> 16) & 255, (value >> 8) & 255, value & 255);
    }
    return QColor::fromRgbF(1.0f, 0.15f, 0.0f);
}

void DAWDisplayView::refresh()
{
    // Without an open file the row is hidden and the rest is skipped; the columns keep their last
    // texts until a file is open again.
    const bool open = state_.midiFileURL().has_value();
    content_->setVisible(open);
    if (!open)
        return;
    const auto& parser = state_.midiParser();
    const double time = state_.playheadPublisher().value();
    // Shown while a file is open but has no parser yet.
    QString tempo = "120";
    QString meter = "4/4";
    if (parser) {
        const auto metrics = parser->currentMetrics(time);
        tempo = QString::asprintf("%.2f", metrics.bpm);
        meter = QString::fromStdString(metrics.signature);
    }
    tempo_->setValue(tempo, DS::textSecondary);
    meter_->setValue(meter, DS::textSecondary);
    // Standing exactly on the end already counts as past it. Without a parser there is no end, so
    // the bar and beat stay.
    const bool pastEnd = parser && state_.playheadPosition() >= parser->trueDurationInSeconds();
    barBeat_->setVisible(!pastEnd);
    end_->setVisible(pastEnd);
    if (pastEnd)
        end_->setValue(QString::fromStdString(state_.endLabel()), endColor(state_.colorPalette()));
    // These two fetch their digits from the state themselves, so they are repainted rather than
    // given a value.
    smpte_->update();
    barBeat_->update();
}
