#pragma once

#include <QString>

// The version this build was made with, as the About sheet and the update settings show it.
namespace BuildVersion {

// The short version; empty when the build names none.
inline QString shortVersion()
{
#ifdef VELMORA_VERSION
    return QStringLiteral(VELMORA_VERSION);
#else
    return {};
#endif
}

// The build number, the same wherever it is shown: the build's own, else 36.
inline QString buildNumber()
{
#ifdef VELMORA_BUILD_NUMBER
    return QStringLiteral(VELMORA_BUILD_NUMBER);
#else
    return QStringLiteral("36");
#endif
}

// "Version <short version> (<build>)"; "2.0" and this build's number stand in for what is empty.
inline QString line(const QString& shortVersion, const QString& build)
{
    return QString("Version %1 (%2)").arg(shortVersion.isEmpty() ? QStringLiteral("2.0") : shortVersion,
                                          build.isEmpty() ? buildNumber() : build);
}

} // namespace BuildVersion
