/*
 * Keeps film indexes on disk, one file per file identity, so that a later opening need not walk
 * the film again. Saving encodes the index, writes it and prunes the folder. Loading applies its
 * tests in turn: the tag, key, length and checksum, then the bounds of the fields, then agreement
 * with the film's size, and last the clusters in the film itself. A failed test just means there
 * is no index, while a cancellation leaves as an exception. Fields carry no names or types, so
 * encode and decode must list them in the same order.
 */
#include "Matroska/MatroskaIndexStore.h"

#include "Matroska/MatroskaParser.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/ProcessEnd.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// The last two characters are the format's version: a new version makes every earlier file no index.
constexpr char tag[8] = {'V', 'M', 'K', 'V', 'I', 'X', '0', '2'};
// The reader compares stored lengths and counts with these limits, so a damaged number cannot ask
// for a huge allocation.
constexpr std::size_t maxText = 4096;
constexpr std::size_t maxConfiguration = 1048576;
constexpr std::size_t maxTracks = 64;
// The largest index the parser makes, with room for its tracks.
constexpr std::size_t maxStoredBytes = 128 * 1048576;

// Appends values one after another in the machine's own byte order, without padding. Texts and
// byte arrays are preceded by a 64-bit length, so "A_AC3" takes 8 + 5 = 13 bytes.
class Writer {
public:
    template <typename T>
    void put(T value)
    {
        // Keeps out types that own memory, whose raw bytes would be pointers that mean nothing in
        // a later run.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const char*>(&value);
        out.append(bytes, sizeof value);
    }
    void put(const std::string& text)
    {
        put<std::uint64_t>(text.size());
        out.append(text);
    }
    void put(const std::vector<std::uint8_t>& bytes)
    {
        put<std::uint64_t>(bytes.size());
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::string out;
};

// Reads back what Writer appends. `position_` never passes the end, so the subtractions from the
// size cannot wrap. A failed read may already have consumed a length, so reading must stop at the
// first false.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <typename T>
    bool get(T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() - position_ < sizeof value)
            return false;
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += sizeof value;
        return true;
    }
    // Bools need their own overload because copying a byte other than 0 or 1 into a bool is
    // undefined behaviour; such a byte is treated as damage here.
    bool get(bool& value)
    {
        std::uint8_t byte = 0;
        if (!get(byte) || byte > 1)
            return false;
        value = byte == 1;
        return true;
    }
    bool get(std::string& text, std::size_t limit)
    {
        std::uint64_t length = 0;
        // The length is held against both the limit and the bytes left before anything is
        // allocated or copied.
        if (!get(length) || length > limit || bytes_.size() - position_ < length)
            return false;
        text.assign(reinterpret_cast<const char*>(bytes_.data() + position_), length);
        position_ += length;
        return true;
    }
    bool get(std::vector<std::uint8_t>& data, std::size_t limit)
    {
        std::uint64_t length = 0;
        if (!get(length) || length > limit || bytes_.size() - position_ < length)
            return false;
        data.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + length));
        position_ += length;
        return true;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A 64-bit checksum of the payload, a word at a time: it only has to notice a damaged or cut file. `nextUnit` is
