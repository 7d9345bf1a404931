/*
 * Drives the collection of a show from a window: check, choose a destination, copy. scan plans in
 * the background and stores the plan, chooseDestination requires a usable plan and asks for a
 * path, and start captures the show again, plans again and copies. Workers use value copies and
 * pass results back through the main queue, where the model is changed. Guarded pointers let the
 * model or the application state go away while a worker runs, and documentGeneration ties the
 * model to the document it was opened for.
 */
#include "Collect/CollectShowModel.h"

#include "Collect/ShowCollector.h"
#include "ExportWorkflow/CueBatchExporter.h"
#include "Platform/Error.h"
#include "Platform/MainQueue.h"
#include "Platform/UserInteraction.h"
#include "State/AppState.h"

#include <QThreadPool>

#include <algorithm>

namespace {

const char* const changedMessage = "The show changed. Close Collect Show and open it again.";

// The outcome of a worker's step, carried back to the main thread.
struct Failure {
    std::string message;
    bool cancelled = false;
};

// Must be given a caught exception. Error is tried first because it carries the cancellation flag,
// which decides whether a message is shown.
Failure failureOf(std::exception_ptr thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const Error& error) {
        return {error.message(), error.isCancellation()};
    } catch (const std::exception& error) {
        return {error.what(), false};
    } catch (...) {
        return {"The show could not be collected. Try again.", false};
    }
}

// Runs `work` on a worker thread of the shared pool.
void runInBackground(std::function<void()> work)
{
    // std::function requires copyable work, so captured values must be copyable too. Both callers
    // catch what planning and collecting throw, since an exception must not leave a pool thread.
    QThreadPool::globalInstance()->start(std::move(work));
}

} // namespace

// Remembers the document generation at opening; refused() compares it later to notice that another
// document state has taken over.
CollectShowModel::CollectShowModel(AppState& state, ShowCollectionInput input, QObject* parent)
    : QObject(parent), input_(std::move(input)), generation(state.documentGeneration), state_(&state)
{
}

CollectShowModel::~CollectShowModel() = default;

bool CollectShowModel::hasFilms() const
{
    const auto& acts = input_.show.acts;
    return std::any_of(acts.begin(), acts.end(), [](const ShowAct& act) { return act.video.has_value(); });
}

bool CollectShowModel::hasStems() const
{
    return input_.show.liveSettings && !input_.show.liveSettings->allStems().empty();
}

bool CollectShowModel::hasArtwork() const
{
    if (!input_.show.liveSettings)
        return false;
    const auto& items = input_.show.liveSettings->items;
    return std::any_of(items.begin(), items.end(), [](const LiveRunItem& item) { return item.artwork.has_value(); });
}

// Tells whether some artwork has imported data; start then switches the artwork option on,
// whatever was chosen.
bool CollectShowModel::requiresArtwork() const
{
    if (!input_.show.liveSettings)
        return false;
    const auto& items = input_.show.liveSettings->items;
    return std::any_of(items.begin(), items.end(),
                       [](const LiveRunItem& item) { return item.artwork && item.artwork->importedData; });
}

void CollectShowModel::scan()
{
    if (copying_)
        return;
    // Marks this check as the current one. A slower earlier check finds another revision and drops
    // its result, leaving the checking flag to the newer one.
    const Uuid revision = Uuid::random();
    scanRevision = revision;
    setChecking(true);
    setError(std::nullopt);
    // Without a plan chooseDestination refuses, so an outdated plan cannot be used while the check
    // runs.
    setPlan(std::nullopt);

    QPointer<CollectShowModel> self(this);
    runInBackground([self, input = input_, options = options_, revision] {
        // Worker thread: plans from value copies only.
        OptionalPlan plan;
        std::optional<Failure> failure;
        try {
            plan = ShowCollector::plan(input, options);
        } catch (...) {
            failure = failureOf(std::current_exception());
        }
        MainQueue::deliver(self, [plan = std::move(plan), failure, revision](CollectShowModel& model) mutable {
            if (model.scanRevision != revision)
                return; // a newer check is running
            model.setChecking(false);
            if (failure)
                model.setError(failure->message);
            else
                model.setPlan(std::move(plan));
        });
    });
}

// Also sets the error text, so callers just return. Every cause gives the same message: a running
// copy or check, a vanished state, a busy application or a changed document.
bool CollectShowModel::refused()
{
    AppState* state = state_.data();
    if (copying_ || checking_ || !state || !state->canCollectShow() || state->documentGeneration != generation) {
        setError(std::string(changedMessage));
        return true;
    }
    return false;
}

