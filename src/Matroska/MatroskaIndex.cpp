/*
 * Builds the failure messages shown to the user and derives a film's duration from its frames.
 */
#include "Matroska/MatroskaIndex.h"

#include <algorithm>

const char* const MatroskaFailure::invalidDataMessage =
    "This MKV is incomplete or has invalid timing or frame data. Relink a complete, readable film.";

MatroskaFailure MatroskaFailure::unsupported(const std::string& phrase)
{
    return MatroskaFailure("This MKV uses " + phrase
                           + ", which is not supported for direct linking. Use a compatible film or convert a "
                             "copy separately. No conversion was made.");
}

MatroskaFailure MatroskaFailure::invalidData()
{
    return MatroskaFailure(invalidDataMessage);
}

double MatroskaIndex::durationOf(const std::vector<MatroskaTrack>& tracks)
{
    double duration = 0;
    for (const MatroskaTrack& track : tracks) {
        double end = 0;
        // All frames are compared because the last one stored need not end last. With frames
        // ending at 10.02 s and then 10.00 s and a padding of 0.01 s, the track ends at 10.01 s.
        for (const MatroskaSample& sample : track.samples)
            end = std::max(end, sample.time + sample.duration);
        duration = std::max(duration, end - track.endPadding);
    }
    return duration;
}
