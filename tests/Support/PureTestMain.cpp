// Test entry for every test program without Qt.
#include "Matroska/FilmMediaAsset.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The machine's memory decides nothing a test sees; a test of short memory says so itself.
    FilmMediaAsset::setMemoryShort(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
