/*
 * Builds Error values from ExportError cases and recognises them again. make stores the case's
 * number as the code in the export-engine domain, and is compares that same pair. Running out of
 * memory is kept apart, as ENOMEM in the POSIX domain.
 */
#include "Export/ExportError.h"

#include <cerrno>

namespace ExportErrors {

const char* text(ExportError error)
{
    switch (error) {
    case ExportError::assetWriterInitializationFailed:
        return "The video encoder could not be initialized for these export settings.";
    case ExportError::pixelBufferAllocationFailed:
        return "The video exporter could not allocate a frame buffer.";
    case ExportError::pixelBufferAppendFailed:
        return "The video encoder rejected a rendered frame.";
    case ExportError::invalidFrameRate:
        return "The selected frame rate or export duration is invalid.";
    case ExportError::writerFinalizationFailed:
        return "The video encoder could not finish the movie file.";
    case ExportError::cancelled:
        return "The export was cancelled.";
    }
    // Reached only by a value outside the enum.
    return "";
}

Error make(ExportError error)
{
    return Error(Error::Domain::exportEngine, static_cast<int>(error), text(error));
}

Error outOfMemory()
{
    return Error(Error::Domain::posix, ENOMEM,
                 "The computer ran out of memory for the export. Quit some other apps, then try again.");
}

bool isOutOfMemory(const Error& error)
{
    return error.domain() == Error::Domain::posix && error.code() == ENOMEM;
}

bool is(const Error& error, ExportError which)
{
    // The domain must match too, because codes repeat between domains: 1 is also the code of
    // FilmExporter's failures.
    return error.domain() == Error::Domain::exportEngine && error.code() == static_cast<int>(which);
}

} // namespace ExportErrors
