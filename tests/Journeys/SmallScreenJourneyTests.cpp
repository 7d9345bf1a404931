// A laptop's 1366x768 screen: the main window opens with its whole frame on the screen, moves and
// maximises by its title bar, comes back where it was left, and Collect Show stays over it and holds it.
// Where windows lie and how they are stacked is read from the X server, as the window manager left them.
#include "Journeys/Journey.h"

#include "Collect/CollectShowModel.h"
#include "Collect/CollectShowWindowController.h"
#include "Platform/UserDefaults.h"
#include "Shell/AppDelegate.h"
#include "Shell/VelmoraApp.h"
#include "Shell/WindowFrameRestorer.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Workspace/ContentView.h"
#include "Workspace/WorkspaceControlBar.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Rectangles in failure messages as X geometries: 1282x768+0+0.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
}
QT_END_NAMESPACE

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// A reply of the X server, freed with it.
template <typename Reply>
using ServerReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The app's own connection to the journey's X server.
xcb_connection_t* server()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name)
{
    ServerReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(server(), xcb_intern_atom(server(), 0, std::strlen(name), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window of a widget's top-level window, as the app made it (inside the window manager's frame).
xcb_window_t windowOf(const QWidget* widget)
{
    return static_cast<xcb_window_t>(widget->window()->winId());
}

struct Tree {
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t parent = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> children; // bottom to top
};

Tree tree(xcb_window_t window)
{
    Tree result;
    ServerReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(server(), xcb_query_tree(server(), window), nullptr),
                                              &std::free);
    if (!reply)
        return result;
    result.root = reply->root;
    result.parent = reply->parent;
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    result.children.assign(children, children + xcb_query_tree_children_length(reply.get()));
    return result;
}

// The top-level window the server stacks for a widget's window: the window manager's frame around it.
xcb_window_t frameWindow(const QWidget* widget)
{
    xcb_window_t window = windowOf(widget);
    for (Tree up = tree(window); up.parent != XCB_WINDOW_NONE && up.parent != up.root; up = tree(window))
        window = up.parent;
    return window;
}

// Where the frame lies on the screen, its borders included, as the server has it.
QRect frameOnServer(const QWidget* widget)
{
    QGuiApplication::sync();
    ServerReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(server(), xcb_get_geometry(server(), frameWindow(widget)), nullptr), &std::free);
    if (!reply)
        return {};
    const int border = reply->border_width;
    return QRect(reply->x, reply->y, reply->width + 2 * border, reply->height + 2 * border);
}

// The window manager has put its frame (title bar and borders) around the widget's window.
bool framed(const QWidget* widget)
{
    return frameWindow(widget) != windowOf(widget)
        && widget->window()->frameGeometry() != widget->window()->geometry();
}

// Whether the server stacks `upper`'s frame above `lower`'s.
bool stackedAbove(const QWidget* upper, const QWidget* lower)
{
    QGuiApplication::sync();
    const xcb_window_t above = frameWindow(upper), below = frameWindow(lower);
    const std::vector<xcb_window_t> order = tree(tree(above).root).children;
    const auto at = [&](xcb_window_t window) { return std::find(order.begin(), order.end(), window) - order.begin(); };
    return at(above) < std::ssize(order) && at(below) < std::ssize(order) && at(above) > at(below);
}

