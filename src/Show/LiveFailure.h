#pragma once

#include <exception>
#include <string>

// An error that carries one finished, user-facing sentence (problem and remedy together).
class LiveFailure : public std::exception {
public:
    explicit LiveFailure(std::string message) : message(std::move(message)) {}

    const char* what() const noexcept override { return message.c_str(); }
    // The text shown to the user: the sentence itself, with nothing added.
    const std::string& localizedDescription() const { return message; }

    bool operator==(const LiveFailure& other) const { return message == other.message; }

    std::string message;
};