// called before each `unitBytes` of it.
std::uint64_t checksum(std::span<const std::uint8_t> bytes, const std::function<void()>& nextUnit = {})
{
    // Units of whole words mean that only the end of the data can leave a remainder for the byte
    // loop. An input of 20 bytes is taken as two words and four single bytes.
    static_assert(MatroskaIndexStore::unitBytes % 8 == 0);
    std::uint64_t hash = 1469598103934665603ULL;
    std::size_t i = 0;
    while (i + 8 <= bytes.size()) {
        if (nextUnit)
            nextUnit();
        for (const std::size_t end = std::min(bytes.size(), i + MatroskaIndexStore::unitBytes); i + 8 <= end; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            hash = (hash ^ word) * 1099511628211ULL;
            // The multiplication carries a changed bit only upwards; this shift brings the high
            // bits back down so that they affect the low ones in the next step.
            hash ^= hash >> 29;
        }
    }
    for (; i < bytes.size(); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

// Asks `cancelled` before a unit of loading a kept index: throws when it says so, else the unit starts.
void nextUnit(const std::function<bool()>& cancelled)
{
    if (cancelled && cancelled())
        throw Error::cancelled();
    OpeningStages::unit(OpeningStage::storedIndex);
}

// Whether a kept index can be the film's before the film is read: the film's size, and its frames lying from the
// first cluster to the end of the last, the last frame in the last cluster, giving the duration the index says.
// An index cut short (a film of 30 s kept as one of 20 s) loses the frames of its last cluster.
bool agrees(const MatroskaIndexStore::Kept& kept, const MatroskaFileIdentity& identity)
{
    const MatroskaIndex& index = kept.index;
    const MatroskaParser::ClusterMark& first = kept.clusters.first;
    const MatroskaParser::ClusterMark& last = kept.clusters.last;
    // Once these hold, the file size fits the unsigned type and both cluster offsets are in order,
    // with the last cluster ending inside the film.
    if (identity.size < 0 || index.size != static_cast<std::uint64_t>(identity.size) || first.offset > last.offset
        || last.end > index.size)
        return false;
    std::uint64_t latest = 0;
    for (const MatroskaTrack& track : index.tracks)
        for (const MatroskaSample& sample : track.samples) {
            // The offset is compared with the end first, so the subtraction cannot wrap; comparing
            // the remainder with the size avoids a sum that could overflow.
            if (sample.offset < first.offset || sample.offset > last.end || last.end - sample.offset < sample.size)
                return false;
            latest = std::max(latest, sample.offset);
        }
    const double duration = MatroskaIndex::durationOf(index.tracks);
    // If the last cluster starts at 900 and the latest frame at 880, the index is refused. The
    // durations can be compared exactly because doubles are stored bit for bit and the same frames
    // give the same result again.
    return latest > last.offset && duration == index.duration;
}

} // namespace

// The file is the tag, the key, the payload's length and checksum, then the payload: cluster
// marks, film size, duration and tracks, each track followed by its samples. A change to this
// order or to a field's width also needs a change in decode and a new version in the tag.
std::string MatroskaIndexStore::encode(const std::string& key, const MatroskaIndex& index,
                                       const MatroskaParser::ClusterMarks& clusters)
{
    Writer payload;
    for (const MatroskaParser::ClusterMark& mark : {clusters.first, clusters.last}) {
        payload.put(mark.offset);
        payload.put(mark.end);
        payload.put(mark.timestamp);
    }
    payload.put(index.size);
    payload.put(index.duration);
    payload.put<std::uint64_t>(index.tracks.size());
    for (const MatroskaTrack& track : index.tracks) {
        payload.put(track.number);
        payload.put(track.kind);
        // Written as one byte of 0 or 1, the form that the reader's bool overload accepts.
        payload.put<std::uint8_t>(track.enabled);
        payload.put(track.codec);
        payload.put(track.configuration);
        payload.put(track.name);
        payload.put(track.defaultDuration);
        payload.put(track.codecDelay);
        payload.put(track.endPadding);
        payload.put(track.width);
        payload.put(track.height);
        payload.put(track.displayWidth);
        payload.put(track.displayHeight);
        payload.put(track.primaries);
        payload.put(track.transfer);
        payload.put(track.matrix);
        payload.put<std::uint8_t>(track.fullRange);
        payload.put(track.sampleRate);
        payload.put(track.channels);
        payload.put(track.bitDepth);
        payload.put(track.channelMask);
        payload.put(track.audioProfile);
        payload.put<std::uint64_t>(track.samples.size());
        for (const MatroskaSample& sample : track.samples) {
            payload.put(sample.offset);
            payload.put(sample.size);
            payload.put(sample.time);
            payload.put(sample.duration);
            payload.put<std::uint8_t>(sample.sync);
        }
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(payload.out.data());
    // The payload is finished first because its length and checksum stand ahead of it in the file.
    Writer file;
    file.out.append(tag, sizeof tag);
    file.put(key);
    file.put<std::uint64_t>(payload.out.size());
    file.put(checksum({data, payload.out.size()}));
    file.out += payload.out;
    // The move is explicit because a member of a local object, unlike the object itself, would be
    // copied on return.
    return std::move(file.out);
}

std::optional<MatroskaIndexStore::Kept> MatroskaIndexStore::decode(const std::string& key,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  const std::function<bool()>& cancelled)
{
    const auto unit = [&cancelled] { nextUnit(cancelled); };
    if (bytes.size() < sizeof tag || std::memcmp(bytes.data(), tag, sizeof tag) != 0)
        return std::nullopt;
    Reader file(bytes.subspan(sizeof tag));
    std::string storedKey;
    std::uint64_t length = 0;
    std::uint64_t sum = 0;
    // The key is compared before the checksum, so a file of another film is dropped without
    // reading its payload. The length must equal what is left exactly, which refuses both a cut
    // file and one with bytes added.
    if (!file.get(storedKey, maxText) || storedKey != key || !file.get(length) || !file.get(sum)
        || length != file.remaining() || checksum(file.rest(), unit) != sum)
        return std::nullopt;

    Reader in(file.rest());
    Kept kept;
    for (MatroskaParser::ClusterMark* mark : {&kept.clusters.first, &kept.clusters.last})
        if (!in.get(mark->offset) || !in.get(mark->end) || !in.get(mark->timestamp))
            return std::nullopt;
    MatroskaIndex& index = kept.index;
    std::uint64_t trackCount = 0;
    if (!in.get(index.size) || !in.get(index.duration) || !in.get(trackCount) || trackCount > maxTracks)
        return std::nullopt;
    std::uint64_t samples = 0;
    for (std::uint64_t t = 0; t < trackCount; ++t) {
        MatroskaTrack track;
        std::uint64_t sampleCount = 0;
        // The chain stops at the first field that fails, and its order is that of encode. The
        // count comes last, so it is still 0 if an earlier field could not be read.
        const bool read = in.get(track.number) && in.get(track.kind) && in.get(track.enabled)
                          && in.get(track.codec, maxText) && in.get(track.configuration, maxConfiguration)
                          && in.get(track.name, maxText) && in.get(track.defaultDuration) && in.get(track.codecDelay)
                          && in.get(track.endPadding) && in.get(track.width) && in.get(track.height)
                          && in.get(track.displayWidth) && in.get(track.displayHeight) && in.get(track.primaries)
                          && in.get(track.transfer) && in.get(track.matrix) && in.get(track.fullRange)
                          && in.get(track.sampleRate) && in.get(track.channels) && in.get(track.bitDepth)
                          && in.get(track.channelMask) && in.get(track.audioProfile) && in.get(sampleCount);
        samples += sampleCount;
        if (!read || samples > static_cast<std::uint64_t>(MatroskaParser::maxSamples))
            return std::nullopt;
        track.samples.resize(sampleCount);
        for (std::size_t i = 0; i < track.samples.size(); ++i) {
            // Cancellation is asked once per `unitSamples` samples, starting with the first, so a
            // long track can be abandoned midway without a call for each sample.
            if (i % unitSamples == 0)
                unit();
            MatroskaSample& sample = track.samples[i];
            if (!in.get(sample.offset) || !in.get(sample.size) || !in.get(sample.time) || !in.get(sample.duration)
                || !in.get(sample.sync))
                return std::nullopt;
        }
        index.tracks.push_back(std::move(track));
    }
    // Bytes left over mean that the fields were not laid out as read here, even though the
    // checksum matched.
    if (in.remaining() != 0)
        return std::nullopt;
    return kept;
}

// The name holds the whole identity, so a film that has changed looks for another file, and the
// old one stays until pruning removes it. Colons become hyphens only in the name; the key inside
// the file keeps them.
std::filesystem::path MatroskaIndexStore::fileFor(const MatroskaFileIdentity& identity) const
{
    std::string name = identity.key();
    std::replace(name.begin(), name.end(), ':', '-');
    return folder_ / (name + ".index");
}

std::optional<MatroskaIndex> MatroskaIndexStore::load(const MatroskaFileIdentity& identity, int film,
                                                      const std::function<bool()>& cancelled) const
{
    // A missing, unreadable or oversized file is treated like a damaged one: the caller gets no
    // index and no error.
    try {
        const std::filesystem::path path = fileFor(identity);
        nextUnit(cancelled);
        const std::string bytes = FileSystem::readRegularFile(path, maxStoredBytes);
        auto kept = decode(identity.key(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                           cancelled);
        if (!kept)
            return std::nullopt;
        nextUnit(cancelled); // the check against the film
        // This test needs only what is already in memory, so it comes before the one that uses the
        // film's descriptor.
        if (!agrees(*kept, identity))
            return std::nullopt;
        MatroskaParser reader(film, cancelled);
        if (!reader.holdsClusters(kept->clusters))
            return std::nullopt;
        // Newly used: the last to go when the folder is pruned.
        std::error_code ignored;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ignored);
        return std::move(kept->index);
    } catch (const Error& error) {
        if (error.isCancellation())
            throw; // the opening ends here, rather than walking the film instead
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void MatroskaIndexStore::save(const MatroskaFileIdentity& identity, const MatroskaIndex& index,
                              const MatroskaParser::ClusterMarks& clusters) const
{
    // A process that is ending does not wait for a cancelled opening, only for a file being written.
    const ProcessEnd::Hold hold;
    // The hold lasts until the function returns, so it covers the encoding, the write and the
    // pruning.
    if (!hold)
        return;
    try {
        const std::string bytes = encode(identity.key(), index, clusters);
        // load() reads no more than this, so a larger file would take up space without ever being
        // used.
        if (bytes.size() > maxStoredBytes)
            return;
        std::filesystem::create_directories(folder_);
        FileSystem::writeFileAtomically(fileFor(identity), bytes, FileSystem::Links::replace);
        // Runs after the write so that the new file counts towards the limits.
        prune();
    } catch (const std::exception&) {
        // Not kept: the film is indexed again next time.
    }
}

// Removes the files used longest ago until the folder is within its count and size limits. Files
// without the .index extension are left alone, and a file that cannot be removed is passed over.
void MatroskaIndexStore::prune() const
{
    struct Stored {
        std::filesystem::path path;
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
    };
    std::vector<Stored> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        std::error_code ignored;
        if (entry.path().extension() == ".index" && entry.is_regular_file(ignored))
            files.push_back({entry.path(), entry.last_write_time(ignored), entry.file_size(ignored)});
    }
    // Newest first by write time. As load() renews that time, this is the order of last use and
    // not of creation.
    std::sort(files.begin(), files.end(), [](const Stored& a, const Stored& b) { return a.written > b.written; });
    std::uintmax_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Removed files stay in the total, so once the size limit is passed all older files go
        // too. With a limit of 100 and sizes of 60, 50 and 10, only the first is kept, although 60
        // and 10 would fit.
        total += files[i].size;
        // The newest file stays even when it alone is over the size limit: it was just written to be used.
        if (i > 0 && (i >= countLimit || total > sizeLimit)) {
            std::error_code ignored;
            std::filesystem::remove(files[i].path, ignored);
        }
    }
}
