/*
 * Creates and destroys the state, connecting its own changes and those of the reference film to
 * followFilmSoon().
 */
#include "State/AppState.h"

#include "Playback/ReferenceVideo.h"

#include <QTimer>

AppState::AppState(bool loadUserEnvironment, QObject* parent)
    : QObject(parent), referenceVideo_(std::make_unique<ReferenceVideo>())
{
    usesUserEnvironment = loadUserEnvironment;
    // The factory palette, set without a write: nothing reaches the user's defaults here.
    colorPalette_ = defaultApplePalette();
    watchWritesForTiming();
    connect(this, &AppState::objectWillChange, this, &AppState::followFilmSoon);
    connect(referenceVideo_.get(), &ReferenceVideo::objectWillChange, this, &AppState::followFilmSoon);
    connect(referenceVideo_.get(), &ReferenceVideo::playersChanged, this, &AppState::followFilmSoon);
    if (loadUserEnvironment)
        wireUserEnvironment();
}

// Defined here because the header only forward-declares ReferenceVideo, and unique_ptr needs the
// complete type to delete it.
AppState::~AppState() = default;
