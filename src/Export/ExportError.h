#pragma once

#include "Platform/Error.h"

// How a movie writer fails; each case is an Error of the export-engine domain with its own text.
enum class ExportError {
    assetWriterInitializationFailed = 1,
    pixelBufferAllocationFailed = 2,
    pixelBufferAppendFailed = 3,
    invalidFrameRate = 4,
    writerFinalizationFailed = 5,
    cancelled = Error::exportCancelledCode,
};

namespace ExportErrors {

const char* text(ExportError error);
Error make(ExportError error);
// Whether `error` is this case of the export-engine domain.
bool is(const Error& error, ExportError which);
// The computer had no memory left for the export (an encoder that could not open): the POSIX
// ENOMEM error, which the export workflow tells of the file being made.
Error outOfMemory();
bool isOutOfMemory(const Error& error);

} // namespace ExportErrors
