/*
 * Turns free text into usable file names and writes a batch of files so that its folder appears
 * complete or not at all. The runner checks names, durations and destination first, then has the
 * caller's encoder write the items in order into a hidden sibling folder. One rename at the end
 * gives that folder its final name; an error or cancellation before then removes it. Durations
 * double as progress weights, and nothing is kept between calls.
 */
#include "ExportWorkflow/CueBatchExporter.h"

#include "Export/ExportError.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Platform/TemporaryJournal.h"
#include "Platform/Uuid.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include <sys/stat.h>

namespace CueBatchExporter {

namespace {

constexpr std::size_t safeNameLimit = 100; // bytes of UTF-8
constexpr double progressCeiling = 0.999;  // until the folder is in place

// The format category covers invisible characters such as zero-width joiners and direction marks,
// which would make two names look alike or read in the wrong order.
bool isSeparatorOrControl(char32_t c)
{
    if (c == U'/' || c == U':' || c == U'\\')
        return true;
    const auto category = QChar::category(static_cast<char32_t>(c));
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isTrimmed(char32_t c)
{
    if (c == U'.' || c == U' ')
        return true;
    const auto category = QChar::category(static_cast<char32_t>(c));
    return QChar::isSpace(static_cast<char32_t>(c)) || category == QChar::Separator_Space
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as taken.
bool isTaken(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

Error invalidFileName()
{
    return Error(Error::Domain::file, Error::FileCode::writeInvalidFileName,
                 "The batch could not be written because a file name is not valid. Rename the cues or acts, then try again.");
}

// A name that stays one entry of its folder: not empty, not "." or "..", no "/" and no NUL.
bool isOneComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Runs while another error is being handled; the error_code overload keeps a failed removal from
// replacing that error.
void removeQuietly(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

// Replaces first, then trims, then cuts to length: " Act 1/2. " becomes "Act 1-2".
std::string safeName(std::string_view name, std::string_view fallback)
{
    const std::u32string characters = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdU32String();
    std::u32string replaced;
    replaced.reserve(characters.size());
    for (char32_t c : characters)
        replaced.push_back(isSeparatorOrControl(c) ? U'-' : c);

    auto first = std::find_if_not(replaced.begin(), replaced.end(), isTrimmed);
    // The backward search stops at `first`, so a text of nothing but dots and blanks gives an
    // empty range instead of running past it.
    auto last = std::find_if_not(replaced.rbegin(), std::make_reverse_iterator(first), isTrimmed).base();
    const QString trimmed = QString::fromStdU32String(std::u32string(first, last));

    // Whole user-perceived characters only; the first one that does not fit ends the name.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype kept = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next != -1; next = graphemes.toNextBoundary()) {
        // Boundaries count UTF-16 units while the limit counts UTF-8 bytes, hence the conversion
        // at each step. After 99 plain letters an "é" would make 101 bytes, so the name ends at
        // 99.
        if (static_cast<std::size_t>(trimmed.left(next).toUtf8().size()) > safeNameLimit)
            break;
        kept = next;
    }
    const QByteArray result = trimmed.left(kept).toUtf8();
    if (result.isEmpty())
        return std::string(fallback);
    return result.toStdString();
}

std::filesystem::path availableFolder(const std::filesystem::path& parent, std::string_view name)
{
    const std::string base = safeName(name, "Cue Exports");
    std::filesystem::path candidate = parent / base;
    // Numbering starts at 2 because the plain name is the first: with "Reel" taken, "Reel (2)" is
    // tried next. The answer can be outdated by the time it is used, which is why `publish`
    // refuses to replace.
    for (int n = 2; isTaken(candidate); ++n)
        candidate = parent / (base + " (" + std::to_string(n) + ")");
    return candidate;
}

void publish(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    FileSystem::renameNoReplace(source, destination);
}

void runItems(const std::vector<std::string>& filenames, const std::vector<double>& durations,
              const std::filesystem::path& to, const std::function<bool()>& cancelled, const Progress& progress,
              const std::function<void(std::size_t index, const std::filesystem::path& file,
                                       const std::function<void(double)>& itemProgress)>& encode)
{
    if (to.empty() || !to.is_absolute() || !to.has_filename() || filenames.empty()
        || filenames.size() != durations.size())
        throw invalidFileName();
    std::set<QString> seen;
    for (std::size_t i = 0; i < filenames.size(); ++i) {
        // NaN needs the isfinite test, since it would pass the comparison with zero.
        if (!std::isfinite(durations[i]) || durations[i] <= 0 || !isOneComponent(filenames[i]))
            throw invalidFileName();
        // Canonically equivalent spellings name the same file to the user.
        const QString canonical = QString::fromStdString(filenames[i]).normalized(QString::NormalizationForm_C);
        if (!seen.insert(canonical).second)
            throw invalidFileName();
    }
    // An early refusal that spares the encoding work; the rename at the end still decides if the
    // name is taken meanwhile.
    if (isTaken(to))
        throw Error(Error::Domain::file, Error::FileCode::writeFileExists,
                    "An item named " + Error::quotedName(to) + " already exists. Choose another folder, then try again.");
    if (cancelled())
        throw ExportErrors::make(ExportError::cancelled);

    const FileSystem::TemporaryArea area(to.parent_path(), [](const std::filesystem::path& name) {
        return FileSystem::isHiddenTemporaryName(name.string());
    });
    // Placed beside `to`, so the last step is a rename within one parent folder and not a copy.
    const std::filesystem::path temporary = to.parent_path() / (".Velmora-Batch-" + Uuid::random().toString());
    const TemporaryJournal::Entry noted(temporary, TemporaryJournal::Entry::Kind::folder);
    std::error_code created;
    // create_directory returns false without an error when the folder already exists. That is
    // refused as well, so the batch does not write into, or later remove, a folder it did not
    // make.
    if (!std::filesystem::create_directory(temporary, created)) {
        if (created)
            throw Error::writeFailure(created, to, Error::Item::folder);
        throw Error::fromErrno(EEXIST, to, Error::Item::folder);
    }
    try {
        double total = 0;
        for (double duration : durations)
            total += duration;
        // Finite durations can still add up to infinity, which would make the fractions below
        // meaningless.
        if (!std::isfinite(total) || total <= 0)
            throw ExportErrors::make(ExportError::invalidFrameRate);

        double completed = 0;
        for (std::size_t i = 0; i < filenames.size(); ++i) {
            const int index = static_cast<int>(i);
            if (cancelled())
                throw ExportErrors::make(ExportError::cancelled);
            progress(index, completed / total);
            const double weight = durations[i];
            // `done` is a copy of the time completed before this item. With durations 10 and 30,
            // the second item at one half gives (0.5 * 30 + 10) / 40 = 0.625.
            encode(i, temporary / filenames[i], [&, index, weight, done = completed](double fraction) {
                const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
                progress(index, std::clamp((clamped * weight + done) / total, 0.0, progressCeiling));
            });
            // The encoder may return normally when cancelled, so its return alone does not prove
            // the file whole.
            if (cancelled())
                throw ExportErrors::make(ExportError::cancelled);
            completed += weight;
        }
        // Inside the try block, so a refused rename also removes the temporary folder.
        publish(temporary, to);
    } catch (const Error& error) {
        removeQuietly(temporary);
        throw error.reportedAs(temporary, to);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    progress(static_cast<int>(filenames.size()) - 1, 1.0);
}

} // namespace CueBatchExporter
