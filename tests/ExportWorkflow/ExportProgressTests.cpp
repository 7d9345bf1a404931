#include "State/AppState.h"
#include "Support/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <cmath>

using velmora::test::ScopedUserInteraction;

TEST(ExportProgress, OneExportAtATimeAndOnlyItsOwnReportsCount)
{
    AppState app{false};
    const Uuid oldImport = app.importGeneration;
    app.setExportSheetPresented(true);
    app.setExportError(std::string("earlier failure"));
    const auto id = app.beginExport();
    ASSERT_TRUE(id);
    EXPECT_TRUE(app.isExporting());
    EXPECT_FALSE(app.exportSheetPresented());
    EXPECT_FALSE(app.exportError());
    EXPECT_NE(app.importGeneration, oldImport); // film work in flight is abandoned

    // A second request changes nothing, not even the sheet.
    app.setExportSheetPresented(true);
    app.reportExportProgress(0.4, *id);
    EXPECT_FALSE(app.beginExport());
    EXPECT_TRUE(app.exportSheetPresented());
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0.4);

    const std::vector<std::pair<double, double>> clamps{{-0.5, 0}, {2.0, 1}, {std::nan(""), 0}, {0.25, 0.25}};
    for (const auto& [reported, shown] : clamps) {
        app.reportExportProgress(reported, *id);
        EXPECT_DOUBLE_EQ(app.exportProgress(), shown) << reported;
    }
    app.reportExportProgress(0.9, Uuid::random());
    app.reportExportItem("other", Uuid::random());
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0.25);
    EXPECT_FALSE(app.exportItemLabel());

    // After a cancel the bar still moves but the label stays.
    app.reportExportItem("1 of 2 \u00B7 A", *id);
    app.cancelExport();
    EXPECT_TRUE(app.exportCancelFlag()->value());
    EXPECT_TRUE(app.exportCancelled());
    app.reportExportItem("2 of 2 \u00B7 B", *id);
    app.reportExportProgress(0.6, *id);
    EXPECT_EQ(app.exportItemLabel(), "1 of 2 \u00B7 A");
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0.6);

    // Finishing without a progress keeps where it stopped; a second finish is refused.
    EXPECT_TRUE(app.finishExport(*id, std::nullopt, std::string("The disk is full.")));
    EXPECT_FALSE(app.isExporting());
    EXPECT_FALSE(app.exportCancelled());
    EXPECT_FALSE(app.exportItemLabel());
    EXPECT_FALSE(app.activeExportID);
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0.6);
    EXPECT_EQ(app.exportError(), "The disk is full.");
    EXPECT_TRUE(app.exportCancelFlag()->value()); // until the next export begins
    EXPECT_FALSE(app.finishExport(*id, 1.0, std::nullopt));
    EXPECT_EQ(app.exportError(), "The disk is full.");

    // A new export resets the shared flag; a report of the old one is ignored.
    const auto next = app.beginExport();
    ASSERT_TRUE(next);
    EXPECT_FALSE(app.exportCancelFlag()->value());
    app.reportExportProgress(0.7, *id);
    EXPECT_DOUBLE_EQ(app.exportProgress(), 0);
}

TEST(ExportProgress, CancelWhileIdleDoesNothingAndTheNoticeNamesOnlyTheFile)
{
    ScopedUserInteraction ui;
    AppState app{false};
    app.cancelExport();
    EXPECT_FALSE(app.exportCancelled());
    EXPECT_FALSE(app.exportCancelFlag()->value());

    app.postExportNotification("/Volumes/Deliveries/Reel 1/Cue 1M1.mov");
    ASSERT_EQ(ui->notifications.size(), 1u);
    EXPECT_EQ(ui->notifications[0].title, "Export Complete");
    EXPECT_EQ(ui->notifications[0].body, "Cue 1M1.mov is ready.");
}
