// Any bytes read as a show file either decode or fail with a DecodingError or the corrupt-file
// Error; what decodes writes back, reads back as the same show and answers every query.
#include "Platform/Error.h"
#include "Show/ShowProject.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ShowProject show;
    try {
        show = ShowProject::fromJSON(StoredFormat::parse(text));
    } catch (const DecodingError&) {
        return 0;
    } catch (const Error&) {
        return 0;
    }
    (void)show.hasValidStructure();
    (void)show.timings();
    for (const ShowCue& cue : show.allCues())
        (void)show.actID(cue.id);
    const std::string written = StoredFormat::dumpSorted(show.toJSON(), 2);
    ShowProject again = ShowProject::fromJSON(StoredFormat::parse(written));
    show.schemaVersion = again.schemaVersion;
    if (!(again == show) || StoredFormat::dumpSorted(again.toJSON(), 2) != written)
        __builtin_trap();
    return 0;
}
