/*
 * Builds titled sections whose body can be folded away, and two groups that wrap one. The open
 * state lives in a Binding, not in the section: perform() flips it after pending edits are
 * committed, and refresh() then reads it back to set the body, the chevron and the accessible
 * value. A section without a binding has a plain title and is always open. InspectorGroup keeps
 * the state in a member, RememberedInspectorGroup in the user defaults.
 */
#include "Controls/InspectorSection.h"

#include "Controls/ChevronSymbol.h"
#include "Controls/ControlLabels.h"
#include "Controls/CompactWorkspaceInspector.h"
#include "Controls/DS.h"
#include "Controls/WorkbenchButtons.h"
#include "Platform/UserDefaults.h"
#include "State/DocumentEditing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The disclosure chevron: pointing down when open, right when closed, 10 points, in the tertiary text colour.
class SectionChevron final : public QWidget {
public:
    explicit SectionChevron(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(10, 10);
        // Lets a click on the chevron through to the header button beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpen(bool open)
    {
        open_ = open;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ChevronSymbol::paint(painter, QRectF(rect()), open_ ? ChevronSymbol::Direction::down : ChevronSymbol::Direction::right,
                             DS::textTertiary);
    }

private:
    bool open_ = true;
};

// The header speaks the section's title and open state, and its default action toggles as accessibility.
class SectionHeaderAccessible final : public QAccessibleWidget {
public:
    SectionHeaderAccessible(QWidget* header, InspectorSection* section)
        : QAccessibleWidget(header, QAccessible::Button), section_(section)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return section_->title();
        if (kind == QAccessible::Value)
            return section_->accessibleValue();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {QAccessibleActionInterface::pressAction()}; }
    // Passes true so that the press counts as no pointer click and leaves the focus where it is.
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::pressAction())
            section_->toggle(true);
    }

private:
    InspectorSection* section_;
};

// Qt asks installed factories for an object's accessible interface; null means this one does not
// handle it, so other header buttons keep their usual interface.
QAccessibleInterface* sectionHeaderFactory(const QString&, QObject* object)
{
    auto* header = qobject_cast<InspectorHeaderButton*>(object);
    if (!header)
        return nullptr;
    // The grandparent is tried first, then the parent. Headers made by InspectorSection are its
    // direct children and are found by the second lookup.
    auto* section = qobject_cast<InspectorSection*>(header->parentWidget() ? header->parentWidget()->parentWidget() : nullptr);
    if (!section)
        section = qobject_cast<InspectorSection*>(header->parentWidget());
    return section ? new SectionHeaderAccessible(header, section) : nullptr;
}

QFont semibold13()
{
    return DS::systemFont(13, QFont::DemiBold);
}

} // namespace

InspectorSection::InspectorSection(const QString& title, std::optional<Binding<bool>> isExpanded, QWidget* parent)
    : QWidget(parent),
      title_(title),
      isExpanded_(std::move(isExpanded)),
      column_(new QVBoxLayout(this)),
      body_(new QWidget(this)),
      content_(new QVBoxLayout(body_))
{
    // A static initialiser runs once per process, so the factory is installed a single time
    // however many sections are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&sectionHeaderFactory);
        return true;
    }();
    (void)factoryInstalled;

    setFont(DS::systemFont(13));
    content_->setContentsMargins(0, 0, 0, 0);

    // Having a binding is what makes a section collapsible; without one there is neither a header
    // button nor a chevron.
    if (isExpanded_) {
        header_ = new InspectorHeaderButton(this);
        header_->setObjectName("section." + title);
        header_->setAccessibleName(title);
        header_->setMinimumHeight(28);
        header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        header_->setFocusPolicy(Qt::StrongFocus);
        auto* row = header_->contentLayout();
        row->setSpacing(8);
        auto* label = new QLabel(title, header_);
        label->setFont(semibold13());
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        chevron_ = new SectionChevron(header_);
        row->addWidget(chevron_);
        // The filter sees mouse and key events before the button turns them into clicked, so
        // pointerClick_ is already set when the handler runs.
        header_->installEventFilter(this);
        // The exchange also resets the flag, so a later click raised from code is not taken for a
        // pointer click.
        connect(header_, &QAbstractButton::clicked, this, [this] {
            // A key press on the focused header is no pointer event: it leaves the focus alone.
            perform(std::exchange(pointerClick_, false));
        });
        column_->addWidget(header_);
    } else {
        plainTitle_ = new QLabel(title, this);
        plainTitle_->setFont(semibold13());
        ControlLabels::setTextColour(plainTitle_, DS::textPrimary);
        plainTitle_->setMinimumHeight(28);
        plainTitle_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column_->addWidget(plainTitle_);
    }
    column_->addWidget(body_);
    applyCompact();
    // Applies the binding's initial state, so a section that starts closed hides its body at once.
    refresh();
}

