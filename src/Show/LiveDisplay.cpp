#include "Show/LiveDisplay.h"

#include <QGuiApplication>
#include <QUuid>

#include <map>

namespace {

// A fixed namespace for the name-based identifiers of displays.
const QUuid displayNamespace = QUuid::fromString(QStringLiteral("{6F1D3B52-9C4E-4E7A-8A35-2D6C1B9E0F47}"));

} // namespace

std::vector<LiveDisplay> LiveDisplay::fromScreens(const std::vector<Facts>& screens)
{
    std::vector<LiveDisplay> displays;
    std::map<QString, int> seen;
    for (const Facts& facts : screens) {
        // The panel's own facts name it wherever it is plugged in; the connector name is the fallback.
        const bool described = !facts.manufacturer.isEmpty() || !facts.model.isEmpty() || !facts.serialNumber.isEmpty();
        if (!described && facts.name.isEmpty())
            continue;
        QString identity = described ? facts.manufacturer + u'|' + facts.model + u'|' + facts.serialNumber
                                     : QStringLiteral("name|") + facts.name;
        // Without a serial number two identical panels say the same: their connectors tell them apart.
        if (described && facts.serialNumber.isEmpty())
            identity += u'|' + facts.name;
        // Whatever still repeats is told apart by its place among the repeats.
        if (const int repeats = ++seen[identity]; repeats > 1)
            identity += QStringLiteral("|#") + QString::number(repeats);
        const QUuid id = QUuid::createUuidV5(displayNamespace, identity);
        displays.push_back(LiveDisplay{id.toString(QUuid::WithoutBraces).toUpper().toStdString(),
                                       facts.name.toStdString(), facts.screen});
    }
    return displays;
}

std::vector<LiveDisplay> LiveDisplay::connected()
{
    std::vector<Facts> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(Facts{screen->name(), screen->manufacturer(), screen->model(), screen->serialNumber(), screen});
    return fromScreens(screens);
}
