// MIDI import and files dropped on the main window.

#include "Matroska/FilmMediaAsset.h"
#include "Platform/FileTypes.h"
#include "Platform/MainQueue.h"
#include "Project/DocumentPanels.h"
#include "State/AppState.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace {

// One accepted drop while its items are asked for their locations, one after the other.
struct DropReading {
    std::vector<DropItem> items;
    Uuid token; // the import token when the drop was accepted
    std::vector<std::filesystem::path> urls;
    std::size_t answered = 0;
};

// A newer import, an export or a show save since the drop was accepted ends it without a word.
bool stillWanted(const AppState& app, const Uuid& token)
{
    return app.importGeneration == token && !app.isExporting() && !app.isSavingShow();
}

bool isMIDI(const std::filesystem::path& url)
{
    return FileTypes::conforms(url, FileTypes::Kind::midi);
}

bool isFilm(const std::filesystem::path& url)
{
    return FilmMediaAsset::extensions().count(FileTypes::extension(url)) > 0;
}

void sortDrop(AppState& app, const DropReading& drop)
{
    if (drop.urls.size() < drop.items.size()) {
        app.setLoadError("Some dropped files could not be read. No files were imported.");
        return;
    }
    std::vector<std::filesystem::path> midiFiles;
    std::vector<std::filesystem::path> films;
    bool onlyCuesAndFilms = true;
    for (const auto& url : drop.urls) {
        if (isMIDI(url))
            midiFiles.push_back(url);
        else if (isFilm(url))
            films.push_back(url);
        else
            onlyCuesAndFilms = false;
    }
    if (drop.urls.size() == 1 && FileTypes::extension(drop.urls.front()) == "velmoraproj") {
        app.openProject(drop.urls.front());
        return;
    }
    if (!onlyCuesAndFilms || films.size() > 1) {
        app.setLoadError("Drop MIDI cues and up to one reference movie, or open a single Velmora project.");
        return;
    }
    auto importCues = [token = drop.token, midiFiles](AppState& state) {
        if (stillWanted(state, token))
            state.importMIDIFiles(midiFiles);
    };
    if (films.empty()) {
        importCues(app);
        return;
    }
    // The film comes first, so cues added to a show land against it.
    app.attachReferenceVideo(films.front(), VideoStorage::linked, nullptr,
                             [app = QPointer<AppState>(&app), importCues] {
                                 if (app)
                                     importCues(*app);
                             });
}

void askNext(const QPointer<AppState>& app, const std::shared_ptr<DropReading>& drop)
{
    if (drop->answered == drop->items.size()) {
        sortDrop(*app, *drop);
        return;
    }
    // The item answers on any thread; only its first answer counts, and it resumes on the main loop.
    auto once = std::make_shared<std::atomic<bool>>(false);
    drop->items[drop->answered].loadFileURL([app, drop, once](std::optional<std::filesystem::path> url) {
        if (once->exchange(true))
            return;
        MainQueue::deliver(app, [app, drop, url = std::move(url)](AppState& state) {
            if (url)
                drop->urls.push_back(*url);
            ++drop->answered;
            if (stillWanted(state, drop->token))
                askNext(app, drop);
        });
    });
}

} // namespace

bool AppState::handleDrop(std::vector<DropItem> providers)
{
    std::erase_if(providers, [](const DropItem& item) { return !item.hasFileURL || !item.loadFileURL; });
    if (providers.empty() || isExporting() || isSavingShow())
        return false;
    auto drop = std::make_shared<DropReading>();
    drop->items = std::move(providers);
    drop->token = importGeneration;
    const QPointer<AppState> self(this);
    MainQueue::deliver(self, [self, drop](AppState& state) {
        if (stillWanted(state, drop->token))
            askNext(self, drop);
    });
    return true;
}

void AppState::importMIDI()
{
    UserInteraction::OpenPanel panel;
    panel.title = "Import MIDI";
    panel.fileExtensions = FileTypes::extensions(FileTypes::Kind::midi);
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = true;
    DocumentPanels::runOpenPanel(*this, std::move(panel), [](AppState& app, const std::vector<Path>& chosen) {
        app.importMIDIFiles(chosen);
    });
}
