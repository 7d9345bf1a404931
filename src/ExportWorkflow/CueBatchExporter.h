#pragma once

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One file of a batch: its name inside the batch folder (one path component, extension included) and
// the length of media it covers, which is also its weight in the batch's progress.
template <class T>
concept ExportBatchItem = requires(const T& item) {
    { item.filename } -> std::convertible_to<std::string>;
    { item.duration } -> std::convertible_to<double>;
};

// Writes many files into one new folder that comes into being complete or not at all, and makes any
// text safe as a file or folder name. Keeps no state.
namespace CueBatchExporter {

// A text usable as one file or folder name: "/", ":", "\" and control characters become "-", dots and
// white space are trimmed at both ends, and the result is cut at whole characters to at most 100 bytes
// of UTF-8. `fallback` unchanged when nothing is left.
std::string safeName(std::string_view name, std::string_view fallback);

// The folder `parent` / safe `name` ("Cue Exports" for nothing usable), or the first of "name (2)",
// "name (3)", ... that is free right now. Nothing is created.
std::filesystem::path availableFolder(const std::filesystem::path& parent, std::string_view name);

// Renames `source` to `destination` only when nothing is there yet; throws the POSIX error otherwise
// (EEXIST when the name is taken), leaving both places as they were.
void publish(const std::filesystem::path& source, const std::filesystem::path& destination);

// Called on the thread that runs the batch: the item being written and the overall fraction 0 ... 1.
using Progress = std::function<void(int index, double fraction)>;

// The runner behind `run`, over the items' names and durations; `encode` writes item `index`.
void runItems(const std::vector<std::string>& filenames, const std::vector<double>& durations,
              const std::filesystem::path& to, const std::function<bool()>& cancelled, const Progress& progress,
              const std::function<void(std::size_t index, const std::filesystem::path& file,
                                       const std::function<void(double)>& itemProgress)>& encode);

// Writes every item, in order, into a hidden ".Velmora-Batch-<UUID>" folder beside `to` through
// `encode`, then gives that folder the name `to` in one rename that never replaces anything. Runs on
// the calling (worker) thread and returns once the folder is in place; throws on a refusal, a failure
// of `encode` (unchanged) or a cancellation (ExportError::cancelled), leaving no folder behind.
template <ExportBatchItem Item, class Encode>
void run(const std::vector<Item>& items, const std::filesystem::path& to, const std::function<bool()>& cancelled,
         const Progress& progress, Encode&& encode)
{
    std::vector<std::string> filenames;
    std::vector<double> durations;
    for (const Item& item : items) {
        filenames.push_back(item.filename);
        durations.push_back(item.duration);
    }
    runItems(filenames, durations, to, cancelled, progress,
             [&](std::size_t index, const std::filesystem::path& file, const std::function<void(double)>& itemProgress) {
                 encode(items[index], file, itemProgress);
             });
}

} // namespace CueBatchExporter
