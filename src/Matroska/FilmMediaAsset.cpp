#include "Matroska/FilmMediaAsset.h"

#include "Matroska/MatroskaResourceLoader.h"
#include "Matroska/OpeningStages.h"
#include "Platform/SerialQueue.h"
#include "Platform/Uuid.h"

#include <pthread.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <list>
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

std::shared_ptr<FilmByteSource> openRegularFile(const std::filesystem::path& path, std::string& identity)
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
    identity = "file:" + MatroskaFileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                              static_cast<std::uint64_t>(info.st_ino),
                                              static_cast<std::int64_t>(info.st_size),
                                              static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                              static_cast<std::int64_t>(info.st_mtim.tv_nsec),
                                              static_cast<std::int64_t>(info.st_ctim.tv_sec),
                                              static_cast<std::int64_t>(info.st_ctim.tv_nsec)}
                             .key();
    return std::make_shared<FileByteSource>(fd, static_cast<std::int64_t>(info.st_size));
}

constexpr int ioBufferSize = 256 * 1024;

// The file part of an identity ("device:inode"), shared by every state of one file on disk.
std::string fileOf(const std::string& identity)
{
    const std::size_t kind = identity.find(':');
    const std::size_t device = kind == std::string::npos ? kind : identity.find(':', kind + 1);
    const std::size_t inode = device == std::string::npos ? device : identity.find(':', device + 1);
    return inode == std::string::npos ? identity : identity.substr(0, inode);
}

// The answer a test fixed for whether memory is short: -1 when the system's own figures answer.
std::atomic<int> fixedMemoryShort{-1};

// Whether the system is short of memory: less than an eighth of it is still available.
bool memoryIsShort()
{
    if (const int fixed = fixedMemoryShort.load(); fixed >= 0)
        return fixed == 1;
    std::ifstream file("/proc/meminfo");
    std::string name;
    long long value = 0, total = 0, available = -1;
    std::string unit;
    while (file >> name >> value >> unit) {
        if (name == "MemTotal:")
            total = value;
        else if (name == "MemAvailable:")
            available = value;
    }
    return total > 0 && available >= 0 && available < total / 8;
}

} // namespace

// Inputs given back by their readers, kept for the next reader of the same film. Each is owned by the list or
// by exactly one reader, never both, so no input is ever read from two threads.
class IdleFilmInputs {
public:
    static IdleFilmInputs& shared()
    {
        static IdleFilmInputs inputs;
        return inputs;
    }

    // Two films with all their readers: the reference film's three picture outputs and its sound.
    static constexpr std::size_t countLimit = 8;
    // The first pictures kept with idle inputs: one a film, the most recently used films' within this many bytes.
    static constexpr std::size_t pictureBytesLimit = FilmInput::Picture::bytesLimit * 2;
    static constexpr std::chrono::seconds idleLimit{60};

