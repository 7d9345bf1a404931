// What the cue's two overlay texts say at the playhead: the counter line and the cue name.

#include "CueModel/CueCounter.h"
#include "Overlay/OverlayCounter.h"
#include "State/AppState.h"

std::vector<OverlayTextLayer> AppState::cueTextLayers()
{
    CueCounter::Reading reading;
    if (midiParser()) {
        CueCounter::Options options;
        options.startingBar = startingBar();
        options.countInOverlay = enableCountInOverlay();
        options.meterOverlay = enableMeterOverlay();
        options.countInLabel = countInLabel();
        reading = CueCounter::read(*midiParser(), countInPlan(), options, playheadPosition());
    } else if (enableMeterOverlay()) {
        reading.lead = "4/4"; // no MIDI file: bar 1, beat 1 in 4/4 and never the end
    }
    std::vector<OverlayTextLayer> layers;
    layers.push_back(OverlayCounter::layer(reading, appearanceStyle(AppearanceElement::counter), meterTextColor(),
                                           OverlayCounter::endColor(colorPalette()), endLabel()));
    layers.push_back(OverlayTextRenderer::layer(cueName(), appearanceStyle(AppearanceElement::cueName)));
    return layers;
}
