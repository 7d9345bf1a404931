#pragma once

#include "Controls/Binding.h"
#include "Controls/StateFollowingView.h"
// Kept from moc, whose parser cannot read the standard headers they bring.
#ifndef Q_MOC_RUN
#include "CueModel/StreamerConfig.h"
#endif

#include <QColor>

#include <optional>
#include <vector>

class AppState;
class QVBoxLayout;

// The streamer page of the inspector. From the streamer selection it shows the single-streamer
// editor (one existing streamer), the multiple-streamer editor (two or more identifiers) or the
// list of every streamer; each face ends with the colour palette.
class StreamerConfigView final : public StateFollowingView {
    Q_OBJECT
public:
    explicit StreamerConfigView(AppState& state, QWidget* parent = nullptr);

    enum class Face { single, multiple, list };
    Face face() const;

    // A read and a write of the streamer with `id`, found again at every use so it follows the
    // streamer when the list is reordered; none when no streamer has the id. A write of a changed
    // value is one "Edit Streamer" step; writes while playing or exporting are dropped.
    std::optional<Binding<StreamerConfig>> safeBinding(const Uuid& id);
    // "Done": asks open fields to commit (a refusal beeps and stops), ends text editing and clears
    // the timeline selection.
    void finishEditing();
    // Adds the add form's colour under its trimmed name, as one "Add Palette Color" step.
    void addPaletteColor();

    // The add form's state, kept while the panel lives.
    QColor newColor = Qt::white;
    QString newColorName;
    bool addingColor = false;

protected:
    QString shape() override;
    void build(QVBoxLayout* layout) override;
    void updated() override;

private:
    void buildSingle(QVBoxLayout* layout, const Uuid& id);
    void buildMultiple(QVBoxLayout* layout);
    void buildList(QVBoxLayout* layout);
    void buildPalette(QVBoxLayout* layout);
    void setAddingColor(bool adding);
    // The selected streamers in list order, gathered once for all the controls that show them.
    const std::vector<const StreamerConfig*>& selectedList();

    AppState& state_;
    // Points into the streamer list; dropped when the streamers or the selection change.
    std::optional<std::vector<const StreamerConfig*>> selected_;
};
