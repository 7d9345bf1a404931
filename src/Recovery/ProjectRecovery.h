#pragma once

#include "CueModel/StoredFormat.h"
#include "Platform/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
};

// A recovery document that a restore replaced, and the version it was restored from.
struct ProjectRecoveryReplacement {
    Uuid previousDocumentID;
    ProjectRecoveryVersion source;

    bool operator==(const ProjectRecoveryReplacement&) const = default;
};

// Which recovery list the browser shows.
enum class ProjectRecoveryBrowser { history, abandoned };

// The version-history store of one launch.
class ProjectRecoveryStore;
