/*
 * Fills a cue's context menu and wires each entry to the application state. The targets are worked
 * out once, when the menu is filled, and the same set decides the wording, which entries are
 * enabled and what the bulk commands act on. Commands that open a cue ask for a commit first,
 * while include, exclude and remove go straight to the state.
 */
#include "ShowEditor/CueRowCommands.h"

#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QMenu>
#include <QPointer>

void CueRowCommands::populate(QMenu& menu, AppState& state, const Uuid& cueID, std::function<void()> didOpen)
{
    const std::set<Uuid> targets = state.cueActionIDs(cueID);
    const bool several = targets.size() >= 2;
    // A mixed selection sets both flags, so Include and Exclude are both offered. Without an
    // active act both stay false and both entries are disabled.
    bool anyExcluded = false, anyIncluded = false;
    if (const ShowAct* act = state.show() ? state.show()->activeAct() : nullptr)
        for (const ShowCue& cue : act->cues)
            if (targets.count(cue.id))
                (cue.enabled ? anyIncluded : anyExcluded) = true;

    // The handlers run after this call has returned, so they hold the state weakly and do nothing
    // once it is gone.
    const QPointer<AppState> app(&state);
    // The opening commands first ask the editors to commit; a refusal has already beeped.
    const auto opening = [app, didOpen](std::function<void(AppState&)> action) {
        return [app, didOpen, action] {
            if (!app || !DocumentEditing::requestCommit())
                return;
            action(*app);
            if (didOpen)
                didOpen();
        };
    };
    // These commands work on one cue, so they are left out when two or more are targeted.
    if (!several) {
        QObject::connect(menu.addAction(QStringLiteral("Edit Cue")), &QAction::triggered, &menu,
                         opening([cueID](AppState& s) { s.selectShowCue(cueID); }));
        QObject::connect(menu.addAction(QStringLiteral("Preview in Show")), &QAction::triggered, &menu,
                         opening([cueID](AppState& s) { s.previewShowCue(cueID); }));
        QObject::connect(menu.addAction(QStringLiteral("Start Timecode\u2026")), &QAction::triggered, &menu,
                         opening([cueID](AppState& s) { s.reviewCueStart(cueID); }));
        menu.addSeparator();
    }
    QAction* include = menu.addAction(several ? QStringLiteral("Include Selected Cues") : QStringLiteral("Include in Show"));
    include->setEnabled(anyExcluded);
    // The handler keeps its own copy of the set, so a later change of selection does not alter
    // what it acts on.
    QObject::connect(include, &QAction::triggered, &menu, [app, targets] {
        if (app)
            app->setShowCuesIncluded(targets, true);
    });
    QAction* exclude = menu.addAction(several ? QStringLiteral("Exclude Selected Cues") : QStringLiteral("Exclude From Show"));
    exclude->setEnabled(anyIncluded);
    QObject::connect(exclude, &QAction::triggered, &menu, [app, targets] {
        if (app)
            app->setShowCuesIncluded(targets, false);
    });
    menu.addSeparator();
    QAction* remove =
        menu.addAction(several ? QStringLiteral("Remove Selected Cues\u2026") : QStringLiteral("Remove From Show\u2026"));
    remove->setObjectName("cue.remove"); // the destructive command
    QObject::connect(remove, &QAction::triggered, &menu, [app, targets] {
        if (app)
            app->removeShowCues(targets, true);
    });
}
