/*
 * Checks the header, footer and message box of secondary windows, then how the keyboard reaches a
 * sheet's buttons and a drawn list. A sheet is built with its buttons, registered through
 * `setSheetButtons` and only then shown, and its table follows the focus from opening to one final
 * key. For lists, a handle puts a focusable key view under the rows, and a key is offered to the
 * list's handler before it may count as a transport key. Focus is read from real windows, so those
 * tests have to show the window before they claim focus.
 */
#include "Controls/DS.h"
#include "Controls/ListKeyboardFocus.h"
#include "Controls/SecondaryWindowChrome.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using velmora::test::ShownWindow;
using ListKeyboardFocus::KeyRoute;

TEST(SecondaryWindowChromeTest, HeaderShowsAScopeLineOnlyWhenThereIsOne)
{
    ShownWindow shown;
    auto* plain = new SecondaryWindowHeader("Settings", QString());
    // Forty repeats are far too long for the header, which forces the scope line to its two-line
    // limit.
    const QString longScope = QString("Cue 1M1 — ").repeated(40);
    auto* scoped = new SecondaryWindowHeader("Export", longScope);
    shown.layout->addWidget(plain);
    shown.layout->addWidget(scoped);
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(plain->scopeLabel(), nullptr);
    EXPECT_EQ(plain->titleLabel()->font().pixelSize(), 20);
    ASSERT_NE(scoped->scopeLabel(), nullptr);
    // The tooltip carries the whole scope, since the label may not have room for it.
    EXPECT_EQ(scoped->scopeLabel()->toolTip(), longScope);
    EXPECT_LE(scoped->scopeLabel()->height(), 2 * scoped->scopeLabel()->fontMetrics().lineSpacing());
    EXPECT_TRUE(scoped->scopeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The rule along the bottom.
    EXPECT_TRUE(velmora::test::sameColour(velmora::test::pixel(*plain, {10, plain->height() - 1}), DS::divider));
}

TEST(SecondaryWindowChromeTest, FooterButtonsTakeTheWorkbenchLook)
{
    ShownWindow shown;
    auto* footer = new SecondaryWindowFooter;
    auto* cancel = footer->addButton("Cancel");
    auto* save = footer->addButton("Save", true);
    shown.layout->addWidget(footer);
    ASSERT_TRUE(shown.show());
    EXPECT_EQ(cancel->height(), 32);
    EXPECT_TRUE(save->isProminent());
    // The gap runs from the right edge of Cancel to the left edge of Save.
    EXPECT_EQ(save->x() - (cancel->x() + cancel->width()), 10);
    // Two points in from the lower left corner the sample misses the buttons and hits the footer's
    // own background.
    EXPECT_TRUE(velmora::test::sameColour(velmora::test::pixel(*footer, {2, footer->height() - 2}), DS::surfaceBase));
}

// Where a sheet's keyboard starts and what Return and a first Space press: the default while it can
// be pressed, else the choice that changes nothing; a default that can be pressed only later takes
// the keyboard then, unless the user moved it meanwhile.
TEST(SecondaryWindowChromeTest, SheetKeysStartOnTheDefaultOrOnTheChoiceThatChangesNothing)
{
    // One row describes a sheet, what happens to it while open, and the key pressed last.
    // `startsOn` and `endsOn` hold a button's text or the field's object name, as `focused`
    // returns them.
    struct Case {
        const char* name;
        bool withConfirm;
        bool enabledAtShow;
        bool userMovesToField; // before the default can be pressed
        bool enabledLater;
        const char* startsOn;
        const char* endsOn;     // once the default could be pressed
        Qt::Key key;
        const char* pressed;    // "" for none
    };
    // Space presses the button that has the keyboard, while Return stands for the default. With
    // Apply disabled and the keyboard on Close, Space therefore gives "Close" and Return gives
    // nothing. Without a default at all, Return on Close does press it, but Return in the field
    // still presses nothing.
    const std::vector<Case> cases{
        {"a default that can be pressed", true, true, false, false, "Apply", "Apply", Qt::Key_Space, "Apply"},
        {"Return with it", true, true, false, false, "Apply", "Apply", Qt::Key_Return, "Apply"},
        {"a default not yet pressable", true, false, false, false, "Close", "Close", Qt::Key_Space, "Close"},
        {"Return while it cannot be pressed", true, false, false, false, "Close", "Close", Qt::Key_Return, ""},
        {"a default that becomes pressable", true, false, false, true, "Close", "Apply", Qt::Key_Space, "Apply"},
        {"Return once it is", true, false, false, true, "Close", "Apply", Qt::Key_Return, "Apply"},
        {"the user moved the keyboard first", true, false, true, true, "Close", "Name", Qt::Key_Space, ""},
        {"no default", false, false, false, false, "Close", "Close", Qt::Key_Return, "Close"},
        {"no default, typing", false, false, true, false, "Close", "Name", Qt::Key_Return, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velmora::test::QuietOffscreen quiet;
        // A new dialog for each row keeps focus and enabled states from carrying over.
        QDialog sheet;
        auto* layout = new QVBoxLayout(&sheet);
        // The field is created before the footer, so it comes first in the tab order and Shift+Tab
        // from Close reaches it.
        auto* field = new QLineEdit(&sheet);
        field->setObjectName("Name");
        layout->addWidget(field);
        auto* footer = new SecondaryWindowFooter;
        WorkbenchButton* close = footer->addButton("Close");
        // Stays null in the rows without a default, and `setSheetButtons` is given that null.
        WorkbenchButton* apply = c.withConfirm ? footer->addButton("Apply", true) : nullptr;
        layout->addWidget(footer);
        std::string pressed;
        QObject::connect(close, &QAbstractButton::clicked, [&] { pressed = "Close"; });
        if (apply) {
            apply->setEnabled(c.enabledAtShow);
            QObject::connect(apply, &QAbstractButton::clicked, [&] { pressed = "Apply"; });
        }
        // Runs once Apply has its opening state and before the sheet shows, so that the starting
        // button can be picked from what is pressable then.
        setSheetButtons(sheet, close, apply);
        sheet.show();
        QApplication::setActiveWindow(&sheet);
        // The wait has a limit, so a window that never becomes active fails the test instead of
        // hanging it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, velmora::test::waitLimitMs));
        // Asks the sheet for its focus widget, not the application, and gives a readable name, so
        // a failed row says where the keyboard was.
        const auto focused = [&] {
            QWidget* focus = sheet.focusWidget();
            auto* button = qobject_cast<QAbstractButton*>(focus);
            return (button ? button->text() : focus ? focus->objectName() : QString("(nothing)")).toStdString();
        };
        EXPECT_EQ(focused(), c.startsOn);
        if (c.userMovesToField)
            QTest::keyClick(sheet.focusWidget(), Qt::Key_Backtab); // back from the footer to the field
        // The rows that set this also have a confirm button, so `apply` is not null here. Enabling
        // it has to move the keyboard from Close, but not from the field the user went to.
        if (c.enabledLater)
            apply->setEnabled(true);
        EXPECT_EQ(focused(), c.endsOn);
        QTest::keyClick(sheet.focusWidget(), c.key);
        EXPECT_EQ(pressed, c.pressed);
    }
}

TEST(SecondaryWindowChromeTest, DiagnosticTextTakesItsHeightOrScrollsWithinTheMaximum)
{
    ShownWindow shown;
    auto* brief = new BoundedDiagnosticText("The film could not be read.", 120);
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QString("frame %1: decode error").arg(i);
    // Sixty lines cannot fit into 120 points, so this box has to stop at the maximum and scroll.
    auto* lengthy = new BoundedDiagnosticText(lines.join('\n'), 120);
    shown.layout->addWidget(brief);
    shown.layout->addWidget(lengthy);
    // The stretch takes the spare height of the window; otherwise the layout could hand it to the
    // boxes and spoil the height checks.
    shown.layout->addStretch(1);
    ASSERT_TRUE(shown.show());
    EXPECT_LT(brief->height(), 60);
    EXPECT_FALSE(brief->verticalScrollBar()->isVisible());
    EXPECT_EQ(lengthy->height(), 120);
    EXPECT_TRUE(lengthy->verticalScrollBar()->isVisible());
    EXPECT_TRUE(lengthy->messageLabel()->text().endsWith("frame 59: decode error")); // never cut
    EXPECT_TRUE(lengthy->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(AppBrandHeaderTest, ShowsTheApplicationIconWithoutAnIconResource)
{
    QPixmap icon(64, 64);
    icon.fill(Qt::red);
    const QIcon previous = QApplication::windowIcon();
    // The window icon belongs to the whole application. It is replaced only while the header is
    // built and put back before the first assertion, so a failure cannot leave the red icon to
    // other tests.
    QApplication::setWindowIcon(QIcon(icon));
    AppBrandHeader header;
    QApplication::setWindowIcon(previous);
    ASSERT_FALSE(header.iconLabel()->pixmap().isNull());
    EXPECT_EQ(header.iconLabel()->pixmap().toImage().pixelColor(48, 48), QColor(Qt::red));
    // The source icon is opaque red right into its corners, so a clear pixel here can come only
    // from the header's clipping.
    EXPECT_EQ(header.iconLabel()->pixmap().toImage().pixelColor(0, 0).alpha(), 0); // the rounded corner
}

// A drawn list with a row button over its key view; its handler takes Up and Down and Delete.
class ListFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = new QWidget;
        list->setMinimumSize(200, 100);
        row = new QPushButton("Row", list);
        row->setGeometry(0, 0, 200, 30);
        // With no focus policy the row button cannot take the keyboard when clicked; its handler
        // claims it for the list instead.
        row->setFocusPolicy(Qt::NoFocus);
        QObject::connect(row, &QPushButton::clicked, [this] { handle.claim(); });
        // Returning true takes the key and returning false hands it back to the routing. Taken
        // keys are recorded in order for the tests to compare.
        handle.install(list, [this](QKeyEvent& event) {
            if (event.key() == Qt::Key_Up || event.key() == Qt::Key_Down || event.key() == Qt::Key_Backspace ||
                (event.key() == Qt::Key_A && event.modifiers() & Qt::ControlModifier)) {
                handled.push_back(event.key());
                return true;
            }
            return false;
        });
        other = new QPushButton("Elsewhere");
        // The window is left hidden here because one test has to claim focus before it shows.
        shown.layout->addWidget(list);
        shown.layout->addWidget(other);
    }

    ShownWindow shown;
    ListFocusHandle handle;
    QWidget* list = nullptr;
    QPushButton* row = nullptr;
    QPushButton* other = nullptr;
    std::vector<int> handled;
};

TEST_F(ListFocusTest, ClaimBeforeTheWindowShowsDoesNothingAndAClickOnARowClaims)
{
    // The early claim is dropped, not kept for later; it takes the click on the row to focus the
    // list.
    handle.claim();
    EXPECT_FALSE(handle.isFocused());
    ASSERT_TRUE(shown.show());
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(handle.isFocused());
    EXPECT_TRUE(handle.view()->hasFocus());
    // Clicks where the key view lies hit the row above it.
    EXPECT_EQ(list->childAt(QPoint(10, 10)), row);
    other->setFocus();
    EXPECT_FALSE(handle.isFocused());
}

TEST_F(ListFocusTest, RoutesAskTheListFirstThenFallBackToTransportKeys)
{
    ASSERT_TRUE(shown.show());
    handle.claim();
    // After the claim this is the list's key view, the object that routing starts from.
    QObject* focused = QApplication::focusWidget();
    struct Case {
        int key;
        KeyRoute route;
    };
    // Down is taken by the handler. Space, Left and K are refused by it and become transport keys,
    // and Return is neither, so it passes through.
    for (const Case& c : {Case{Qt::Key_Down, KeyRoute::handled}, Case{Qt::Key_Space, KeyRoute::transport},
                          Case{Qt::Key_Left, KeyRoute::transport}, Case{Qt::Key_K, KeyRoute::transport},
                          Case{Qt::Key_Return, KeyRoute::passThrough}}) {
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
        EXPECT_EQ(ListKeyboardFocus::route(event, focused), c.route) << c.key;
    }
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // Even a transport key passes through when the focus is nowhere or on a widget outside a list.
    EXPECT_EQ(ListKeyboardFocus::route(space, nullptr), KeyRoute::passThrough);
    EXPECT_EQ(ListKeyboardFocus::route(space, other), KeyRoute::passThrough);

    // Keys typed go to the handler; menu commands arrive as key presses.
    QTest::keyClick(handle.view(), Qt::Key_Up);
    EXPECT_TRUE(ListKeyboardFocus::sendCommand(Qt::Key_A, Qt::ControlModifier, &shown.window));
    EXPECT_TRUE(ListKeyboardFocus::sendCommand(Qt::Key_Backspace, Qt::NoModifier, &shown.window));
    EXPECT_FALSE(ListKeyboardFocus::sendCommand(Qt::Key_Backspace, Qt::NoModifier, nullptr));
    // Down comes from the routing loop, which really calls the handler, and Up from the typed key.
    // The two commands add A and one Backspace; the command without a window adds nothing.
    EXPECT_EQ(handled, (std::vector<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_A, Qt::Key_Backspace}));

    // A disabled list passes every key and cannot take focus.
    list->setEnabled(false);
    // Space was a transport key for this list a moment ago; disabling the list takes that away
    // too.
    EXPECT_EQ(ListKeyboardFocus::route(space, handle.view()), KeyRoute::passThrough);
    EXPECT_FALSE(handle.isFocused());
    handle.claim();
    EXPECT_FALSE(handle.view()->hasFocus());
}

// The show timeline's drawing keeps Left and Right for itself.
class TimelineDrawing final : public QWidget, public ListKeyboardFocus::ListKeyResponder {
public:
    // The drawing answers for itself, with no handle or key view. Tests switch `enabled` to turn
    // its key handling off.
    bool listKeysEnabled() const override { return enabled; }
    bool hasListKeyHandler() const override { return true; }
    bool handleListKey(QKeyEvent& event) override { return event.key() == Qt::Key_Backspace; }
    bool enabled = true;
};

TEST(ListKeyboardFocusTest, TheShowTimelinePassesArrowsButNotKOrSpace)
{
    TimelineDrawing drawing;
    // The drawing is passed in as the focused object, so it needs neither a window nor real focus.
    const auto routeOf = [&drawing](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return ListKeyboardFocus::route(event, &drawing);
    };
    // The handler refuses Left as the list's handler did, yet here the key passes through instead
    // of becoming a transport key.
    EXPECT_EQ(routeOf(Qt::Key_Left), KeyRoute::passThrough);
    EXPECT_EQ(routeOf(Qt::Key_Space), KeyRoute::transport);
    EXPECT_EQ(routeOf(Qt::Key_Backspace), KeyRoute::handled);
    drawing.enabled = false;
    // The handler would still accept Backspace, so being disabled has to be checked before it is
    // asked.
    EXPECT_EQ(routeOf(Qt::Key_Backspace), KeyRoute::passThrough);
}

} // namespace
