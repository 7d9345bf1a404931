#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// The app's one error value: a domain, a code and a message that names the problem and ends with the remedy.
class Error : public std::exception {
public:
    enum class Domain {
        file,  // the standard file error codes below
        posix, // an errno value that has no file code of its own
        clickTrackExporter,    // the click-track WAV writer, codes 1 to 6 (6: cancelled)
        framingOverlayExporter, // the black-bar framing image writer, codes 1 to 4
        show,                   // a show that cannot be saved as it stands, code 1
        exportEngine,           // the movie writers' shared failures (ExportError), codes 1 to 6
        filmExporter,           // a film with burnt-in overlays that cannot be written, code 1
        showExporter,           // an act's overlay that cannot be prepared, code 1; a show click track, code 2
        cueBatchExport          // a cue of a batch without MIDI or start, code 1
    };

    // The standard file error codes, numbered as stored records and logs elsewhere know them.
    struct FileCode {
        static constexpr int noSuchFile = 4;
        static constexpr int readUnknown = 256;
        static constexpr int readCorruptFile = 259;
        static constexpr int readTooLarge = 263;
        static constexpr int writeUnknown = 512;
        static constexpr int writeNoPermission = 513;
        static constexpr int writeInvalidFileName = 514;
        static constexpr int writeFileExists = 516;
        static constexpr int writeOutOfSpace = 640;
        static constexpr int cancelled = 3072;
    };

    Error(Domain domain, int code, std::string message)
        : domain_(domain), code_(code), message_(std::move(message)) {}

    // What a message calls the item it names: a file, or a folder the app makes or uses as one.
    enum class Item { file, folder };

    static Error noSuchFile(const std::filesystem::path& path, Item item = Item::file);
    static Error corruptFile(const std::filesystem::path& path);
    static Error writeFailed(const std::filesystem::path& path, Item item = Item::file);
    static Error noWritePermission(const std::filesystem::path& path);
    static Error outOfSpace(const std::filesystem::path& path, Item item = Item::file);
    static Error notRegularFile(const std::filesystem::path& path);
    static Error tooLarge(const std::filesystem::path& path, std::size_t maxBytes);
    static Error cancelled();
    // An errno value from an operation on `path`; the common ones map to the file codes above.
    static Error fromErrno(int errnoValue, const std::filesystem::path& path, Item item = Item::file);

    Domain domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // A cancellation is the user's choice, not a failure: callers show nothing for it.
    bool isCancellation() const
    {
        return (domain_ == Domain::file && code_ == FileCode::cancelled)
            || ((domain_ == Domain::exportEngine || domain_ == Domain::clickTrackExporter)
                && code_ == exportCancelledCode);
    }
    static constexpr int exportCancelledCode = 6;

    // "“name.mid”": the last path component in typographic quotes, as messages show a file.
    static std::string quotedName(const std::filesystem::path& path);

    // `message` with every mention of `actual` (as quotedName shows it) made a mention of `shown`: a
    // temporary of ours told as the file the user chose.
    static std::string naming(std::string message, const std::filesystem::path& actual,
                              const std::filesystem::path& shown);
    // This error told of `chosen` where it names `written`, a temporary a write went to: a failed write
    // is said again in its own words for `chosen`. An error that does not name `written` stays as it is.
    Error reportedAs(const std::filesystem::path& written, const std::filesystem::path& chosen) const;
    // A failed write of a library call (std::filesystem), told in our words of the file the user chose.
    static Error writeFailure(const std::error_code& code, const std::filesystem::path& chosen, Item item = Item::file);

private:
    Domain domain_;
    int code_;
    std::string message_;
};