std::string CollectShowModel::proposedName() const
{
    return CueBatchExporter::safeName(input_.show.name, "Show") + " Collected.velmoraproj";
}

void CollectShowModel::chooseDestination(QWidget*)
{
    if (destinationPanelOpen)
        return;
    if (!plan_ || !plan_->canCollect()) {
        setError(std::string(changedMessage));
        return;
    }
    if (refused())
        return;
    UserInteraction::SavePanel panel;
    panel.title = "Collect Show";
    panel.prompt = "Collect";
    panel.suggestedName = proposedName();
    panel.fileExtensions = {"velmoraproj"};
    panel.packageExtensions = {"velmoraproj"};
    // Set before the panel runs, so a second request arriving while it is open returns at once.
    destinationPanelOpen = true;
    QPointer<CollectShowModel> self(this);
    const std::optional<std::filesystem::path> chosen = UserInteraction::current().runSavePanel(panel);
    // The model may have been destroyed while the panel was open, so no member may be touched
    // before this test.
    if (!self)
        return;
    destinationPanelOpen = false;
    if (chosen)
        start(*chosen);
}

void CollectShowModel::start(const std::filesystem::path& destination)
{
    // Checked again because the show may have changed while the panel was open.
    if (refused())
        return;
    AppState& state = *state_;
    ShowCollectionInput fresh;
    try {
        // Has to run before setIsSavingShow(true): collectionInput refuses while the saving flag
        // is set.
        fresh = state.collectionInput();
    } catch (const std::exception& failure) {
        setError(std::string(failure.what()));
        return;
    }
    setInput(std::move(fresh));
    if (requiresArtwork() && !options_.artwork)
        modifyOptions([](ShowCollectionOptions& options) { options.artwork = true; });

    // Copied after the artwork option may have been forced on, so the worker plans with that
    // choice.
    const ShowCollectionOptions options = options_;
    // Shared with the worker, so the cancellation object outlives the model if the window closes
    // during the copy.
    auto running = std::make_shared<ShowCollectionCancellation>();
    cancellation = running;
    // From here on every way out of the worker has to call finish, or the application would stay
    // marked as saving.
    state.setIsSavingShow(true);
    setCopying(true);
    setCancelling(false);
    setError(std::nullopt);
    setFraction(0);
    setFileName("Checking Files\u2026");

    QPointer<CollectShowModel> self(this);
    QPointer<AppState> owner(&state);
    // Ends the collection on the main thread: the state first, so the application is free again
    // even when the window went away meanwhile.
    auto finish = [self, owner](std::optional<Failure> failure, std::filesystem::path destination) {
        MainQueue::async([self, owner, failure, destination] {
            if (AppState* state = owner.data())
                state->setIsSavingShow(false);
            CollectShowModel* model = self.data();
            if (!model)
                return;
            model->setCopying(false);
            model->setCancelling(false);
            model->cancellation.reset();
            if (failure) {
                // A cancelled collection ends without an error message.
                if (!failure->cancelled)
                    model->setError(failure->message);
            } else {
                model->setCollectedURL(destination);
                model->setFraction(1);
            }
            // Called last, when the flags, the cancellation and the outcome are already settled
            // for whoever listens.
            if (model->whenStopped)
                model->whenStopped();
        });
    };
    auto published = [self](ShowCollectionPlan plan) {
        MainQueue::deliver(self, [plan = std::move(plan)](CollectShowModel& model) mutable { model.setPlan(std::move(plan)); });
    };
    runInBackground([self, input = input_, options, destination, running, finish, published,
                     capacity = availableCapacity] {
        // Worker thread: plans again from the fresh capture, then copies.
        ShowCollectionPlan plan;
        try {
            plan = ShowCollector::plan(input, options);
        } catch (...) {
            // A failed plan ends here, before anything is copied.
            finish(failureOf(std::current_exception()), destination);
            return;
        }
        // Passes a copy to the model, so it shows the plan being carried out while the worker
        // keeps its own.
        published(plan);
        auto progress = [self](const std::string& name, double fraction) {
            // Collecting thread: one small main-queue step per report.
            MainQueue::deliver(self, [name, fraction](CollectShowModel& model) {
                model.setFileName(name);
                model.setFraction(fraction);
            });
        };
        std::optional<Failure> failure;
        try {
            ShowCollector::collect(plan, destination, *running, capacity, progress);
        } catch (...) {
            failure = failureOf(std::current_exception());
        }
        finish(failure, destination);
    });
}

// Only asks for the stop and returns at once. The copying flag stays set until the worker has
// ended and finish has run on the main thread.
void CollectShowModel::requestCancel()
{
    setCancelling(true);
    if (cancellation)
        cancellation->request();
}
