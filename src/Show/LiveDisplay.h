#pragma once

#include <QPointer>
#include <QScreen>
#include <QString>

#include <string>
#include <vector>

// A connected screen with an identifier that stays the same for the same physical display across
// launches and rearrangements (made from what the screen tells of itself).
struct LiveDisplay {
    std::string id; // a 36-character upper-case UUID text
    std::string name;
    QPointer<QScreen> screen;

    // What a screen says of itself; a screen that says nothing cannot be told apart and is left out.
    struct Facts {
        QString name;
        QString manufacturer;
        QString model;
        QString serialNumber;
        QScreen* screen = nullptr;
    };

    // The connected screens in the system's order.
    static std::vector<LiveDisplay> connected();
    // The displays of the given screens, in their order.
    static std::vector<LiveDisplay> fromScreens(const std::vector<Facts>& screens);
};
