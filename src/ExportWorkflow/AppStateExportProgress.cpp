// The one progress, cancellation and completion protocol every export follows.

#include "State/AppState.h"

#include "Platform/UserInteraction.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN is caught first because std::clamp would pass it through. 1.2 becomes 1 and -0.5 becomes 0.
double clampedProgress(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

} // namespace

std::optional<Uuid> AppState::beginExport()
{
    // One export at a time: the id returned is what later reports and finishExport() must present.
    if (activeExportID)
        return std::nullopt;
    const Uuid generation = Uuid::random();
    activeExportID = generation;
    setIsExporting(true);
    setExportProgress(0);
    setExportItemLabel(std::nullopt);
    setExportError(std::nullopt);
    setExportCancelled(false);
    // The same flag object serves each export, so a cancel left over from the last one would stop
    // the new one at once.
    exportCancelFlag_->setValue(false);
    setExportSheetPresented(false);
    return generation;
}

void AppState::reportExportItem(const std::string& label, const Uuid& id)
{
    // After a cancel the label stays put, while progress is still accepted.
    if (activeExportID == id && !exportCancelled())
        setExportItemLabel(label);
}

void AppState::reportExportProgress(double value, const Uuid& id)
{
    if (activeExportID == id)
        setExportProgress(clampedProgress(value));
}

// Only the first call with the active id takes effect; late or repeated ones return false and
// change nothing.
bool AppState::finishExport(const Uuid& id, std::optional<double> progress, std::optional<std::string> error)
{
    if (activeExportID != id)
        return false;
    if (progress)
        setExportProgress(clampedProgress(*progress));
    setExportError(std::move(error));
    setExportCancelled(false);
    setIsExporting(false);
    activeExportID.reset();
    setExportItemLabel(std::nullopt);
    return true;
}

void AppState::cancelExport()
{
    if (!activeExportID)
        return;
    // Only asks the work to stop. The export stays active until finishExport() is called.
    exportCancelFlag_->setValue(true);
    setExportCancelled(true);
}

void AppState::postExportNotification(const Path& url)
{
    UserInteraction::current().postNotification("Export Complete", url.filename().string() + " is ready.");
}
