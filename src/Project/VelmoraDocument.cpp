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
    return VelmoraProject::fromJSON(StoredFormat::parse(bytes));
}

} // namespace

VelmoraDocument::VelmoraDocument(VelmoraProject project, std::optional<std::string> midiData)
    : project(std::move(project)), midiData(std::move(midiData))
{
}

VelmoraDocument::VelmoraDocument(const FileWrapper& wrapper)
{
    if (wrapper.isDirectory()) {
        const auto record = wrapper.member(projectMemberName);
        const auto bytes = record ? record->regularFileContents() : std::nullopt;
        if (!bytes)
            throw corruptProjectFile();
        project = decodeProject(*bytes);
        if (const auto track = wrapper.member(midiMemberName))
            midiData = track->regularFileContents();
    } else {
        const auto bytes = wrapper.regularFileContents();
        if (!bytes)
            throw corruptProjectFile();
        project = decodeProject(*bytes);
    }
    project.validateFormatVersion();
}

std::string VelmoraDocument::encodeProject(const VelmoraProject& project)
{
    const Json json = project.toJSON();
    std::string text;
    try {
        text = StoredFormat::dump(json, 2);
    } catch (const Json::type_error&) {
        // Text that is not valid UTF-8 (a cue named after an odd file name) is kept with
        // replacement characters rather than making the project impossible to save.
        text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    }
    // Outside strings JSON has no "/", so every one found is inside a string.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

FileWrapper VelmoraDocument::buildFileWrapper() const
{
    const std::string json = encodeProject(project);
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
