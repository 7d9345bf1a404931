#pragma once

#include "CueModel/StreamerConfig.h"

#include <optional>
#include <string>

namespace velmora::test {

// Visual events at a time with a timing lock (none: the default, picture) and an optional label.
inline StreamerConfig lockedStreamer(double time, std::optional<VisualTimingLock> lock,
                                     std::optional<std::string> label = {})
{
    StreamerConfig s;
    s.id = Uuid::random();
    s.punchTime = time;
    s.duration = 1;
    s.timingLock = lock;
    s.label = std::move(label);
    return s;
}

inline PunchConfig lockedPunch(double time, std::optional<VisualTimingLock> lock, std::optional<std::string> label = {})
{
    PunchConfig p;
    p.id = Uuid::random();
    p.punchTime = time;
    p.timingLock = lock;
    p.label = std::move(label);
    return p;
}

// Three flashes half a second apart.
inline FlutterConfig lockedFlutter(double time, std::optional<VisualTimingLock> lock)
{
    FlutterConfig f;
    f.id = Uuid::random();
    f.flutterTime = time;
    f.numFlashes = 3;
    f.interval = 0.5;
    f.timingLock = lock;
    return f;
}

} // namespace velmora::test
