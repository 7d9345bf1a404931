#pragma once

#include "Platform/Error.h"
#include "Platform/FFmpegHandles.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class MatroskaResourceLoader;

// The bytes of a film: a regular file, or a movie the app assembles (Matroska).
// read is positional and must be safe to call from several threads at once.
class FilmByteSource {
public:
    virtual ~FilmByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Copies up to `length` bytes from `offset`; returns the count (0 at the end) or -1 on a read error.
    virtual std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) = 0;
    // Why reads fail, when the source knows a reason the user must read (a film changed on disk); safe
    // from any thread. Readers that meet a failed read ask it before taking the failure for the film's end.
    virtual std::optional<std::string> failure() const { return std::nullopt; }
};

// The corrupt-file error of a film, with the reason: "The film “name” " + reason.
Error corruptFilm(const std::string& filmName, const std::string& reason);

// An FFmpeg input over a byte source; each reader of a film gets its own.
class FilmInput {
public:
    FilmInput(const FilmInput&) = delete;
    FilmInput& operator=(const FilmInput&) = delete;
    ~FilmInput();
    AVFormatContext* context() const { return format_.get(); }

    // The picture a reader of this input decoded first, kept with the input for the next reader of the same
    // unchanged film, which is shown the same picture first: a long film's key frame takes tens of milliseconds
    // to decode again. `seekFrom` is where the decoder found it must start reading for it.
    struct Picture {
        static constexpr std::size_t bytesLimit = 32 * 1024 * 1024; // a larger picture is not kept
        double seconds = 0; // the time asked for
        double time = 0;    // the picture's own time
        std::pair<std::int64_t, std::int64_t> seekFrom;
        ffmpeg::Frame frame;
    };
    std::optional<Picture>& firstPicture() { return picture_; }

private:
    friend class FilmMediaAsset;
    friend class IdleFilmInputs;
    struct Cursor {
        std::shared_ptr<FilmByteSource> source;
        std::int64_t position = 0;
        // While the input is being opened: whether its opening was cancelled, checked before every read.
        std::function<bool()> cancelled;
    };
    FilmInput() = default;
    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static int interrupted(void* opaque);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    std::unique_ptr<Cursor> cursor_;
    ffmpeg::IOContext io_;
    ffmpeg::FormatInput format_;
    std::string film_; // the identity of the film it reads; empty when it is never kept for another reader
    std::optional<Picture> picture_;
    std::chrono::steady_clock::time_point idleSince_;
};

// The one way to open a reference film. An asset names the film and hands out FFmpeg inputs over its bytes.
class FilmMediaAsset {
public:
    using CancelCheck = std::function<bool()>;

    // The first picture of a Matroska film while its index is made: a provisional asset holding only the
    // video of the film's opening frames, and the duration the film declares. It shows pictures, nothing more:
    // the film is not seekable, playable or exportable before its own asset is made.
    struct FirstPicture {
        std::shared_ptr<FilmMediaAsset> asset;
        double duration = 0;
    };
    using FirstPictureHandler = std::function<void(FirstPicture)>;

    // Opens the film at `path`: only a regular file is read. A ".mkv" film is indexed and served as the
    // synthesized QuickTime movie of a MatroskaResourceLoader. While a Matroska film without a kept index is
    // indexed, `firstPicture` may hear of its provisional asset (at most once, on another thread, before this
    // returns or throws). Throws Error (or a MatroskaFailure).
    static std::shared_ptr<FilmMediaAsset> open(const std::filesystem::path& path, const CancelCheck& cancelled = {},
                                                const FirstPictureHandler& firstPicture = {});
    // An asset over bytes made elsewhere (the synthesized movie of a Matroska film).
    static std::shared_ptr<FilmMediaAsset> fromSource(std::shared_ptr<FilmByteSource> source,
                                                      std::filesystem::path path,
                                                      std::optional<double> sourceFrameRate = std::nullopt);

    // The result of an asynchronous open: an asset, or the error's message (cancelled tells a cancellation).
    struct Opened {
        std::shared_ptr<FilmMediaAsset> asset;
        std::string error;
        bool cancelled = false;
    };
    // A running open. Destroying it cancels the work and waits for it.
    class Opening {
    public:
        ~Opening();
        void cancel() { state_->cancelled = true; }
        // Cancels the opening and lets it go without waiting: it ends and is destroyed on the closing queue.
        static void close(std::unique_ptr<Opening> opening);
        bool isCancelled() const { return state_->cancelled; }

