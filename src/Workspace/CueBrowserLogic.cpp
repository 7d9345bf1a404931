#include "Workspace/CueBrowserLogic.h"

#include "Show/ShowTimecode.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace CueBrowserLogic {

QString foldedForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (!c.isMark())
            result.append(c);
    return result.toCaseFolded();
}

namespace {

// The query's words, folded as the text they are looked for in.
QStringList searchTerms(const QString& query)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList terms = query.split(whitespace, Qt::SkipEmptyParts);
    for (QString& term : terms)
        term = foldedForSearch(term);
    return terms;
}

bool matchesTerms(const QStringList& terms, const QString& name, const QString& timecode)
{
    if (terms.isEmpty())
        return true;
    const QString haystack = foldedForSearch(name + " " + timecode);
    return std::all_of(terms.begin(), terms.end(), [&](const QString& term) { return haystack.contains(term); });
}

} // namespace

bool matches(const QString& query, const QString& name, const QString& timecode)
{
    return matchesTerms(searchTerms(query), name, timecode);
}

std::string name(const ShowAct& act, const ShowCue& cue, const LiveCue& live)
{
    return act.selectedCueID == cue.id ? live.name : cue.name;
}

std::string timecode(const ShowAct& act, const ShowCue& cue, const LiveCue& live)
{
    return act.selectedCueID == cue.id ? live.timecode : cue.project.smpteTimecode;
}

std::vector<const ShowCue*> listedCues(const ShowAct* act, const QString& search, const LiveCue& live)
{
    if (!act)
        return {};
    struct Keyed {
        const ShowCue* cue;
        double start;
    };
    const QStringList terms = searchTerms(search);
    std::vector<Keyed> kept;
    kept.reserve(act->cues.size());
    for (const auto& cue : act->cues) {
        const std::string text = timecode(*act, cue, live);
        if (!terms.isEmpty() && !matchesTerms(terms, QString::fromStdString(name(*act, cue, live)), QString::fromStdString(text)))
            continue;
        const auto seconds = ShowTimecode::seconds(text, act->frameRate);
        kept.push_back({&cue, seconds ? *seconds : std::numeric_limits<double>::infinity()});
    }
    // Identifiers order as their text does.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.cue->id < b.cue->id;
    });
    std::vector<const ShowCue*> listed;
    listed.reserve(kept.size());
    for (const auto& entry : kept)
        listed.push_back(entry.cue);
    return listed;
}

std::optional<Uuid> movedHighlight(const std::vector<Uuid>& ids, const std::optional<Uuid>& current, int delta)
{
    if (ids.empty())
        return std::nullopt;
    const auto found = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
    if (found == ids.end())
        return delta < 0 ? ids.back() : ids.front();
    const auto index = static_cast<long>(found - ids.begin()) + delta;
    return ids[static_cast<std::size_t>(std::clamp(index, 0L, static_cast<long>(ids.size()) - 1))];
}

} // namespace CueBrowserLogic
