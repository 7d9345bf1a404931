#include "State/AppState.h"

AppState::AppState(bool loadUserEnvironment, QObject* parent)
    : QObject(parent), loadUserEnvironment_(loadUserEnvironment)
{
}

AppState::~AppState() = default;
