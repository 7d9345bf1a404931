#pragma once

#include <filesystem>
#include <functional>
#include <optional>

// One item of a drop on the main window. It may offer a file location; asked for it, it answers
// once, later and on any thread, with the location or with nothing when it cannot give one.
struct DropItem {
    using Answer = std::function<void(std::optional<std::filesystem::path> fileURL)>;

    bool hasFileURL = false; // whether the item offers a file location at all
    std::function<void(Answer answer)> loadFileURL;

    // An item that answers with `path` (or, given nothing, fails) as soon as it is asked.
    static DropItem answering(std::optional<std::filesystem::path> path)
    {
        return DropItem{true, [path = std::move(path)](const Answer& answer) { answer(path); }};
    }
};
