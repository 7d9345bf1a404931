// The cue overlap sheet: its texts, its order, and the way it leads to a cue's start timecode.

#include "Controls/LinesInView.h"
#include "Controls/ShownWindow.h"
#include "Controls/WorkbenchButtons.h"
#include "ShowEditor/CueOverlapReview.h"
#include "ShowEditor/ShowEditorFixture.h"
#include "Support/MainLoopWait.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace velmora::test;

namespace {

TEST(CueOverlapReviewText, TheOverlapIsWrittenAsATimecodeOrAsLessThanAFrame)
{
    struct Case {
        ShowCueTiming earlier;
        ShowCueTiming later;
        double fps;
        QString text;
    };
    const Case cases[] = {
        {showCueTiming("A", 0, 30), showCueTiming("C", 15, 25), 25, "00:00:15:00"},
        {showCueTiming("B", 10, 10), showCueTiming("C", 15, 25), 25, "00:00:05:00"},
        {showCueTiming("A", 0, 30), showCueTiming("B", 10, 10), 25, "00:00:10:00"}, // the later cue ends first
        {showCueTiming("A", 0, 10.02), showCueTiming("B", 10, 5), 25, "Less Than 1 Frame"},
        {showCueTiming("A", 0, 10.04), showCueTiming("B", 10, 5), 25, "00:00:00:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CueOverlapReview::overlapText({c.earlier, c.later}, c.fps, false), c.text) << c.later.name;
}

TEST(CueOverlapReviewText, TheListGrowsWithItsEntriesUpToItsLargestHeight)
{
    EXPECT_EQ(CueOverlapReview::listHeight(0, std::nullopt), 154);
    EXPECT_EQ(CueOverlapReview::listHeight(2, std::nullopt), 308);
    EXPECT_EQ(CueOverlapReview::listHeight(9, std::nullopt), 390);
    EXPECT_EQ(CueOverlapReview::listHeight(9, 200.0), 200);
    EXPECT_EQ(CueOverlapReview::listHeight(9, 2000.0), 390);
}

class CueOverlapReviewTest : public ShowEditorFixture {
protected:
    // A, B and C of 8 s each, B starting 4 s and C 6 s into the act: A-B, A-C and B-C overlap.
    void makeOverlaps()
    {
        makeShow({"A", "B", "C"});
        app.selectShowCue(cueNamed("B"));
        ASSERT_TRUE(app.setCueStartTimecode("01:00:04:00"));
        app.selectShowCue(cueNamed("C"));
        ASSERT_TRUE(app.setCueStartTimecode("01:00:06:00"));
    }
    void openSheet()
    {
        window.window.resize(800, 600);
        ASSERT_TRUE(window.show());
        presenter = new CueOverlapReviewPresenter(app, &window.window);
        app.setShowOverlapReview(true);
        ASSERT_TRUE(presenter->sheet());
        QApplication::processEvents();
    }
    std::vector<QString> firstTexts()
    {
        std::vector<QString> texts;
        for (const auto& entry : presenter->sheet()->entries())
            texts.push_back(entry.front() + " | " + entry[1] + " " + entry[3] + " | " + entry.back());
        return texts;
    }

    ShownWindow window;
    CueOverlapReviewPresenter* presenter = nullptr;
};

TEST_F(CueOverlapReviewTest, EveryOverlapIsListedByItsLaterCueAndExcludedCuesAreLeftOut)
{
    makeOverlaps();
    openSheet();
    CueOverlapReview* sheet = presenter->sheet();
    EXPECT_EQ(sheet->windowTitle(), "Cue Overlaps");
    // A, B and C run into each other: one entry for the three; two or more play from B's start to B's end.
    const auto texts = firstTexts();
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(sheet->entries()[0].size(), 8u);
    EXPECT_EQ(texts[0].section(" | ", 1), "A B | Each cue takes priority over the cues above it.");
    EXPECT_EQ(sheet->entries()[0][5], "C");
    EXPECT_EQ(texts[0].section(" | ", 0, 0), "Overlap: 00:00:08:00");
    EXPECT_EQ(sheet->entries()[0][2], "01:00:00:00");
    EXPECT_EQ(sheet->entries()[0][4], "01:00:04:00");
    EXPECT_EQ(sheet->entries()[0][6], "01:00:06:00");
    EXPECT_EQ(sheet->editButton(0, 1)->accessibleName(), "Edit start timecode for B");
    EXPECT_EQ(sheet->editButton(0, 2)->accessibleName(), "Edit start timecode for C");

    // Excluding C leaves only A with B, at once, as the pair it is.
    app.setShowCuesIncluded({cueNamed("C")}, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return sheet->entries().size() == 1 && sheet->entries()[0].size() == 6; }));
    EXPECT_EQ(firstTexts().front().section(" | ", 1), QString::fromUtf8("A B | \u201CB\u201D takes priority."));

    app.setShowCuesIncluded({cueNamed("B")}, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return sheet->entries().empty(); }));
    const QList<QLabel*> labels = sheet->listContent()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "No Overlapping Cues");
}

