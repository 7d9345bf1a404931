#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class AppState;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class WorkspacePresentation;

// The trailing panel of the main window. Its document page follows the selection and the mode of
// the workspace (click inspector, punch and flutter inspector, streamer editor, show settings,
// project settings, the prompt to add MIDI cues); its appearance page edits one overlay element.
// With nothing open it shows a placeholder.
class InspectorPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Page { placeholder, appearance, click, visualEvents, showSettings, projectSettings, emptyCue, streamers };

    InspectorPanel(AppState& state, WorkspacePresentation& presentation, QWidget* parent = nullptr);

    // The page the state and the presentation call for now.
    static Page choosePage(const AppState& state, const WorkspacePresentation& presentation);
    Page page() const { return page_; }
    // The widget of the page shown (none for the placeholder).
    QWidget* pageWidget() const { return pageWidget_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The last scroll target taken (the request itself is cleared once used).
    const std::string& lastScrollTarget() const { return lastScrollTarget_; }

    // Pages built by other parts of the window (settings and appearance pages) register here.
    using PageFactory = std::function<QWidget*(AppState&, WorkspacePresentation&)>;
    static void setPageFactory(Page page, PageFactory factory);

    // Brings the page up to date now (it otherwise follows on the next turn of the main loop).
    void updateNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePage(Page page);
    void scrollTo(const std::string& target);
    void scheduleUpdate();

    AppState& state_;
    WorkspacePresentation& presentation_;
    QLabel* placeholder_;
    QWidget* header_;
    QLabel* headerTitle_;
    QScrollArea* scroll_;
    QWidget* pageHost_;
    QVBoxLayout* pageLayout_;
    Page page_ = Page::placeholder;
    QWidget* pageWidget_ = nullptr;
    std::function<void()> followHeader_;
    std::string lastScrollTarget_;
    bool pending_ = false;
    bool built_ = false;
};
