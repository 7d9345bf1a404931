#include "State/DocumentEditing.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserInteraction.h"

namespace DocumentEditing {

bool requestCommit()
{
    auto request = std::make_shared<Request>();
    NotificationCenter::defaultCenter().post(notification, request);
    if (request->accepted)
        return true;
    UserInteraction::current().beep();
    return false;
}

} // namespace DocumentEditing
