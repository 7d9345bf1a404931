#pragma once

#include "Platform/Uuid.h"
#include "Show/ShowProject.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What "Collect Show" starts from: the show with the working cue written back into it, and where
// the application finds each of its files now.
struct ShowCollectionInput {
    ShowProject show;
    std::map<Uuid, std::filesystem::path> midiURLs; // cue id → MIDI file
    std::map<Uuid, std::filesystem::path> filmURLs; // act id → film as resolved now
    std::optional<std::filesystem::path> sourcePackage;
    std::map<Uuid, std::string> midiData; // cue id → parsed MIDI bytes; copied instead of the file
};

// Which optional media go into the collected package (MIDI files always do).
struct ShowCollectionOptions {
    bool films = true;
    bool stems = true;
    bool artwork = true;

    bool operator==(const ShowCollectionOptions&) const = default;
};

// One problem found while planning: blocking when the file was to be included.
struct ShowCollectionIssue {
    std::string id;
    std::string message;
    bool blocking = false;

    bool operator==(const ShowCollectionIssue&) const = default;
};

// The one user-facing failure of collecting; its message is the whole sentence shown.
class ShowCollectionFailure : public std::exception {
public:
    explicit ShowCollectionFailure(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    const std::string& localizedDescription() const { return message; }

    std::string message;
};

// The cancel request of one collection: set on the main thread, read by the copier, both under the lock.
class ShowCollectionCancellation {
public:
    void request()
    {
        std::lock_guard guard(lock);
        requested = true;
    }
    bool isRequested()
    {
        std::lock_guard guard(lock);
        return requested;
    }

    std::mutex lock;
    bool requested = false;
};

// What a collection will copy and write, as seen by the planner. A plain value.
struct ShowCollectionPlan {
    enum class Category { midi, film, stem, artwork };

    // One place in the show that uses a file.
    struct Reference {
        enum class Kind { midi, film, stem, artwork };
        Kind kind = Kind::midi;
        Uuid id;                     // cue id (midi), act id (film), run-item id (artwork)
        std::optional<Uuid> actID;   // stem: the act whose own stem list holds it; absent for show-wide
        int index = 0;               // stem: position in its list
        std::string fileName;        // midi: the cue's file name in "Cues"

        static Reference midi(const Uuid& cueID, std::string fileName);
        static Reference film(const Uuid& actID);
        static Reference stem(const std::optional<Uuid>& actID, int index);
        static Reference artwork(const Uuid& runItemID);

        // A text naming this reference alone (the linked-file key of a reference without a file).
        std::string description() const;

        bool operator==(const Reference&) const = default;
    };

    // One file of the collected package, shared by every reference that uses the same content.
    struct Asset {
        std::string key;
        Category category = Category::midi;
        std::string name;
        std::optional<std::filesystem::path> source;
        std::optional<std::string> data; // in-memory content, copied instead of `source`
        std::int64_t bytes = 0;
        std::optional<std::filesystem::file_time_type> modified;
        std::vector<Reference> references;
    };

    ShowProject show;
    std::vector<Asset> assets;
    std::vector<ShowCollectionIssue> issues;
    std::int64_t linkedReferences = 0;
    bool requiredArtwork = false;
    std::optional<std::filesystem::path> sourcePackage;

    // True when no issue blocks the collection.
    bool canCollect() const;
    // The number of assets of each category that has any.
    std::map<Category, int> counts() const;
    // The bytes of every asset plus the show's compact JSON.
    std::int64_t estimatedBytes() const;

    // "MIDI", "Films", "Audio Stems", "Artwork".
    static std::string toString(Category category);
    static std::optional<Category> categoryFromString(std::string_view text);
};
