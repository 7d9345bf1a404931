#pragma once

// A film's start time as its timecode track states it; shared by playback and export.
struct MediaTimeReference {
    double seconds = 0;    // first instant, counted from 00:00:00:00 at real frame durations
    double frameRate = 0;  // 1 / frame duration (29.97002997... for 30000/1001)
    bool dropFrame = false;

    bool operator==(const MediaTimeReference&) const = default;
};
