#pragma once

#include <memory>
#include <string>

// The commit-before-edit handshake: before an action reads, changes or replaces the document,
// every open editing field commits its pending entry or refuses, and one refusal stops the action.
namespace DocumentEditing {

// The notice posted on the default centre; its object is a std::shared_ptr<Request>.
inline const std::string notification = "Velmora.CommitDocumentEditing";

// Posted to the editing fields; a field whose entry is invalid sets `accepted` to false, never back.
struct Request {
    bool accepted = true;
};

// Asks every open field to commit; on a refusal beeps and returns false (the caller stops).
bool requestCommit();

} // namespace DocumentEditing