QWidget* InspectorSection::headerRow() const
{
    return header_ ? static_cast<QWidget*>(header_) : plainTitle_;
}

bool InspectorSection::isOpen() const
{
    return isExpanded_ ? isExpanded_->get() : true;
}

QString InspectorSection::accessibleValue() const
{
    if (!isExpanded_)
        return {};
    return isOpen() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
}

// Only reads the binding, so it can be repeated without changing the state.
void InspectorSection::refresh()
{
    const bool open = isOpen();
    body_->setVisible(open);
    if (chevron_)
        static_cast<SectionChevron*>(chevron_)->setOpen(open);
    if (header_) {
        // Tells assistive technology that the header now reads "Expanded" or "Collapsed".
        QAccessibleValueChangeEvent change(header_, accessibleValue());
        QAccessible::updateAccessibility(&change);
    }
}

void InspectorSection::toggle(bool accessibility)
{
    perform(!accessibility);
}

// The order matters: commit, then release the focus, then flip. A refused commit leaves the
// section as it was.
void InspectorSection::perform(bool pointer)
{
    if (!isExpanded_ || !isEnabled())
        return;
    // Must come before the body is hidden: an InspectorNumberField reloads its bound value when
    // shown again, so an uncommitted entry in it would be lost.
    if (!DocumentEditing::requestCommit())
        return; // refused: the request has beeped
    if (pointer && window()) {
        // The click ends text editing in the window, as any click outside a field does.
        const QPointF at(header_->rect().center());
        // Stands in for the real release, which is not passed along by clicked; the header's
        // centre is given in local, window and global coordinates.
        QMouseEvent release(QEvent::MouseButtonRelease, at, header_->mapTo(window(), at.toPoint()),
                            header_->mapToGlobal(at.toPoint()), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        DocumentEditing::releasePointerFocus(window(), header_, &release);
    }
    // refresh() follows the write because it shows what the binding then returns.
    isExpanded_->set(!isExpanded_->get());
    refresh();
}

bool InspectorSection::eventFilter(QObject* watched, QEvent* event)
{
    // A press that is dragged off the header leaves the flag set without a click. A key press
    // clears it, so toggling with Space afterwards does not count as a pointer click.
    if (watched == header_ && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress))
        pointerClick_ = true;
    else if (watched == header_ && event->type() == QEvent::KeyPress)
        pointerClick_ = false;
    // The events are only observed; the base returns false, so the button still handles them.
    return QWidget::eventFilter(watched, event);
}

bool InspectorSection::event(QEvent* event)
{
    if (event->type() == CompactWorkspaceInspector::changeEventType())
        applyCompact();
    return QWidget::event(event);
}

// Compact gives 4 between title and body, 8 above and 9 below; otherwise it is 8, 10 and 11.
void InspectorSection::applyCompact()
{
    const bool compact = CompactWorkspaceInspector::of(this);
    column_->setSpacing(compact ? 4 : 8);
    // The bottom margin leaves room for the one-point rule.
    column_->setContentsMargins(0, compact ? 8 : 10, 0, (compact ? 8 : 10) + 1);
}

// The rule fills the last pixel row, inside the extra point of bottom margin set by
// applyCompact().
void InspectorSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), DS::divider);
}

// ---- Groups ----

InspectorGroup::InspectorGroup(const QString& title, bool collapsible, bool initiallyExpanded, QWidget* parent)
    : QWidget(parent)
{
    std::optional<Binding<bool>> binding;
    // expanded_ is empty until the first toggle, so initiallyExpanded applies until then, and the
    // choice is gone with the group. When not collapsible the binding stays empty and the section
    // shows a plain title.
    if (collapsible)
        binding = Binding<bool>{[this, initiallyExpanded] { return expanded_.value_or(initiallyExpanded); },
                                [this](bool open) { expanded_ = open; }};
    section_ = new InspectorSection(title, std::move(binding), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
}

QVBoxLayout* InspectorGroup::contentLayout() const
{
    return section_->contentLayout();
}

RememberedInspectorGroup::RememberedInspectorGroup(const QString& title, const QString& key, bool defaultValue,
                                                   QWidget* parent)
    : QWidget(parent)
{
    // The stored value is looked up on each read, and defaultValue applies while the key has none.
    // Nothing is stored before the first toggle. The closures hold copies of key and defaultValue,
    // so they do not depend on the group itself.
    Binding<bool> binding{[key, defaultValue] { return UserDefaults::standard().boolValue(key).value_or(defaultValue); },
                          [key](bool open) { UserDefaults::standard().setValue(key, open); }};
    section_ = new InspectorSection(title, std::move(binding), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(section_);
}

QVBoxLayout* RememberedInspectorGroup::contentLayout() const
{
    return section_->contentLayout();
}
