/*
 * Gathers what playback must know about a film from its opened container, and converts between
 * stream timestamps and film seconds. Loading opens an input, reads it and hands it back for
 * reuse, while reading also rejects films that lack a usable picture, size, duration or frame rate
 * by throwing. The time conversions depend on the origin, time base and frame rate that reading
 * fills in, so they are meaningful only on a filled-in object.
 */
#include "Platform/FilmInfo.h"

#include "Platform/FrameGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The rate a film of pictures of several lengths was made at (a phone's or a screen recorder's): that of its
// most common picture length, which the average over the film is not. Nothing when every picture is as long
// (the average is exact) or the index does not list every picture. QuickTime movies list each picture's decode
// time, whose steps are the pictures' lengths.
AVRational nominalRate(const AVStream* video)
{
    AVStream* stream = const_cast<AVStream*>(video);
    const int count = avformat_index_get_entries_count(stream);
    const auto lengthAt = [stream](int i) -> std::int64_t {
        const AVIndexEntry* previous = avformat_index_get_entry(stream, i - 1);
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        return previous && entry ? entry->timestamp - previous->timestamp : 0;
    };
    bool varies = false;
    for (int i = 1; i < count; ++i) {
        // A missing entry, a repeated timestamp or a backward step makes the index unusable. The
        // 0/1 returned fails usableRate, so the caller keeps the rate it had.
        const std::int64_t length = lengthAt(i);
        if (length <= 0)
            return {0, 1};
        varies = varies || length != lengthAt(1);
    }
    if (!varies)
        return {0, 1};
    std::vector<std::int64_t> lengths;
    lengths.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i < count; ++i)
        lengths.push_back(lengthAt(i));
    // Sorting puts equal lengths side by side, so one pass over the runs finds the most common.
    std::sort(lengths.begin(), lengths.end());
    std::int64_t common = lengths.front();
    std::size_t best = 0;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t j = i;
        while (j < lengths.size() && lengths[j] == lengths[i])
            ++j;
        // Only a longer run replaces the best, so on a tie the shorter length, and with it the
        // higher rate, wins.
        if (j - i > best) {
            best = j - i;
            common = lengths[i];
        }
        i = j;
    }
    AVRational rate{0, 1};
    // The bound keeps the product within an int. With a time base of 1/600 and lengths 20, 20 and
    // 40, the common length 20 gives 600/20 = 30 pictures a second, where the average would be
    // 22.5.
    if (common <= std::numeric_limits<int>::max() / std::max(1, video->time_base.num))
        av_reduce(&rate.num, &rate.den, video->time_base.den, common * video->time_base.num, INT_MAX);
    return rate;
}

} // namespace

// Accepts 1 to 1000 pictures a second: 24000/1001 passes, while 0/1 and a bare clock rate such as
// 90000/1 do not.
bool FilmInfo::usableRate(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0)
        return false;
    const double value = av_q2d(rate);
    return std::isfinite(value) && value >= 1 && value <= 1000;
}

FilmInfo FilmInfo::load(const FilmMediaAsset& asset, const std::function<bool()>& cancelled)
{
    auto input = asset.openInput(cancelled);
    // When read throws, the input never reaches recycleInput, so only films that passed its checks
    // are handed on.
    FilmInfo info = read(*input, asset);
    FilmMediaAsset::recycleInput(std::move(input), true); // the player opening next starts from it
    return info;
}