    // The most recently kept input of `film`, now reading `source`; inputs of an earlier state of the same file
    // are closed, since that file has changed.
    std::unique_ptr<FilmInput> take(const std::string& film, const std::shared_ptr<FilmByteSource>& source)
    {
        std::unique_ptr<FilmInput> found;
        std::list<std::unique_ptr<FilmInput>> stale;
        {
            std::lock_guard lock(mutex_);
            const std::string file = fileOf(film);
            for (auto it = inputs_.begin(); it != inputs_.end();) {
                if (!found && (*it)->film_ == film) {
                    found = std::move(*it);
                    it = inputs_.erase(it);
                } else if ((*it)->film_ != film && fileOf((*it)->film_) == file) {
                    stale.push_back(std::move(*it));
                    it = inputs_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (found)
            found->cursor_->source = source; // the same bytes, served by the asset that now reads them
        return found; // `stale` closes here, outside the lock
    }

    void keep(std::unique_ptr<FilmInput> input)
    {
        if (memoryIsShort()) {
            closeAll();
            return;
        }
        std::list<std::unique_ptr<FilmInput>> closing;
        {
            std::lock_guard lock(mutex_);
            input->idleSince_ = std::chrono::steady_clock::now();
            inputs_.push_front(std::move(input));
            while (inputs_.size() > countLimit) {
                closing.push_back(std::move(inputs_.back()));
                inputs_.pop_back();
            }
            limitPictures();
            if (!closer_)
                closer_ = std::make_unique<SerialQueue>("com.qorvane.Velmora.idle-film-inputs");
            closer_->asyncAfter(std::chrono::duration<double>(idleLimit).count() + 0.5, [this] { closeIdle(); });
        }
    }

    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return inputs_.size();
    }

    void closeAll()
    {
        std::list<std::unique_ptr<FilmInput>> closing;
        std::lock_guard lock(mutex_);
        closing.swap(inputs_);
        // `closing` is destroyed after the lock is released (declared first)
    }

private:
    // Drops every first picture but the most recently kept one of each film, and the older films' pictures
    // beyond the byte limit.
    void limitPictures()
    {
        std::set<std::string> films;
        std::size_t bytes = 0;
        for (const auto& input : inputs_) {
            auto& picture = input->picture_;
            if (!picture)
                continue;
            if (!films.insert(input->film_).second) {
                picture.reset();
                continue;
            }
            bytes += ffmpeg::bufferBytes(picture->frame.get());
            if (bytes > pictureBytesLimit)
                picture.reset();
        }
    }

    void closeIdle()
    {
        std::list<std::unique_ptr<FilmInput>> closing;
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = inputs_.begin(); it != inputs_.end();) {
            if (now - (*it)->idleSince_ >= idleLimit) {
                closing.push_back(std::move(*it));
                it = inputs_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<std::unique_ptr<FilmInput>> inputs_; // the most recently kept first
    std::unique_ptr<SerialQueue> closer_;           // declared last: its thread ends before the inputs close
};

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

std::shared_ptr<FilmMediaAsset> FilmMediaAsset::open(const std::filesystem::path& path, const CancelCheck& cancelled,
                                                     const FirstPictureHandler& firstPicture)
{
    if (cancelled && cancelled())
        throw Error::cancelled();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::shared_ptr<FilmMediaAsset> asset;
    if (extension == ".mkv") {
        MatroskaResourceLoader::FirstPicture provisional;
        if (firstPicture)
            provisional = [&](std::shared_ptr<MatroskaResourceLoader> loader) {
                const double duration = loader->duration();
                // Its inputs read another movie than the film's own: they are never kept for the film's readers.
                firstPicture(FirstPicture{matroska(std::move(loader), path, false), duration});
            };
        asset = matroska(std::make_shared<MatroskaResourceLoader>(path, cancelled, provisional), path, true);
    } else {
        std::string identity;
        asset = fromSource(openRegularFile(path, identity), path);
        asset->identity_ = std::move(identity);
    }
    if (cancelled && cancelled())
        throw Error::cancelled();
    return asset;
}

std::shared_ptr<FilmMediaAsset> FilmMediaAsset::matroska(std::shared_ptr<MatroskaResourceLoader> loader,
                                                         const std::filesystem::path& path, bool kept)
{
    // The asset holds the loader as its byte source, so the Matroska file stays open as long as the asset.
    const double rate = loader->frameRate();
    const bool soundApart = !loader->header()->decoded.empty();
    const std::string identity = kept ? "mkv:" + loader->identity().key() : std::string();
    auto asset = fromSource(std::move(loader), path, rate);
    asset->identity_ = identity;
    asset->soundApart_ = soundApart;
    asset->url_ = "velmora-mkv://local/" + Uuid::random().toString() + ".mov";
    asset->inputFormat_ = "mov";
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

void FilmMediaAsset::Opening::close(std::unique_ptr<Opening> opening)
{
    if (!opening)
        return;
    opening->cancel();
    closingQueue().async([opening = std::shared_ptr<Opening>(std::move(opening))]() mutable { opening.reset(); });
}

FilmMediaAsset::Opening::~Opening()
{
    cancel();
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<FilmMediaAsset::Opening> FilmMediaAsset::openAsync(const std::filesystem::path& path,
                                                                   std::function<void(Opened)> completion,
                                                                   FirstPictureHandler firstPicture)
{
    auto opening = std::unique_ptr<Opening>(new Opening());
    opening->thread_ = std::thread([state = opening->state_, path, completion = std::move(completion),
                                    firstPicture = std::move(firstPicture)] {
        pthread_setname_np(pthread_self(), "film-opening");
        Opened result;
        try {
            result.asset = open(path, [&state] { return state->cancelled.load(); }, firstPicture);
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
    if (cursor->cancelled) {
        if (cursor->cancelled())
            return AVERROR_EXIT;
        OpeningStages::unit(OpeningStage::input);
    }
    const std::int64_t count = cursor->source->read(cursor->position, buffer, size);
    if (count < 0)
        return AVERROR(EIO);
    if (count == 0)
        return AVERROR_EOF;
    cursor->position += count;
    return static_cast<int>(count);
}

int FilmInput::interrupted(void* opaque)
{
    const auto* cursor = static_cast<const Cursor*>(opaque);
    return cursor->cancelled && cursor->cancelled() ? 1 : 0;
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

std::unique_ptr<FilmInput> FilmMediaAsset::openInput(const CancelCheck& cancelled) const
{
    return takeOrOpen(source_, identity_, url_, inputFormat_, displayName(), cancelled);
}

std::function<std::unique_ptr<FilmInput>()> FilmMediaAsset::inputOpener() const
{
    return [source = source_, film = identity_, url = url_, format = inputFormat_, name = displayName()] {
        return takeOrOpen(source, film, url, format, name);
    };
}

std::unique_ptr<FilmInput> FilmMediaAsset::takeOrOpen(const std::shared_ptr<FilmByteSource>& source,
                                                      const std::string& film, const std::string& url,
                                                      const std::string& inputFormat, const std::string& name,
                                                      const CancelCheck& cancelled)
{
    if (!film.empty())
        if (auto input = IdleFilmInputs::shared().take(film, source))
            return input;
    auto input = openFresh(source, url, inputFormat, name, cancelled);
    input->film_ = film;
    return input;
}

namespace {

// Moves every stream of a QuickTime demuxer back to its first sample, with `leading` the stream sought.
bool seekToFirstSamples(AVFormatContext* context, int leading)
{
    AVStream* stream = context->streams[leading];
    const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
    // Far before the first sample, so the demuxer takes the first sample of `leading` whatever the track's
    // edits; the other streams follow to the first sample's time.
    constexpr std::int64_t before = std::int64_t(1) << 40;
    return first && av_seek_frame(context, leading, first->timestamp - before, AVSEEK_FLAG_BACKWARD) >= 0;
}

// Whether the next packet of every stream with samples is that stream's first sample.
bool readsFromFirstSamples(AVFormatContext* context)
{
    std::vector<bool> pending(context->nb_streams, false);
    std::size_t left = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (avformat_index_get_entries_count(context->streams[i]) > 0) {
            pending[i] = true;
            ++left;
        }
    ffmpeg::Packet packet = ffmpeg::makePacket();
    // A stream whose first sample lies far behind the others' is not waited for: its input is not kept.
    for (int read = 0; left > 0 && read < 256; ++read) {
        if (!packet || av_read_frame(context, packet.get()) < 0)
            return false;
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (index < pending.size() && pending[index]) {
            if (packet->pos != avformat_index_get_entry(context->streams[index], 0)->pos)
                return false;
            pending[index] = false;
            --left;
        }
        av_packet_unref(packet.get());
    }
    return left == 0;
}

// Rewinds a used QuickTime input to the state of a new one: every stream read again from its first sample
// (the demuxer's seek moves the other streams to the sought stream's time, which may be past their first
// sample; the earliest stream is tried first and the result checked by reading). False when it cannot be.
bool rewind(FilmInput& input, const std::shared_ptr<FilmByteSource>& source)
{
    AVFormatContext* context = input.context();
    if (!context || !context->iformat || !std::strstr(context->iformat->name, "mov") || !context->pb
        || context->pb->error || (source && source->failure()))
        return false;
    std::vector<int> order;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        context->streams[i]->discard = AVDISCARD_DEFAULT;
        if (avformat_index_get_entries_count(context->streams[i]) > 0)
            order.push_back(static_cast<int>(i));
    }
    const auto firstTime = [&](int index) { return avformat_index_get_entry(context->streams[index], 0)->timestamp; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return av_compare_ts(firstTime(a), context->streams[a]->time_base, firstTime(b),
                             context->streams[b]->time_base) < 0;
    });
    for (const int leading : order)
        if (seekToFirstSamples(context, leading) && readsFromFirstSamples(context))
            return seekToFirstSamples(context, leading) && !context->pb->error;
    return false;
}

} // namespace

void FilmMediaAsset::recycleInput(std::unique_ptr<FilmInput> input, bool unread)
{
    if (!input || input->film_.empty() || !input->cursor_)
        return;
    if (!unread && !rewind(*input, input->cursor_->source))
        return;
    IdleFilmInputs::shared().keep(std::move(input));
}

std::size_t FilmMediaAsset::idleInputCount() { return IdleFilmInputs::shared().count(); }

void FilmMediaAsset::closeIdleInputs() { IdleFilmInputs::shared().closeAll(); }

void FilmMediaAsset::setMemoryShort(std::optional<bool> isShort)
{
    fixedMemoryShort = isShort ? int(*isShort) : -1;
}

std::unique_ptr<FilmInput> FilmMediaAsset::openFresh(const std::shared_ptr<FilmByteSource>& source,
                                                     const std::string& url, const std::string& inputFormat,
                                                     const std::string& name, const CancelCheck& cancelled)
{
    // The film layer reports every failure itself; FFmpeg's own console messages would only repeat them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<FilmInput> input(new FilmInput());
    input->cursor_ = std::make_unique<FilmInput::Cursor>(FilmInput::Cursor{source, 0, {}});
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
    // A cancelled opening stops at FFmpeg's next read or packet; the input forgets the check once it is open.
    input->cursor_->cancelled = cancelled;
    context->interrupt_callback = {&FilmInput::interrupted, input->cursor_.get()};
    const auto stopIfCancelled = [&] {
        if (cancelled && cancelled())
            throw Error::cancelled();
    };
    // On failure avformat_open_input frees the context itself.
    const AVInputFormat* format = inputFormat.empty() ? nullptr : av_find_input_format(inputFormat.c_str());
    // FFmpeg reads through the I/O above and never opens the name. Under a scheme it does not know (the
    // Matroska URL's) it takes the bytes for a network stream and compares the times of every sample of every
    // track with every other track's to size its buffers, tens of milliseconds for a long film; the bytes are a
    // local file's, so it is given the name without the scheme.
    const std::size_t scheme = url.find("://");
    const std::string openedName = scheme == std::string::npos ? url : url.substr(scheme + 3);
    int result = avformat_open_input(&context, openedName.c_str(), format, nullptr);
    if (result < 0) {
        stopIfCancelled();
        throw corruptFilm(name, "is damaged or is not a film Velmora can read. Choose another film.");
    }
    input->format_.reset(context);
    stopIfCancelled();
    result = avformat_find_stream_info(context, nullptr);
    stopIfCancelled();
    if (result < 0)
        throw corruptFilm(name, "is damaged: its streams could not be read (" +
                                                    ffmpeg::errorText(result) + "). Choose another film.");
    input->cursor_->cancelled = nullptr;
    context->interrupt_callback = {nullptr, nullptr};
    return input;
}
