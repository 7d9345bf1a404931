#pragma once

#include <QString>

// The version this build was made with, as the About sheet and the update settings show it.
namespace BuildVersion {

// The short version and the build number; empty when the build names none.
inline QString shortVersion()
{
#ifdef VELMORA_VERSION
    return QStringLiteral(VELMORA_VERSION);
#else
    return {};
#endif
}

inline QString buildNumber()
{
#ifdef VELMORA_BUILD_NUMBER
    return QStringLiteral(VELMORA_BUILD_NUMBER);
#else
    return {};
#endif
}

// "Version <short version> (<build>)"; "2.0" and `fallbackBuild` stand in for what is empty.
inline QString line(const QString& shortVersion, const QString& build, const QString& fallbackBuild)
{
    return QString("Version %1 (%2)").arg(shortVersion.isEmpty() ? QStringLiteral("2.0") : shortVersion,
                                          build.isEmpty() ? fallbackBuild : build);
}

} // namespace BuildVersion
