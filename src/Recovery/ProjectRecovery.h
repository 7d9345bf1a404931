#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"
#include "Project/VelmoraProject.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Why a recovery version was recorded.
enum class ProjectRecoveryReason { automatic, opened, saved, checkpoint };

template <>
struct EnumTexts<ProjectRecoveryReason> {
    using E = ProjectRecoveryReason;
    static constexpr std::array cases{std::pair{E::automatic, std::string_view("automatic")},
                                      std::pair{E::opened, std::string_view("opened")},
                                      std::pair{E::saved, std::string_view("saved")},
                                      std::pair{E::checkpoint, std::string_view("checkpoint")}};
};

// One recorded version of a document, as listed in the store's index.
struct ProjectRecoveryVersion {
    Uuid id;
    Uuid sessionID;
    Uuid documentID;
    double date = 0; // seconds since 2001-01-01 UTC
    std::string title;
    bool isShow = false;
    std::optional<std::string> sourcePath;
    std::optional<std::string> sourceBookmark; // bytes
    ProjectRecoveryReason reason = ProjectRecoveryReason::automatic;
    std::string digest;

    bool operator==(const ProjectRecoveryVersion&) const = default;

    Json toJSON() const;
    static ProjectRecoveryVersion fromJSON(const Json& json);
};

// A file outside the store (a film, the show package, the saved document), by path and bookmark.
struct RecoveryFileReference {
    std::string path;
    std::optional<std::string> bookmark; // bytes

    bool operator==(const RecoveryFileReference&) const = default;

    Json toJSON() const;
    static RecoveryFileReference fromJSON(const Json& json);
};

// The content of one version file: the show or the cue, and the assets and files it names.
struct ProjectRecoverySnapshot {
    static constexpr std::int64_t currentVersion = 1;
    // The newest show and cue schema a snapshot may hold.
    static constexpr std::int64_t newestDocumentSchema = 8;

    std::int64_t version = currentVersion;
    // The show in the show model's own stored form.
    std::optional<Json> show;
    std::optional<VelmoraProject> cue;
    std::map<std::string, std::string> midiAssets; // role ("track", or a show cue's UUID text) → asset ID
    std::map<Uuid, std::string> artworkAssets;     // artwork identifier → asset ID
    std::map<Uuid, RecoveryFileReference> filmReferences;
    std::optional<RecoveryFileReference> sourcePackage;
    std::optional<RecoveryFileReference> sourceProject;

    Json toJSON() const;
    static ProjectRecoverySnapshot fromJSON(const Json& json);

    // Throws ProjectCompatibilityError for a newer format, the corrupt-file Error for anything
    // inconsistent; the first failing check wins.
    void validate() const;
    // Every asset ID the snapshot names, each once.
    std::vector<std::string> assetIDs() const;
};

// The per-document "index.json": the versions one session recorded of one document, oldest first.
struct ProjectRecoveryIndex {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    Uuid documentID;
    bool pending = false;
    std::vector<ProjectRecoveryVersion> entries;

    Json toJSON() const;
    static ProjectRecoveryIndex fromJSON(const Json& json);
};

// What the app hands to the store to record one version.
struct ProjectRecoveryCapture {
    ProjectRecoverySnapshot snapshot;
    std::map<std::string, std::string> assets; // asset ID → bytes
    std::string title;
    Uuid documentID;
    bool pending = false;
    ProjectRecoveryReason reason = ProjectRecoveryReason::automatic;
};

// A version read back with every asset it names.
struct LoadedProjectRecovery {
    ProjectRecoverySnapshot snapshot;
    std::map<std::string, std::string> assets; // asset ID → bytes
};

// 64 lower-case hexadecimal digits, the name of a SHA-256 digest.
bool isRecoveryAssetID(std::string_view text);

// A recovery document that a restore replaced, and the version it was restored from.
struct ProjectRecoveryReplacement {
    Uuid previousDocumentID;
    ProjectRecoveryVersion source;

    bool operator==(const ProjectRecoveryReplacement&) const = default;
};

// Which recovery list the browser shows, by its text value ("history", "abandoned"); only those
// two texts read back.
enum class ProjectRecoveryBrowser { history, abandoned };

template <>
struct EnumTexts<ProjectRecoveryBrowser> {
    using E = ProjectRecoveryBrowser;
    static constexpr std::array cases{std::pair{E::history, std::string_view("history")},
                                      std::pair{E::abandoned, std::string_view("abandoned")}};
};

// The version-history store of one launch.
class ProjectRecoveryStore;
