#include "Matroska/MatroskaIndex.h"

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