    private:
        friend class FilmMediaAsset;
        struct State {
            std::atomic<bool> cancelled{false};
        };
        std::shared_ptr<State> state_ = std::make_shared<State>();
        std::thread thread_;
    };
    // Opens on a worker thread; `completion` runs on that thread exactly once, also when cancelled, after any
    // call of `firstPicture`.
    static std::unique_ptr<Opening> openAsync(const std::filesystem::path& path,
                                              std::function<void(Opened)> completion,
                                              FirstPictureHandler firstPicture = {});

    // Lower-case extensions the film chooser and the drop handler recognise.
    static const std::set<std::string>& extensions();
    // MIME types offered by the film chooser, the general movie types first.
    static std::vector<std::string> contentTypes();

    const std::filesystem::path& path() const { return path_; }
    // The name FFmpeg opens: "velmora-mkv://local/<new UUID>.mov" for a Matroska film, else the path.
    const std::string& url() const { return url_; }
    std::string displayName() const { return path_.filename().string(); }
    const std::shared_ptr<FilmByteSource>& source() const { return source_; }
    // Whether the sound lies apart from the pictures (a Matroska film's decoded DTS or AC-3 follows the whole
    // film), so a reader keeping both in step reads it through an input of its own.
    bool readsSoundApart() const { return soundApart_; }
    // The frame rate the Matroska index recorded; nothing for every other film.
    std::optional<double> sourceFrameRate() const { return sourceFrameRate_; }

    // An FFmpeg input with its stream facts read, positioned at the film's start: one that an earlier reader of
    // the same unchanged film gave back, else a new one. Throws Error when FFmpeg cannot read the bytes, and
    // Error::cancelled() when `cancelled` says so while a new input is opened (a long film's sample tables
    // take FFmpeg a tenth of a second and more; it stops at its next read).
    std::unique_ptr<FilmInput> openInput(const CancelCheck& cancelled = {}) const;
    // Opens inputs of the film without the asset (a reader that opens one later, maybe after the asset).
    std::function<std::unique_ptr<FilmInput>()> inputOpener() const;
    // Gives back an input its reader is done with. Opening a long film's input takes FFmpeg tens of
    // milliseconds (its sample tables and stream facts), so a few are kept, rewound to the start, for the next
    // reader of the same film while it is unchanged on disk; they close after a minute unused, when others
    // take their place, or when the system runs short of memory. Inputs of a film without a file identity,
    // read in error or of a format that cannot be rewound exactly are closed at once. `unread`: the reader only
    // read the stream facts, so the input is still at the start as it was handed out.
    static void recycleInput(std::unique_ptr<FilmInput> input, bool unread = false);
    // The inputs kept for later readers, and closing them all.
    static std::size_t idleInputCount();
    static void closeIdleInputs();
    // Whether the system counts as short of memory when an input is given back: measured from the system's
    // own figures (nothing), or a fixed answer a test sets, so that no test depends on the machine's memory.
    static void setMemoryShort(std::optional<bool> isShort);

private:
    FilmMediaAsset() = default;
    // The asset of a Matroska film's movie; `kept`: its inputs may be kept for later readers of the film.
    static std::shared_ptr<FilmMediaAsset> matroska(std::shared_ptr<MatroskaResourceLoader> loader,
                                                    const std::filesystem::path& path, bool kept);
    static std::unique_ptr<FilmInput> openFresh(const std::shared_ptr<FilmByteSource>& source, const std::string& url,
                                                const std::string& inputFormat, const std::string& name,
                                                const CancelCheck& cancelled = {});
    static std::unique_ptr<FilmInput> takeOrOpen(const std::shared_ptr<FilmByteSource>& source, const std::string& film,
                                                 const std::string& url, const std::string& inputFormat,
                                                 const std::string& name, const CancelCheck& cancelled = {});
    std::filesystem::path path_;
    std::shared_ptr<FilmByteSource> source_;
    std::optional<double> sourceFrameRate_;
    std::string url_;
    std::string inputFormat_; // the demuxer to use; FFmpeg probes when empty
    bool soundApart_ = false;
    // The film's file and its state on disk when the asset was opened ("device:inode:size:times"), with how
    // its bytes are served; inputs are only ever handed between assets of equal identity.
    std::string identity_;
};
