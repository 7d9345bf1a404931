#include "Matroska/FilmMediaAsset.h"

#include "Matroska/MatroskaResourceLoader.h"
#include "Platform/Uuid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file read with pread, so several inputs can share one descriptor.
class FileByteSource final : public FilmByteSource {
public:
    FileByteSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~FileByteSource() override { ::close(fd_); }
    std::int64_t size() const override { return size_; }
    std::int64_t read(std::int64_t offset, std::uint8_t* data, std::int64_t length) override
    {
        if (offset >= size_ || length <= 0)
            return 0;
        for (;;) {
            const ssize_t count = ::pread(fd_, data, static_cast<size_t>(length), offset);
            if (count >= 0)
                return count;
            if (errno != EINTR)
                return -1;
        }
    }

private:
    int fd_;
    std::int64_t size_;
};

std::shared_ptr<FilmByteSource> openRegularFile(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        throw Error::fromErrno(error, path);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Error::notRegularFile(path);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_shared<FileByteSource>(fd, static_cast<std::int64_t>(info.st_size));
}

constexpr int ioBufferSize = 256 * 1024;

} // namespace

Error corruptFilm(const std::string& filmName, const std::string& reason)
{
    return Error(Error::Domain::file, Error::FileCode::readCorruptFile,
                 "The film " + Error::quotedName(filmName) + " " + reason);
}

FilmInput::~FilmInput()
{
    format_.reset(); // closes the demuxer before the I/O context it reads from
    io_.reset();
}

std::shared_ptr<FilmMediaAsset> FilmMediaAsset::open(const std::filesystem::path& path, const CancelCheck& cancelled)
{
    if (cancelled && cancelled())
        throw Error::cancelled();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::shared_ptr<FilmMediaAsset> asset;
    if (extension == ".mkv") {
        // The asset holds the loader as its byte source, so the Matroska file stays open as long as the asset.
        auto loader = std::make_shared<MatroskaResourceLoader>(path, cancelled);
        const double rate = loader->frameRate();
        const bool soundApart = !loader->header()->decoded.empty();
        asset = fromSource(std::move(loader), path, rate);
        asset->soundApart_ = soundApart;
        asset->url_ = "velmora-mkv://local/" + Uuid::random().toString() + ".mov";
        asset->inputFormat_ = "mov";
    } else {
        asset = fromSource(openRegularFile(path), path);
    }
    if (cancelled && cancelled())
        throw Error::cancelled();
    return asset;
}

std::shared_ptr<FilmMediaAsset> FilmMediaAsset::fromSource(std::shared_ptr<FilmByteSource> source,
                                                           std::filesystem::path path,
                                                           std::optional<double> sourceFrameRate)
{
    std::shared_ptr<FilmMediaAsset> asset(new FilmMediaAsset());
    asset->path_ = std::move(path);
    asset->source_ = std::move(source);
    asset->sourceFrameRate_ = sourceFrameRate;
    asset->url_ = asset->path_.string();
    return asset;
}

FilmMediaAsset::Opening::~Opening()
{
    cancel();
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<FilmMediaAsset::Opening> FilmMediaAsset::openAsync(const std::filesystem::path& path,
                                                                   std::function<void(Opened)> completion)
{
    auto opening = std::unique_ptr<Opening>(new Opening());
    opening->thread_ = std::thread([state = opening->state_, path, completion = std::move(completion)] {
        Opened result;
        try {
            result.asset = open(path, [&state] { return state->cancelled.load(); });
        } catch (const Error& error) {
            result.error = error.what();
            result.cancelled = error.isCancellation();
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        if (state->cancelled && result.asset) {
            result = Opened{};
            result.error = Error::cancelled().message();
            result.cancelled = true;
        }
        if (completion)
            completion(std::move(result));
    });
    return opening;
}

const std::set<std::string>& FilmMediaAsset::extensions()
{
    static const std::set<std::string> names{"mov", "mp4", "m4v", "mkv"};
    return names;
}

std::vector<std::string> FilmMediaAsset::contentTypes()
{
    return {"video/quicktime", "video/mp4", "video/x-m4v", "video/x-matroska"};
}

int FilmInput::readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* cursor = static_cast<Cursor*>(opaque);
    const std::int64_t count = cursor->source->read(cursor->position, buffer, size);
    if (count < 0)
        return AVERROR(EIO);
    if (count == 0)
        return AVERROR_EOF;
    cursor->position += count;
    return static_cast<int>(count);
}

std::int64_t FilmInput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* cursor = static_cast<Cursor*>(opaque);
    const std::int64_t size = cursor->source->size();
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = cursor->position + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    cursor->position = target;
    return target;
}

void FilmMediaAsset::keepUnusedInput(std::unique_ptr<FilmInput> input) const
{
    std::lock_guard lock(unusedLock_);
    unused_ = std::move(input);
}

std::unique_ptr<FilmInput> FilmMediaAsset::openInput() const
{
    {
        std::lock_guard lock(unusedLock_);
        if (unused_)
            return std::move(unused_);
    }
    return openFresh(source_, url_, inputFormat_, displayName());
}

std::function<std::unique_ptr<FilmInput>()> FilmMediaAsset::inputOpener() const
{
    return [source = source_, url = url_, format = inputFormat_, name = displayName()] {
        return openFresh(source, url, format, name);
    };
}

std::unique_ptr<FilmInput> FilmMediaAsset::openFresh(const std::shared_ptr<FilmByteSource>& source,
                                                     const std::string& url, const std::string& inputFormat,
                                                     const std::string& name)
{
    // The film layer reports every failure itself; FFmpeg's own console messages would only repeat them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<FilmInput> input(new FilmInput());
    input->cursor_ = std::make_unique<FilmInput::Cursor>(FilmInput::Cursor{source, 0});
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    if (!buffer)
        throw corruptFilm(name, "could not be read: out of memory.");
    input->io_.reset(avio_alloc_context(buffer, ioBufferSize, 0, input->cursor_.get(), &FilmInput::readPacket,
                                        nullptr, &FilmInput::seek));
    if (!input->io_) {
        av_free(buffer);
        throw corruptFilm(name, "could not be read: out of memory.");
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        throw corruptFilm(name, "could not be read: out of memory.");
    context->pb = input->io_.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    const AVInputFormat* format = inputFormat.empty() ? nullptr : av_find_input_format(inputFormat.c_str());
    // FFmpeg reads through the I/O above and never opens the name. Under a scheme it does not know (the
    // Matroska URL's) it takes the bytes for a network stream and compares the times of every sample of every
    // track with every other track's to size its buffers, tens of milliseconds for a long film; the bytes are a
    // local file's, so it is given the name without the scheme.
    const std::size_t scheme = url.find("://");
    const std::string openedName = scheme == std::string::npos ? url : url.substr(scheme + 3);
    int result = avformat_open_input(&context, openedName.c_str(), format, nullptr);
    if (result < 0)
        throw corruptFilm(name, "is damaged or is not a film Velmora can read. Choose another film.");
    input->format_.reset(context);
    result = avformat_find_stream_info(context, nullptr);
    if (result < 0)
        throw corruptFilm(name, "is damaged: its streams could not be read (" +
                                                    ffmpeg::errorText(result) + "). Choose another film.");
    return input;
}
