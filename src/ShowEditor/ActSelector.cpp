/*
 * Fills a menu with the acts of the open show and hands the picked act to the app state. Each
 * change notice of the state schedules a refresh, which sets options, visibility and enabled state
 * anew; the constructor runs the first one directly.
 */
#include "ShowEditor/ActSelector.h"

#include "Controls/InspectorMenu.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"

#include <QHBoxLayout>

ActSelector::ActSelector(AppState& state, bool compact, QWidget* parent)
    : QWidget(parent), state_(state), menu_(new InspectorMenu(QStringLiteral("Act"), this))
{
    setObjectName("show.act");
    menu_->setObjectName("show.act");
    menu_->setFixedHeight(compact ? 20 : 26);
    if (compact) {
        QFont font = menu_->font();
        font.setPixelSize(11);
        menu_->setFont(font);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(menu_);
    connect(&state_, &AppState::objectWillChange, this, [this] { refresher_.schedule(); });
    refresh();
}

void ActSelector::refresh()
{
    const auto& show = state_.show();
    setVisible(show.has_value());
    if (!show)
        return;
    std::vector<std::pair<QString, Uuid>> options;
    for (const ShowAct& act : show->acts)
        options.emplace_back(QString::fromStdString(act.name), act.id);
    AppState* state = &state_;
    // The binding looks up the active act whenever it is asked, so it holds the state and not an
    // act, which could be gone by then.
    Binding<Uuid> selection{[state] {
                                const ShowAct* act = state->show() ? state->show()->activeAct() : nullptr;
                                return act ? act->id : Uuid();
                            },
                            [state](Uuid id) { state->selectAct(id, false); }};
    menu_->configure(selection, std::move(options));
    setEnabled(!ShowWorkingCue::busy(state_));
}
