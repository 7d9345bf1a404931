#pragma once

#include "State/Published.h"

#ifndef Q_MOC_RUN
#include "Collect/ShowCollection.h"
#include "Platform/Uuid.h"
#endif

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AppState;
class QWidget;

// What the Collect Show window shows and does: the include options, a plan made in the background
// whenever they change, the destination question and the collection itself with its progress,
// cancellation and outcome. Main thread only; planning and copying run on worker threads that
// receive value copies and report back through the main queue.
class CollectShowModel final : public QObject {
    Q_OBJECT

public:
    using OptionalPlan = std::optional<ShowCollectionPlan>;
    using OptionalText = std::optional<std::string>;
    using OptionalPath = std::optional<std::filesystem::path>;

    CollectShowModel(AppState& state, ShowCollectionInput input, QObject* parent = nullptr);
    ~CollectShowModel() override;

    Q_SIGNAL void objectWillChange();

    VELMORA_PUBLISHED(ShowCollectionInput, input, Input)
    VELMORA_PUBLISHED(ShowCollectionOptions, options, Options)
    VELMORA_PUBLISHED(OptionalPlan, plan, Plan)
    VELMORA_PUBLISHED(bool, checking, Checking, false)
    VELMORA_PUBLISHED(bool, copying, Copying, false)
    VELMORA_PUBLISHED(bool, cancelling, Cancelling, false)
    VELMORA_PUBLISHED(double, fraction, Fraction, 0.0)
    VELMORA_PUBLISHED(std::string, fileName, FileName)
    VELMORA_PUBLISHED(OptionalText, error, Error)
    VELMORA_PUBLISHED(OptionalPath, collectedURL, CollectedURL)

public:
    // The document that was open when the window opened.
    const Uuid generation;
    // Identity of the newest check; older outcomes are dropped.
    Uuid scanRevision = Uuid::random();
    // Exists only while a collection runs.
    std::shared_ptr<ShowCollectionCancellation> cancellation;
    // True while the destination panel is open.
    bool destinationPanelOpen = false;
    // Called once each time a collection ends, whatever the outcome (set by the window).
    std::function<void()> whenStopped;

    bool hasFilms() const;
    bool hasStems() const;
    bool hasArtwork() const;
    // Artwork imported into the show and never saved exists only in memory: it is always collected.
    bool requiresArtwork() const;

    // Plans again in the background with the current input and options; nothing while copying.
    void scan();
    // Asks where to put the package and, when the user confirms, starts the collection.
    void chooseDestination(QWidget* window);
    // Captures the show afresh and collects it to `destination` in the background.
    void start(const std::filesystem::path& destination);
    // The user's cancel: the collection stops at its next check.
    void requestCancel();

    // "<safe show name> Collected.velmoraproj".
    std::string proposedName() const;

    // The free-space function the next collection measures its destination with (tests); empty: the volume's.
    std::function<std::int64_t(const std::filesystem::path&)> availableCapacity;

private:
    bool refused();

    QPointer<AppState> state_;
};
