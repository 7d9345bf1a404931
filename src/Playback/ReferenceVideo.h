#pragma once

#include "State/Published.h"

#include <QObject>

// The one owner of the reference film and its players (main, conductor, audience), made with the state.
class ReferenceVideo : public QObject {
    Q_OBJECT

public:
    explicit ReferenceVideo(QObject* parent = nullptr);
    ~ReferenceVideo() override;

    Q_SIGNAL void objectWillChange();

    // True while a film is being opened and its properties load.
    VELMORA_PUBLISHED(bool, isLoading, IsLoading, false)
};
