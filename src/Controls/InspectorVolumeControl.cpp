/*
 * Holds one level and shows it twice, as a slider position and as a percent, with one callback to
 * preview a level and one to commit it. Slider moves run through sliderMoved(), which updates the
 * percent field; percent entries run through the field's binding, which moves the slider by way of
 * showLevel(). A drag sends previews and commits on release, while a percent entry does both at
 * once. The slider's signals are blocked while the code positions it, so a percent entry does not
 * come back as a slider move.
 */
#include "Controls/InspectorVolumeControl.h"

#include "Controls/ControlLabels.h"
#include "Controls/DS.h"
#include "Controls/InspectorControlAlignment.h"
#include "Controls/InspectorNumberField.h"
#include "State/DocumentEditing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The level slider speaks its level as a whole percent.
class VolumeSlider final : public QSlider {
public:
    explicit VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
};

class VolumeSliderAccessible final : public QAccessibleWidget {
public:
    explicit VolumeSliderAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            auto* slider = static_cast<QSlider*>(widget());
            return InspectorVolumeControl::accessibleLevel(double(slider->value()) / InspectorVolumeControl::sliderScale);
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* volumeSliderFactory(const QString&, QObject* object)
{
    // VolumeSlider has no Q_OBJECT, so its meta-object reports QSlider and only the dynamic_cast
    // can tell it apart. Returning null leaves other objects to the remaining factories.
    if (object && object->isWidgetType() && object->objectName().startsWith(QStringLiteral("volume.")) &&
        dynamic_cast<VolumeSlider*>(object))
        return new VolumeSliderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

QString InspectorVolumeControl::accessibleLevel(double level)
{
    return QString::asprintf("%lld", static_cast<long long>(std::llround(level * 100))) + QStringLiteral(" percent");
}

InspectorVolumeControl::InspectorVolumeControl(const QString& label, double value, std::function<void(double)> preview,
                                               std::function<void(double)> commit, QWidget* parent)
    : QWidget(parent),
      preview_(std::move(preview)),
      commit_(std::move(commit)),
      localValue_(value),
      slider_(new VolumeSlider(this)),
      message_(ControlLabels::makeValidationMessage(this))
{
    // A static local runs its initialiser once, so the factory is installed a single time however
    // many controls are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&volumeSliderFactory);
        return true;
    }();
    (void)factoryInstalled;

    setFixedWidth(194);
    setAccessibleName(label);
    InspectorControlAlignment::setGuide(this, 16);

    slider_->setRange(0, sliderScale);
    slider_->setObjectName("volume." + label);
    slider_->setAccessibleName(label);
    QPalette tint = slider_->palette();
    tint.setColor(QPalette::Highlight, DS::accent);
    slider_->setPalette(tint);

    InspectorNumberField::Options percentOptions;
    percentOptions.lower = 0;
    percentOptions.upper = 100;
    percentOptions.step = 1;
    percentOptions.precision = 1;
    percentOptions.suffix = QStringLiteral("%");
    percentOptions.reserveSuffixSpace = true;
    percentOptions.fieldWidth = 56;
    percent_ = new InspectorNumberField(
        label,
        Binding<double>{[this] { return localValue_ * 100; },
                        [this](double percent) {
                            // An entry of 75.6 becomes the level 0.756, and showLevel() then puts
                            // the slider at position 7560.
                            localValue_ = percent / 100;
                            showLevel();
                            if (preview_)
                                preview_(localValue_);
                            if (commit_)
                                commit_(localValue_);
                        }},
        percentOptions, this);
    percent_->onValidationChange = [this](std::optional<QString> message) {
        // The slider is disabled while the percent entry has an error. Only the appearance or
        // removal of an error switches it; a change of wording just updates the message.
        const bool changed = validationError_.has_value() != message.has_value();
        validationError_ = std::move(message);
        ControlLabels::showValidationMessage(message_, validationError_);
        if (changed)
            slider_->setEnabled(!validationError_);
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(slider_, 1);
    row->addWidget(percent_);
    column->addLayout(row);
    column->addWidget(message_, 0, Qt::AlignRight);

    // percent_ must exist by now, since both showLevel() and sliderMoved() use it.
    showLevel();
    connect(slider_, &QSlider::valueChanged, this, &InspectorVolumeControl::sliderMoved);
    connect(slider_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // The flag drops before the callback runs, so a setValue() made from within commit_ is not
        // ignored as part of the drag.
        dragging_ = false;
        if (commit_)
            commit_(localValue_);
    });
}

void InspectorVolumeControl::sliderMoved(int position)
{
    if (!DocumentEditing::requestCommit()) {
        showLevel(); // refused (the request beeped): the slider goes back to the level
        return;
    }
    localValue_ = double(position) / sliderScale;
    percent_->boundValueChanged();
    if (preview_)
        preview_(localValue_);
    // Keys and clicks on the track move the level without a drag: they commit at once.
    if (!dragging_ && !slider_->isSliderDown() && commit_)
        commit_(localValue_);
}

void InspectorVolumeControl::showLevel()
{
    // Without the blocker, setValue() would enter sliderMoved(), which asks for a commit,
    // previews, and replaces the level with its rounded position: 0.12344 sits at 1234 and would
    // come back as 0.1234.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(static_cast<int>(std::lround(localValue_ * sliderScale)));
    percent_->boundValueChanged();
}

void InspectorVolumeControl::setValue(double value)
{
    // A level that arrives during a drag is dropped, not kept for later; the release commits the
    // dragged level.
    if (dragging_)
        return;
    localValue_ = value;
    showLevel();
}
