#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/FileTypes.h"
#include "Platform/FileWrapper.h"
#include "Project/VelmoraProject.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One cue project as it is stored on disk: a "velmoraproj" package folder holding the record as
// "project.json" and, beside it, a byte-for-byte copy of the cue's MIDI file as "track.mid".
// A flat project JSON file is read too; only packages are written.
struct VelmoraDocument {
    static constexpr const char* projectMemberName = "project.json";
    static constexpr const char* midiMemberName = "track.mid";
    // Reading caps: a record far beyond any real cue, and the MIDI cap every MIDI read uses.
    static constexpr std::size_t maximumProjectBytes = 64 * 1024 * 1024;
    static constexpr std::size_t maximumMIDIBytes = 64 * 1024 * 1024;
    // What "project.json" may hold, for the reader and the writer alike.
    static constexpr StoredFormat::TextLimits textLimits{.bytes = maximumProjectBytes};

    VelmoraProject project;
    std::optional<std::string> midiData; // the MIDI file's bytes, unchanged

    explicit VelmoraDocument(VelmoraProject project, std::optional<std::string> midiData = std::nullopt);

    // Reads a package folder or a flat project file. Throws the corrupt-file Error when there is
    // nothing to read (the too-large Error for a record over the cap), DecodingError for a record
    // that does not decode, ProjectCompatibilityError for a newer one. A "track.mid" that is there
    // but cannot be read (a folder, pipe, device, dangling link, over the cap) throws an Error
    // that says so, and so does a missing one when the record is of the current version: only a
    // package written before the track was kept inside reads without one.
    explicit VelmoraDocument(const FileWrapper& fileWrapper);

    // The package as a folder ready to be written; throws EncodingError when the record cannot be
    // encoded, or when the record or the MIDI file is beyond what the reader opens.
    FileWrapper buildFileWrapper() const;

    // The project package, then the flat project file.
    static const std::vector<FileTypes::Kind>& readableContentTypes();
    // The project package alone.
    static const std::vector<FileTypes::Kind>& writableContentTypes();

    // The record's pretty-printed JSON text, "/" written escaped; throws EncodingError beyond `textLimits`.
    static std::string encodeProject(const VelmoraProject& project);
};