TEST_F(CueOverlapReviewTest, EachRunOfOverlappingCuesIsOneEntryWithItsOverlapLength)
{
    // A (0-8 s) with B (4-12 s); C (20-28 s) with D (27.5-35.5 s): two pairs apart, each shown as
    // the sheet shows a pair, the later cue taking priority.
    makeShow({"A", "B", "C", "D"});
    for (const auto& [name, start] : {std::pair{"B", "01:00:04:00"}, {"C", "01:00:20:00"}, {"D", "01:00:27:12"}}) {
        app.selectShowCue(cueNamed(name));
        ASSERT_TRUE(app.setCueStartTimecode(start));
    }
    openSheet();
    CueOverlapReview* sheet = presenter->sheet();
    const std::vector<QString> expected{
        QString::fromUtf8("Overlap: 00:00:04:00 | A B | \u201CB\u201D takes priority."),
        QString::fromUtf8("Overlap: 00:00:00:12 | C D | \u201CD\u201D takes priority."),
    };
    EXPECT_EQ(firstTexts(), expected);
    EXPECT_EQ(sheet->editButton(1, 0)->accessibleName(), "Edit start timecode for C");
    EXPECT_EQ(sheet->editButton(1, 2), nullptr);
    EXPECT_EQ(sheet->editButton(2, 0), nullptr);
}

TEST_F(CueOverlapReviewTest, ALongRunBuildsTheRowsInViewAndTabsThroughThemInOrder)
{
    // A reel of cues added at once: all start at the act's start, so all overlap.
    ShowProject show("Reel");
    for (int i = 0; i < 200; ++i)
        show.acts[0].cues.push_back(showCueAt("1M" + std::to_string(i + 1), "01:00:00:00"));
    app.setShow(show);
    openSheet();
    CueOverlapReview* sheet = presenter->sheet();
    ASSERT_EQ(sheet->entries().size(), 1u);
    const std::vector<QString> texts = sheet->entries()[0];
    ASSERT_EQ(texts.size(), 402u);
    EXPECT_EQ(sheet->list()->height(), CueOverlapReview::largestListHeight);
    const auto buttonOf = [&](std::size_t place) {
        const QString name = "Edit start timecode for " + texts[1 + 2 * place];
        for (auto* button : sheet->listContent()->findChildren<WorkbenchButton*>())
            if (button->accessibleName() == name)
                return button;
        return static_cast<WorkbenchButton*>(nullptr);
    };
    const auto builtPlaces = [&] {
        std::vector<std::size_t> places;
        for (std::size_t place = 0; place < 200; ++place)
            if (buttonOf(place))
                places.push_back(place);
        return places;
    };
    EXPECT_TRUE(buttonOf(0));
    EXPECT_LT(builtPlaces().size(), 60u);
    EXPECT_FALSE(buttonOf(199));

    // Scrolled to its end, the last rows are built where the list puts them; a row asked for is built too.
    sheet->list()->verticalScrollBar()->setValue(sheet->list()->verticalScrollBar()->maximum());
    ASSERT_TRUE(buttonOf(199));
    WorkbenchButton* asked = sheet->editButton(0, 100);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked, buttonOf(100));
    const auto top = [&](std::size_t place) { return buttonOf(place)->mapTo(sheet->listContent(), QPoint()).y(); };
    const int pitch = top(1) - top(0);
    EXPECT_GE(pitch, 36 + 8);
    EXPECT_EQ(top(199) - top(198), pitch);
    EXPECT_EQ(top(100) - top(0), 100 * pitch);
    EXPECT_EQ(top(199) - top(0), 199 * pitch);

    // Tab goes from each built row's button to the next built row's, whatever order they were built in.
    const std::vector<std::size_t> places = builtPlaces();
    ASSERT_GT(places.size(), 3u);
    for (std::size_t k = 0; k + 1 < places.size(); ++k) {
        QWidget* next = buttonOf(places[k])->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, buttonOf(places[k + 1])) << "after the row at " << places[k];
    }
}

TEST_F(CueOverlapReviewTest, TheEditButtonClosesTheSheetAndOpensThatCuesStart)
{
    makeOverlaps();
    app.selectShowCue(cueNamed("A"));
    openSheet();
    const Uuid request = app.cueStartReviewRequest();
    QTest::mouseClick(presenter->sheet()->editButton(0, 1), Qt::LeftButton);
    EXPECT_FALSE(app.showOverlapReview());
    ASSERT_TRUE(runMainLoopUntil([&] { return app.cueStartReviewRequest() != request; }));
    EXPECT_EQ(activeAct().selectedCueID, cueNamed("B"));
    EXPECT_FALSE(presenter->sheet());
}

TEST_F(CueOverlapReviewTest, DuringAnExportOnlyCloseWorks)
{
    makeOverlaps();
    openSheet();
    app.setIsExporting(true);
    CueOverlapReview* sheet = presenter->sheet();
    ASSERT_TRUE(runMainLoopUntil([&] { return !sheet->editButton(0, 0)->isEnabled(); }));
    EXPECT_FALSE(sheet->editButton(0, 2)->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(app.showOverlapReview());
    app.setIsExporting(false);
}

} // namespace
