#pragma once

#include "Controls/DS.h"

#include <QColor>

// The timeline's four theme colours, each one of the design tokens.
namespace TimelineTheme {

inline const QColor& trackBG() { return DS::surfaceBase; }
inline const QColor& rulerBorder() { return DS::border; }
inline const QColor& transportBG() { return DS::transportBG; }
inline const QColor& streamerSelectedBorder() { return DS::accentIndicator; }

} // namespace TimelineTheme