// A property of 32-bit values (atoms, windows, numbers) of a window, empty when it has none.
std::vector<uint32_t> property(xcb_window_t window, xcb_atom_t name)
{
    ServerReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(server(), xcb_get_property(server(), 0, window, name, XCB_ATOM_ANY, 0, 64), nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The window a window names as its owner (WM_TRANSIENT_FOR), which the window manager keeps it over.
xcb_window_t ownerOnServer(const QWidget* widget)
{
    const std::vector<uint32_t> owner = property(windowOf(widget), XCB_ATOM_WM_TRANSIENT_FOR);
    return owner.size() == 1 ? owner.front() : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether the window manager has given the widget's window the keyboard (_NET_ACTIVE_WINDOW), and Qt agrees.
bool activeOnServer(const QWidget* widget)
{
    const std::vector<uint32_t> active = property(tree(windowOf(widget)).root, atom("_NET_ACTIVE_WINDOW"));
    return active.size() == 1 && active.front() == windowOf(widget) && widget->isActiveWindow();
}

// The window manager's word that the window is maximised both ways.
bool maximisedOnServer(const QWidget* widget)
{
    const std::vector<uint32_t> state = property(windowOf(widget), atom("_NET_WM_STATE"));
    const auto has = [&](const char* name) { return std::find(state.begin(), state.end(), atom(name)) != state.end(); };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

QRect available(const QWidget* widget)
{
    return widget->screen()->availableGeometry();
}

// A point of the title bar, in the screen's coordinates, away from its buttons.
QPoint onTitleBar(const QWidget* window)
{
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return QPoint(frame.left() + frame.width() / 3, (frame.top() + client.top()) / 2);
}

TEST_F(Journey, OnALaptopScreenTheMainWindowOpensWhollyOnItMovesAndMaximisesByItsTitleBarAndComesBackThere)
{
    VelmoraApp* app = &launch();
    QMainWindow* main = app->mainWindow();
    ASSERT_TRUE(server()) << "the journey runs on xcb";
    ASSERT_EQ(main->screen()->geometry().size(), QSize(1366, 768));
    ASSERT_TRUE(waitFor([&] { return framed(main); })) << "the window manager never framed the main window";

    // First launch: the whole frame lies on the screen, title bar included, at the window's own size
    // where it fits (1280 wide) and the screen's where it does not.
    EXPECT_TRUE(waitFor([&] { return available(main).contains(frameOnServer(main)); }))
        << "the frame lies at " << testing::PrintToString(frameOnServer(main)) << " on "
        << testing::PrintToString(available(main));
    const QRect opened = frameOnServer(main);
    EXPECT_EQ(main->width(), 1280);
    EXPECT_EQ(opened.height(), available(main).height());
    EXPECT_GT(main->geometry().top(), opened.top()) << "the title bar is not above the client area";

    // A drag on the title bar moves the frame with the pointer.
    const QPoint grab = onTitleBar(main);
    const QPoint along(60, 0); // across: the frame already spans the screen's height
    drag(grab, grab + along);
    EXPECT_TRUE(waitFor([&] { return frameOnServer(main).topLeft() == opened.topLeft() + along; }))
        << "the frame lies at " << testing::PrintToString(frameOnServer(main)) << " after a drag of its title bar from "
        << testing::PrintToString(opened);
    const QRect moved = frameOnServer(main);
    EXPECT_EQ(moved.size(), opened.size());

    // A double-click on the title bar maximises the window over the available screen, and another gives
    // back the frame it had.
    doubleClickOnScreen(onTitleBar(main));
    EXPECT_TRUE(waitFor([&] { return main->isMaximized() && maximisedOnServer(main); }))
        << "a double-click on the title bar did not maximise the window";
    EXPECT_TRUE(waitFor([&] { return frameOnServer(main) == available(main); }))
        << "maximised to " << testing::PrintToString(frameOnServer(main));
    doubleClickOnScreen(onTitleBar(main));
    EXPECT_TRUE(waitFor([&] { return !main->isMaximized() && !maximisedOnServer(main); }));
    EXPECT_TRUE(waitFor([&] { return frameOnServer(main) == moved; }))
        << "restored to " << testing::PrintToString(frameOnServer(main)) << ", not "
        << testing::PrintToString(moved);

    // The next launch puts the frame where it was left, not a title bar's height lower or higher.
    quit();
    app = &launch();
    main = app->mainWindow();
    ASSERT_TRUE(waitFor([&] { return framed(main); }));
    EXPECT_TRUE(waitFor([&] { return frameOnServer(main) == moved; }))
        << "the next launch put the frame at " << testing::PrintToString(frameOnServer(main)) << ", not "
        << testing::PrintToString(moved);
}

TEST_F(Journey, AFrameSavedOnALargerScreenOpensWhollyOnTheLaptopScreen)
{
    // Client areas as a desktop of 2560x1440 (or a second screen beside this one) saved them.
    const struct {
        const char* where;
        QRect saved;
    } cases[] = {
        {"larger than the screen", QRect(200, 150, 1800, 1000)},
        {"above and left of the screen", QRect(-400, -300, 1280, 820)},
        {"below and right of the screen", QRect(1900, 1100, 1200, 700)},
    };
    for (const auto& saved : cases) {
        SCOPED_TRACE(saved.where);
        UserDefaults::standard().setValue(WindowFrameRestorer::frameKey, saved.saved);
        QMainWindow* main = launch().mainWindow();
        ASSERT_TRUE(waitFor([&] { return framed(main); }));
        EXPECT_TRUE(waitFor([&] { return available(main).contains(frameOnServer(main)); }))
            << "the frame lies at " << testing::PrintToString(frameOnServer(main));
        // Moved in no further than it must: it ends at the screen's edge it hung over.
        const QRect frame = frameOnServer(main), area = available(main);
        EXPECT_TRUE(frame.left() == area.left() || frame.right() == area.right())
            << testing::PrintToString(frame);
        EXPECT_TRUE(frame.top() == area.top() || frame.bottom() == area.bottom()) << testing::PrintToString(frame);
        // The title bar takes the pointer: a drag moves the frame.
        const QPoint grab = onTitleBar(main);
        const QPoint along = frame.left() == area.left() ? QPoint(40, 0) : QPoint(-40, 0);
        drag(grab, grab + along);
        EXPECT_TRUE(waitFor([&] { return frameOnServer(main).topLeft() == frame.topLeft() + along; }))
            << "the frame lies at " << testing::PrintToString(frameOnServer(main)) << " after a drag of its title bar";
        quit();
    }
}

// A desktop's panel along the top of the screen (a dock window reserving its strip): an X window of
// its own on the journey's server, gone with this object.
class TopPanel {
public:
    explicit TopPanel(int height) : window_(xcb_generate_id(server()))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(server())).data;
        xcb_create_window(server(), XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                          nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(server(), XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        // left, right, top, bottom, then the start and end of each strip
        const uint32_t strut[12] = {0, 0, static_cast<uint32_t>(height), 0, 0, 0, 0, 0,
                                    0, static_cast<uint32_t>(screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(server(), XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                            32, 12, strut);
        xcb_map_window(server(), window_);
        xcb_flush(server());
    }
    ~TopPanel()
    {
        xcb_destroy_window(server(), window_);
        xcb_flush(server());
    }
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

private:
    xcb_window_t window_;
};

TEST_F(Journey, UnderADesktopPanelAlongTheTopTheTitleBarOpensBelowIt)
{
    ASSERT_TRUE(server()) << "the journey runs on xcb";
    constexpr int panelHeight = 28;
    TopPanel panel(panelHeight);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::primaryScreen()->availableGeometry().top() == panelHeight; }))
        << "the window manager did not keep the panel's strip";
    const struct {
        const char* launch;
        std::optional<QRect> saved;
    } launches[] = {
        {"the first launch", std::nullopt},
        {"a frame saved at the top of a screen without the panel", QRect(0, 0, 1280, 820)},
    };
    for (const auto& l : launches) {
        SCOPED_TRACE(l.launch);
        if (l.saved)
            UserDefaults::standard().setValue(WindowFrameRestorer::frameKey, *l.saved);
        else
            UserDefaults::standard().remove(WindowFrameRestorer::frameKey);
        QMainWindow* main = launch().mainWindow();
        ASSERT_TRUE(waitFor([&] { return framed(main); }));
        EXPECT_TRUE(waitFor([&] { return available(main).contains(frameOnServer(main)); }))
            << "the frame lies at " << testing::PrintToString(frameOnServer(main)) << " under a panel "
            << panelHeight << " high";
        // The title bar takes the pointer below the panel: a drag moves the frame.
        const QRect frame = frameOnServer(main);
        const QPoint grab = onTitleBar(main);
        EXPECT_GE(grab.y(), panelHeight);
        drag(grab, grab + QPoint(40, 0));
        EXPECT_TRUE(waitFor([&] { return frameOnServer(main).topLeft() == frame.topLeft() + QPoint(40, 0); }))
            << "the frame lies at " << testing::PrintToString(frameOnServer(main)) << " after a drag of its title bar";
        quit();
    }
}

TEST_F(Journey, OnALaptopScreenCollectShowStaysOverTheMainWindowAndHoldsIt)
{
    const fs::path cue = files.file("1m1.mid");
    plainCueMidi({.quarterNotes = 8}).write(cue);
    VelmoraApp& app = launch();
    QMainWindow* main = app.mainWindow();
    ASSERT_TRUE(waitFor([&] { return framed(main); }));
    app.state().newShow();
    app.state().addShowCues({cue});
    app.state().setHasUnsavedChanges(false);

    chooseFromMenuBar({"File", QString::fromUtf8("Collect Show\u2026")});
    ASSERT_TRUE(waitFor([] { return CollectShowWindowController::current() != nullptr; }))
        << "File > Collect Show did not open the window";
    CollectShowWindowController* controller = CollectShowWindowController::current();
    QWidget* collect = controller->window();
    ASSERT_TRUE(waitFor([&] { return activeOnServer(collect) && framed(collect); }))
        << "Collect Show did not come up with the keyboard";
    ASSERT_TRUE(waitFor([&] { return !controller->model().checking(); }));

    // It belongs to the main window on the server too: the window manager keeps it over its owner.
    EXPECT_EQ(collect->parentWidget(), main);
    EXPECT_EQ(collect->windowModality(), Qt::WindowModal);
    EXPECT_EQ(ownerOnServer(collect), windowOf(main)) << "Collect Show names no owner window";
    EXPECT_TRUE(available(collect).contains(frameOnServer(collect)))
        << testing::PrintToString(frameOnServer(collect));
    EXPECT_TRUE(frameOnServer(main).contains(frameOnServer(collect).center())) << "Collect Show is not over its window";
    EXPECT_TRUE(stackedAbove(collect, main));

    // A click on the main window, away from the sheet, neither acts there nor brings the main window over it.
    WorkspaceTransportButton* clickButton = app.contentView()->controlBar()->clickButton();
    ASSERT_TRUE(clickButton && clickButton->isVisible());
    const QRect buttonOnScreen(clickButton->mapToGlobal(QPoint(0, 0)), clickButton->size());
    ASSERT_FALSE(buttonOnScreen.intersects(frameOnServer(collect))) << "the sheet covers the Click button";
    const bool muted = app.state().isClickMuted();
    click(clickButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(app.state().isClickMuted(), muted) << "the main window took a click while Collect Show held it";
    QMenu* fileMenu = nullptr;
    for (QAction* title : main->menuBar()->actions())
        if (QString(title->text()).remove('&') == "File")
            fileMenu = title->menu();
    ASSERT_TRUE(fileMenu);
    click(main->menuBar(), main->menuBar()->actionGeometry(fileMenu->menuAction()).center());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(fileMenu->isVisible()) << "the main window's menus opened while Collect Show held it";
    EXPECT_TRUE(waitFor([&] { return stackedAbove(collect, main); })) << "the main window came over Collect Show";
    EXPECT_TRUE(waitFor([&] { return activeOnServer(collect); })) << "Collect Show lost the keyboard";

    // Brought forward as a second launch brings it, the main window still stays under the sheet.
    app.delegate().openWindowAction("main");
    QGuiApplication::sync();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(waitFor([&] { return stackedAbove(collect, main); })) << "raised, the main window came over Collect Show";
    EXPECT_TRUE(waitFor([&] { return activeOnServer(collect); })) << "raised, the main window took the keyboard";

    // Its keys act (Escape closes it), and closed, it lets the main window act again: the same click mutes.
    ASSERT_TRUE(pressUntil({"Escape"}, [] { return CollectShowWindowController::current() == nullptr; }))
        << "Escape did not close Collect Show";
    ASSERT_TRUE(waitFor([&] { return activeOnServer(main); }));
    click(clickButton);
    EXPECT_TRUE(waitFor([&] { return app.state().isClickMuted() != muted; }))
        << "the Click button did not act with Collect Show closed";
    app.state().setHasUnsavedChanges(false);
}

} // namespace
} // namespace velmora::test
