// Any bytes read as a stored cue either decode or fail with a DecodingError; what decodes writes
// back to text that reads back and writes the same bytes again, and its click events stay bounded.
#include "Project/VelmoraProject.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto project = VelmoraProject::fromJSON(StoredFormat::parse(text));
        const std::string written = StoredFormat::dump(project.toJSON());
        const auto again = VelmoraProject::fromJSON(StoredFormat::parse(written));
        if (StoredFormat::dump(again.toJSON()) != written)
            __builtin_trap();
        if (again.resolvedClickEvents().size() > (project.clickEvents ? project.clickEvents->size() : 1))
            __builtin_trap();
        try {
            again.validateFormatVersion();
        } catch (const std::exception&) {
        }
    } catch (const DecodingError&) {
    }
    return 0;
}
