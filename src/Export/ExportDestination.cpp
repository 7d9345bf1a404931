/*
 * Has an export written under a hidden name in the destination's own folder, then renames it into
 * place once the writing has returned. writeReplacing picks the name, notes it in the journal,
 * runs the callback and commits. A throw from the callback or the commit removes the hidden file
 * before it goes on to the caller.
 */
#include "Export/ExportDestination.h"

#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/TemporaryJournal.h"
#include "Platform/Uuid.h"

#include <system_error>

namespace ExportDestination {

std::filesystem::path temporaryURL(const std::filesystem::path& destination)
{
    // Staying in the same folder keeps the later rename on one volume.
    return destination.parent_path() / (".Velmora-" + Uuid::random().toString() + destination.extension().string());
}

void commit(const std::filesystem::path& temporary, const std::filesystem::path& destination)
{
    // A path ending in a slash, such as exports/, has no filename and is refused here.
    if (temporary.empty() || destination.empty() || !destination.has_filename())
        throw Error(Error::Domain::file, Error::FileCode::writeInvalidFileName,
                    "The export could not be saved because its file name is not valid. Choose another name, then try again.");
    FileSystem::replaceFile(temporary, destination);
}

void writeReplacing(const std::filesystem::path& destination,
                    const std::function<void(const std::filesystem::path& temporary)>& write)
{
    // Held while writing: what exports cut off in ended processes left here goes first.
    const FileSystem::TemporaryArea area(destination.has_parent_path() ? destination.parent_path() : ".",
                                         [](const std::filesystem::path& name) {
                                             return FileSystem::isHiddenTemporaryName(name.string());
                                         });
    const std::filesystem::path temporary = temporaryURL(destination);
    // Noted before the callback can create the file, and declared outside the try so it outlives
    // the removal in the handlers.
    const TemporaryJournal::Entry noted(temporary, TemporaryJournal::Entry::Kind::file);
    const auto removeTemporary = [&] {
        // The overload with an error code does not throw, so a file that was never created cannot
        // displace the failure being reported.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    };
    // Failures name the destination the user chose, never the hidden file written first.
    try {
        write(temporary);
        commit(temporary, destination);
    } catch (const Error& error) {
        removeTemporary();
        throw error.reportedAs(temporary, destination);
    } catch (const std::filesystem::filesystem_error& error) {
        removeTemporary();
        throw Error::writeFailure(error.code(), destination);
    } catch (...) {
        removeTemporary();
        throw;
    }
}

} // namespace ExportDestination