FilmInfo FilmInfo::read(const FilmInput& input, const FilmMediaAsset& asset)
{
    const AVFormatContext* context = input.context();
    const std::string name = asset.displayName();
    FilmInfo info;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        // The first real video stream wins; attached pictures are cover art and are passed over.
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && info.videoStream < 0
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            info.videoStream = static_cast<int>(i);
        else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Both lists grow together, so one index serves both. With video in stream 0 and sound
            // in 1 and 2, the streams are {1, 2} and the names "Track 1" and "Track 2".
            info.audioStreams.push_back(static_cast<int>(i));
            info.audioTracks.push_back("Track " + std::to_string(info.audioStreams.size()));
        }
    }
    if (info.videoStream < 0)
        throw corruptFilm(name, "has no picture track. Choose a film with video.");
    const AVStream* video = context->streams[info.videoStream];
    if (!avcodec_find_decoder(video->codecpar->codec_id))
        throw corruptFilm(name, "uses a picture format Velmora cannot decode (" +
                                           std::string(avcodec_get_name(video->codecpar->codec_id)) +
                                           "). Convert the film to H.264 or ProRes.");
    info.videoTimeBase = video->time_base;
    info.width = video->codecpar->width;
    info.height = video->codecpar->height;
    if (info.width <= 0 || info.height <= 0)
        throw corruptFilm(name, "has a picture without a size. It may be damaged; choose another film.");
    if (info.width > maxPictureSide || info.height > maxPictureSide)
        throw corruptFilm(name, "has a picture larger than " + std::to_string(maxPictureSide) +
                                    " pixels on a side. Choose a smaller copy of the film.");

    // FFmpeg names this demuxer with a comma-separated list, hence the substring search; MP4 files
    // match as well.
    const bool quickTime = context->iformat && std::strstr(context->iformat->name, "mov") != nullptr;
    // The container's start is in microseconds: 1,400,000 becomes an origin of 1.4 s, which
    // filmTime subtracts and videoTimestamp adds back.
    if (!quickTime && context->start_time != AV_NOPTS_VALUE)
        info.origin = static_cast<double>(context->start_time) / AV_TIME_BASE;

    // The container's length is preferred; the video stream's own, counted in its time base, is
    // the fallback.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.duration = static_cast<double>(context->duration) / AV_TIME_BASE;
    else if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
        info.duration = static_cast<double>(video->duration) * av_q2d(video->time_base);
    if (!std::isfinite(info.duration) || info.duration <= 0)
        throw corruptFilm(name, "has no playable duration. It may be truncated or damaged; choose another film.");

    // Later sources override earlier ones: the average rate, the stream's base rate if that is
    // unusable, the most common picture length for QuickTime, and last the rate recorded with the
    // asset.
    AVRational rate = video->avg_frame_rate;
    if (!usableRate(rate))
        rate = video->r_frame_rate;
    if (quickTime)
        if (const AVRational nominal = nominalRate(video); usableRate(nominal))
            rate = nominal;
    if (const auto recorded = asset.sourceFrameRate(); recorded && std::isfinite(*recorded) && *recorded > 0)
        rate = av_d2q(*recorded, 1000000);
    // Checked again because the recorded rate was only tested for being positive: 2000 would
    // replace a good rate and end here.
    if (!usableRate(rate))
        throw corruptFilm(name, "has no usable frame rate. It may be damaged; choose another film.");
    info.frameRateRational = rate;
    info.frameRate = av_q2d(rate);

    AVRational pixelAspect = av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(context),
                                                          const_cast<AVStream*>(video), nullptr);
    const double stretch = pixelAspect.num > 0 && pixelAspect.den > 0 ? av_q2d(pixelAspect) : 1.0;
    // Pixel shape counts, and an unknown one is taken as square: 720x576 with 16:15 pixels gives
    // 768/576, about 1.33. Rotation is not applied, so a quarter turn does not swap the sides
    // here.
    info.displayAspect = static_cast<double>(info.width) * stretch / info.height;
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        // FFmpeg answers the counter-clockwise angle; only quarter turns are shown.
        const double angle = -av_display_rotation_get(matrix);
        // A matrix that cannot be inverted yields NaN, which leaves the rotation untouched.
        if (std::isfinite(angle)) {
            const int quarter = static_cast<int>(std::lround(angle / 90.0));
            // The remainder of a negative number is negative in C++, so 4 is added before the
            // second one: -90 degrees is quarter -1, then 3, then 270.
            info.rotation = ((quarter % 4) + 4) % 4 * 90;
        }
    }

    // Judged from the stream's parameters, whereas the frame converter tests each decoded frame's
    // own tag.
    const auto transfer = video->codecpar->color_trc;
    info.isHDR = transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
    return info;
}

double FilmInfo::filmTime(std::int64_t timestamp, AVRational timeBase) const
{
    return FrameGrid::seconds(timestamp, timeBase) - origin;
}

double FilmInfo::pictureTime(std::int64_t timestamp) const
{
    // Uses the same rate that read settled on, so picture times follow that grid rather than the
    // raw timestamps.
    return FrameGrid::snapped(filmTime(timestamp, videoTimeBase), frameRateRational);
}

std::int64_t FilmInfo::videoTimestamp(double seconds) const
{
    // The inverse of filmTime: with an origin of 1.4 s and a 1/90000 time base, 2 s becomes
    // 306000. Rounding to the nearest tick matters, since truncating a product just below a whole
    // number would land one tick early.
    return static_cast<std::int64_t>(std::llround((seconds + origin) / av_q2d(videoTimeBase)));
}
