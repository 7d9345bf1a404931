#include "Project/VelmoraDocument.h"

#include "CueModel/StoredFormat.h"
#include "Platform/Error.h"

#include <utility>

namespace {

// The platform's plain corrupt-file error: nothing readable where a project should be.
Error corruptProjectFile()
{
    return Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                 "The project could not be opened because it is damaged or not in the right format. "
                 "Choose another copy of the project, then try again.");
}

VelmoraProject decodeProject(const std::string& bytes)
{
    return VelmoraProject::fromJSON(StoredFormat::parse(bytes, VelmoraDocument::textLimits));
}

// The record of a package: one too large says so; anything else unreadable is the corrupt-file error.
std::string readRecord(const std::optional<FileWrapper>& record)
{
    if (!record || record->kind() != FileWrapper::Kind::regularFile)
        throw corruptProjectFile();
    try {
        return record->readRegularFileContents();
    } catch (const Error& error) {
        if (error.code() == Error::FileCode::readTooLarge)
            throw;
        throw corruptProjectFile();
    }
}

// A package whose own MIDI file cannot be read must not open: the cue would fall back to the
// file the record names outside the package, and the next save would put that file in place of
// the package's own.
Error unreadableTrack(const Error& cause)
{
    std::string problem;
    switch (cause.code()) {
    case Error::FileCode::noSuchFile: problem = "is missing"; break;
    case Error::FileCode::readTooLarge: problem = "is too large"; break;
    default:
        problem = cause.domain() == Error::Domain::file && cause.code() == Error::FileCode::readUnknown
            ? "is not a regular file"
            : "could not be read";
        break;
    }
    return Error(cause.domain(), cause.code(),
                 std::string("The MIDI file \u201C") + VelmoraDocument::midiMemberName + "\u201D inside this project "
                     + problem + ". The project was not opened and nothing in it was changed. "
                     "Restore the project from a backup copy, then try again.");
}

// The package's MIDI bytes. Every package this version writes carries "track.mid", so one whose
// record has the current version and no track has lost it; only older packages, written before
// the track was kept inside, go without and let the record name the MIDI file.
std::optional<std::string> readTrack(const FileWrapper& package, const VelmoraProject& project)
{
    const char* name = VelmoraDocument::midiMemberName;
    if (!package.hasEntry(name)) {
        if (project.resolvedSchemaVersion() >= VelmoraProject::currentSchemaVersion)
            throw unreadableTrack(Error::noSuchFile(name));
        return std::nullopt;
    }
    const auto track = package.member(name);
    if (!track) // a link that leads nowhere
        throw unreadableTrack(Error::noSuchFile(name));
    try {
        return track->readRegularFileContents();
    } catch (const Error& error) {
        throw unreadableTrack(error);
    }
}

} // namespace

VelmoraDocument::VelmoraDocument(VelmoraProject project, std::optional<std::string> midiData)
    : project(std::move(project)), midiData(std::move(midiData))
{
}

VelmoraDocument::VelmoraDocument(const FileWrapper& wrapper)
{
    if (wrapper.isDirectory()) {
        project = decodeProject(readRecord(wrapper.member(projectMemberName)));
        project.validateFormatVersion();
        midiData = readTrack(wrapper, project);
    } else {
        const auto bytes = wrapper.regularFileContents();
        if (!bytes)
            throw corruptProjectFile();
        project = decodeProject(*bytes);
        project.validateFormatVersion();
    }
}

std::string VelmoraDocument::encodeProject(const VelmoraProject& project)
{
    const std::string text = StoredFormat::dump(project.toJSON(), 2);
    // Outside strings JSON has no "/", so every one found is inside a string.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    StoredFormat::requireWithinLimits(escaped, textLimits, "The project",
                                      "Remove some events or shorten their labels, then save again.");
    return escaped;
}

FileWrapper VelmoraDocument::buildFileWrapper() const
{
    const std::string json = encodeProject(project);
    if (midiData && midiData->size() > maximumMIDIBytes)
        throw EncodingError("", "The project is too large to save: its MIDI file is larger than 64 MB. Open a "
                                "smaller MIDI file for the cue, then save again.");
    FileWrapper folder = FileWrapper::directory();
    folder.addMember(projectMemberName, FileWrapper::regularFile(json));
    if (midiData)
        folder.addMember(midiMemberName, FileWrapper::regularFile(*midiData));
    return folder;
}

const std::vector<FileTypes::Kind>& VelmoraDocument::readableContentTypes()
{
    static const std::vector<FileTypes::Kind> types{FileTypes::Kind::package, FileTypes::Kind::velmoraProject};
    return types;
}

const std::vector<FileTypes::Kind>& VelmoraDocument::writableContentTypes()
{
    static const std::vector<FileTypes::Kind> types{FileTypes::Kind::package};
    return types;
}
