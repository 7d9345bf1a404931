/*
 * Checks the accessors generated by the published-property macros on a small QObject. A write
 * emits objectWillChange while the old value is still readable, stores the new one, runs the
 * levelDidSet hook if the property is observed, and then emits the changed signal. Equal or empty
 * changes go through the same steps.
 */
#include "State/Published.h"

#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small observable object with one plain and one observed published property.
class Observable : public QObject {
    Q_OBJECT

public:
    std::vector<std::string> journal;

    Q_SIGNAL void objectWillChange();

    VELMORA_PUBLISHED(std::vector<int>, numbers, Numbers, 1, 2)
    VELMORA_PUBLISHED_OBSERVED(int, level, Level, 7)

public:
    // Starts at a value no write uses, so a changed signal sent ahead of the hook would journal -1
    // on the first write.
    int observedLevel = -1;
};

// Written by hand for the observed property; it runs once the value is stored, so level() already
// returns the new one.
void Observable::levelDidSet()
{
    observedLevel = level();
    journal.push_back("observer " + std::to_string(level()));
}

} // namespace

TEST(Published, EveryWriteAnnouncesWithTheOldValueThenStoresThenSignals)
{
    Observable object;
    QObject::connect(&object, &Observable::objectWillChange, [&] {
        object.journal.push_back("will change, level " + std::to_string(object.level()));
    });
    QObject::connect(&object, &Observable::levelChanged, [&](int value) {
        object.journal.push_back("changed " + std::to_string(value) + " observed " + std::to_string(object.observedLevel));
    });
    object.setLevel(9);
    object.setLevel(9); // an equal value runs the whole sequence again
    EXPECT_EQ(object.journal, (std::vector<std::string>{
                                  "will change, level 7", "observer 9", "changed 9 observed 9",
                                  "will change, level 9", "observer 9", "changed 9 observed 9",
                              }));
}

TEST(Published, AnInPlaceChangeIsAnnouncedBeforeItIsMade)
{
    Observable object;
    std::vector<std::vector<int>> seenBefore;
    std::vector<std::vector<int>> seenAfter;
    // The slot copies the list, so what it saw is kept as {1, 2} after 3 has been appended.
    QObject::connect(&object, &Observable::objectWillChange, [&] { seenBefore.push_back(object.numbers()); });
    QObject::connect(&object, &Observable::numbersChanged, [&](const std::vector<int>& value) { seenAfter.push_back(value); });
    object.modifyNumbers([](std::vector<int>& numbers) { numbers.push_back(3); });
    object.modifyNumbers([](std::vector<int>&) {}); // a change that changes nothing still counts
    EXPECT_EQ(seenBefore, (std::vector<std::vector<int>>{{1, 2}, {1, 2, 3}}));
    EXPECT_EQ(seenAfter, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 2, 3}}));
    EXPECT_EQ(object.numbers(), (std::vector<int>{1, 2, 3}));
}

#include "PublishedTests.moc"
