// How a timecode label written at one rate becomes a place at another: a MIDI file's SMPTE offset
// placed on an act, an act's rate change with cues on it, the act's own start, and past midnight.

#include "Overlay/ShowOverlaySnapshot.h"
#include "Show/ShowTimecode.h"
#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace fs = std::filesystem;
using namespace velmora::test;

namespace {

// A way of numbering frames: a rate plus whether labels skip numbers. The rate alone is not
// enough, because 29.97 and 59.94 each appear with and without drop frame.
struct Numbering {
    // Used in failure messages and, in the main table, as the key that ties a Row to its act, so
    // names in numberings must be unique.
    const char* name;
    // The short decimal an act stores, such as 23.976, not the exact 24000/1001 that a film
    // states.
    double fps;
    // True when labels skip numbers to keep up with the clock: ;00 and ;01 at 29.97, ;00 to ;03 at
    // 59.94, at the start of each minute not divisible by ten.
    bool dropFrame;
};
constexpr Numbering numberings[] = {{"23.976", 23.976, false}, {"24", 24, false},         {"25", 25, false},
                                    {"29.97", 29.97, false},   {"29.97 DF", 29.97, true}, {"30", 30, false},
                                    {"50", 50, false},         {"59.94", 59.94, false},   {"59.94 DF", 59.94, true},
                                    {"60", 60, false}};

// The rate codes a file can state, in code order, and the act numbering each is written in.
constexpr double codeRates[] = {24, 25, 29.97, 30};
// Indexed by the same code as codeRates, so the two arrays must stay in step. Code 2 is the
// drop-frame one, which is why its offsets in the table are written with a semicolon.
constexpr Numbering codeNumberings[] = {{"24", 24, false}, {"25", 25, false}, {"29.97 DF", 29.97, true}, {"30", 30, false}};

// The one-hour start label in the numbering's own spelling. The semicolon is what marks an act as
// drop frame: the show is given no other flag for it, and takeNumbering reads it back from there.
std::string origin(const Numbering& n) { return n.dropFrame ? "01:00:00;00" : "01:00:00:00"; }

// One file offset on one act numbering: where the cue lands when the act has its rate before the
// file comes (`placed`, with the flag for review), and where a cue placed at the file's own rate
// goes when the act then takes this numbering (`changed`). They agree wherever the file's rate and
// the act's number the same frames; elsewhere the offset keeps its moment and waits on the act's
// next frame, while a rate change keeps each cue's place on the film and rounds down, and keeps
// the act start's label (a drop-frame start is renamed, not moved).
struct Row {
    // The rate code, 0 to 3: an index into codeRates and codeNumberings, and the value offsetBytes
    // packs into the file.
    int code;
    // The label in the file's own numbering, so its frames stay below the code's rate. The minute
    // case for code 2 is 01:01:00;02 because drop frame has no 01:01:00;00 or ;01.
    const char* offset;
    // Must match a name in numberings letter for letter. The tests pick rows by comparing this
    // text, so a row with any other text is picked for no act.
    const char* act;
    // Worked from midnight. Offset 01:00:10:00 at 25 fps is 3610 s, which is 86553.4 frames at
    // 23.976; the next whole frame, 86554, is labelled 01:00:06:10. Where the frames are shared
    // the count is kept instead: 01:00:10;00 is frame 108192, which a 30 fps act labels
    // 01:00:06:12.
    const char* placed;
    // True when the offset fell between two of the act's frames and was rounded up. At 24 fps
    // frame 12 is half a second: that is frame 15 exactly at 30 fps, so no flag, but 12.5 at 25
    // fps, so it goes to 13 and is flagged.
    bool flagged;
    // Worked from the act's start, not midnight. The same 25 fps cue is 10 s in, which is 239.76
    // frames at 23.976; rounded down to 239 that is 9 s and 23 frames, so 01:00:09:23. The result
    // can therefore differ from `placed` by seconds, not just by one frame.
    const char* changed;
};
// Offsets: first, middle and last frame of a second, a minute, an hour and the day's last frame.
const Row rows[] = {
    {0, "01:00:10:00", "23.976", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "23.976", "01:00:10:12", false, "01:00:10:12"},
    {0, "01:00:10:23", "23.976", "01:00:10:23", false, "01:00:10:23"},
    {0, "01:01:00:00", "23.976", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "23.976", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "23.976", "23:59:59:23", false, "23:59:59:23"},
    {1, "01:00:10:00", "23.976", "01:00:06:10", true, "01:00:09:23"},
    {1, "01:00:10:12", "23.976", "01:00:06:21", true, "01:00:10:11"},
    {1, "01:00:10:24", "23.976", "01:00:07:09", true, "01:00:10:22"},
    {1, "01:01:00:00", "23.976", "01:00:56:09", true, "01:00:59:22"},
    {1, "02:00:00:00", "23.976", "01:59:52:20", true, "01:59:56:09"},
    {1, "23:59:59:24", "23.976", "23:58:33:16", true, "23:58:37:05"},
    {2, "01:00:10;00", "23.976", "01:00:06:10", true, "01:00:10:00"},
    {2, "01:00:10;15", "23.976", "01:00:06:22", true, "01:00:10:12"},
    {2, "01:00:10;29", "23.976", "01:00:07:09", true, "01:00:10:23"},
    {2, "01:01:00;02", "23.976", "01:00:56:10", true, "01:01:00:00"},
    {2, "02:00:00;00", "23.976", "01:59:52:20", true, "01:59:56:09"},
    {2, "23:59:59;29", "23.976", "23:58:33:14", true, "23:58:37:04"},
    {3, "01:00:10:00", "23.976", "01:00:06:10", true, "01:00:09:23"},
    {3, "01:00:10:15", "23.976", "01:00:06:22", true, "01:00:10:11"},
    {3, "01:00:10:29", "23.976", "01:00:07:09", true, "01:00:10:22"},
    {3, "01:01:00:00", "23.976", "01:00:56:09", true, "01:00:59:22"},
    {3, "02:00:00:00", "23.976", "01:59:52:20", true, "01:59:56:09"},
    {3, "23:59:59:29", "23.976", "23:58:33:16", true, "23:58:37:05"},
    {0, "01:00:10:00", "24", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "24", "01:00:10:12", false, "01:00:10:12"},
    {0, "01:00:10:23", "24", "01:00:10:23", false, "01:00:10:23"},
    {0, "01:01:00:00", "24", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "24", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "24", "23:59:59:23", false, "23:59:59:23"},
    {1, "01:00:10:00", "24", "01:00:10:00", false, "01:00:10:00"},
    {1, "01:00:10:12", "24", "01:00:10:12", true, "01:00:10:11"},
    {1, "01:00:10:24", "24", "01:00:11:00", true, "01:00:10:23"},
    {1, "01:01:00:00", "24", "01:01:00:00", false, "01:01:00:00"},
    {1, "02:00:00:00", "24", "02:00:00:00", false, "02:00:00:00"},
    {1, "23:59:59:24", "24", "24:00:00:00", true, "23:59:59:23"},
    {2, "01:00:10;00", "24", "01:00:10:01", true, "01:00:10:00"},
    {2, "01:00:10;15", "24", "01:00:10:13", true, "01:00:10:12"},
    {2, "01:00:10;29", "24", "01:00:11:00", true, "01:00:10:23"},
    {2, "01:01:00;02", "24", "01:01:00:02", true, "01:01:00:01"},
    {2, "02:00:00;00", "24", "02:00:00:00", true, "01:59:59:23"},
    {2, "23:59:59;29", "24", "23:59:59:22", true, "23:59:59:21"},
    {3, "01:00:10:00", "24", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "24", "01:00:10:12", false, "01:00:10:12"},
    {3, "01:00:10:29", "24", "01:00:11:00", true, "01:00:10:23"},
    {3, "01:01:00:00", "24", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "24", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "24", "24:00:00:00", true, "23:59:59:23"},
    {0, "01:00:10:00", "25", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "25", "01:00:10:13", true, "01:00:10:12"},
    {0, "01:00:10:23", "25", "01:00:10:24", true, "01:00:10:23"},
    {0, "01:01:00:00", "25", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "25", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "25", "23:59:59:24", true, "23:59:59:23"},
    {1, "01:00:10:00", "25", "01:00:10:00", false, "01:00:10:00"},
    {1, "01:00:10:12", "25", "01:00:10:12", false, "01:00:10:12"},
    {1, "01:00:10:24", "25", "01:00:10:24", false, "01:00:10:24"},
    {1, "01:01:00:00", "25", "01:01:00:00", false, "01:01:00:00"},
    {1, "02:00:00:00", "25", "02:00:00:00", false, "02:00:00:00"},
    {1, "23:59:59:24", "25", "23:59:59:24", false, "23:59:59:24"},
    {2, "01:00:10;00", "25", "01:00:10:01", true, "01:00:10:00"},
    {2, "01:00:10;15", "25", "01:00:10:13", true, "01:00:10:12"},
    {2, "01:00:10;29", "25", "01:00:11:00", true, "01:00:10:24"},
    {2, "01:01:00;02", "25", "01:01:00:02", true, "01:01:00:01"},
    {2, "02:00:00;00", "25", "02:00:00:00", true, "01:59:59:24"},
    {2, "23:59:59;29", "25", "23:59:59:23", true, "23:59:59:22"},
    {3, "01:00:10:00", "25", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "25", "01:00:10:13", true, "01:00:10:12"},
    {3, "01:00:10:29", "25", "01:00:11:00", true, "01:00:10:24"},
    {3, "01:01:00:00", "25", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "25", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "25", "24:00:00:00", true, "23:59:59:24"},
    {0, "01:00:10:00", "29.97", "01:00:06:12", true, "01:00:09:29"},
    {0, "01:00:10:12", "29.97", "01:00:06:27", true, "01:00:10:14"},
    {0, "01:00:10:23", "29.97", "01:00:07:11", true, "01:00:10:28"},
    {0, "01:01:00:00", "29.97", "01:00:56:11", true, "01:00:59:28"},
    {0, "02:00:00:00", "29.97", "01:59:52:25", true, "01:59:56:12"},
    {0, "23:59:59:23", "29.97", "23:58:33:20", true, "23:58:37:07"},
    {1, "01:00:10:00", "29.97", "01:00:06:12", true, "01:00:09:29"},
    {1, "01:00:10:12", "29.97", "01:00:06:27", true, "01:00:10:14"},
    {1, "01:00:10:24", "29.97", "01:00:07:11", true, "01:00:10:28"},
    {1, "01:01:00:00", "29.97", "01:00:56:11", true, "01:00:59:28"},
    {1, "02:00:00:00", "29.97", "01:59:52:25", true, "01:59:56:12"},
    {1, "23:59:59:24", "29.97", "23:58:33:20", true, "23:58:37:07"},
    {2, "01:00:10;00", "29.97", "01:00:06:12", false, "01:00:06:12"},
    {2, "01:00:10;15", "29.97", "01:00:06:27", false, "01:00:06:27"},
    {2, "01:00:10;29", "29.97", "01:00:07:11", false, "01:00:07:11"},
    {2, "01:01:00;02", "29.97", "01:00:56:12", false, "01:00:56:12"},
    {2, "02:00:00;00", "29.97", "01:59:52:24", false, "01:59:52:24"},
    {2, "23:59:59;29", "29.97", "23:58:33:17", false, "23:58:33:17"},
    {3, "01:00:10:00", "29.97", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "29.97", "01:00:10:15", false, "01:00:10:15"},
    {3, "01:00:10:29", "29.97", "01:00:10:29", false, "01:00:10:29"},
    {3, "01:01:00:00", "29.97", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "29.97", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "29.97", "23:59:59:29", false, "23:59:59:29"},
    {0, "01:00:10:00", "29.97 DF", "01:00:10;00", true, "01:00:13;17"},
    {0, "01:00:10:12", "29.97 DF", "01:00:10;15", true, "01:00:14;02"},
    {0, "01:00:10:23", "29.97 DF", "01:00:10;29", true, "01:00:14;16"},
    {0, "01:01:00:00", "29.97 DF", "01:00:59;29", true, "01:01:03;18"},
    {0, "02:00:00:00", "29.97 DF", "02:00:00;01", true, "02:00:03;18"},
    {0, "23:59:59:23", "29.97 DF", "24:00:00;02", true, "24:00:03;19"},
    {1, "01:00:10:00", "29.97 DF", "01:00:10;00", true, "01:00:13;17"},
    {1, "01:00:10:12", "29.97 DF", "01:00:10;15", true, "01:00:14;02"},
    {1, "01:00:10:24", "29.97 DF", "01:00:10;29", true, "01:00:14;16"},
    {1, "01:01:00:00", "29.97 DF", "01:00:59;29", true, "01:01:03;18"},
    {1, "02:00:00:00", "29.97 DF", "02:00:00;01", true, "02:00:03;18"},
    {1, "23:59:59:24", "29.97 DF", "24:00:00;02", true, "24:00:03;19"},
    {2, "01:00:10;00", "29.97 DF", "01:00:10;00", false, "01:00:10;00"},
    {2, "01:00:10;15", "29.97 DF", "01:00:10;15", false, "01:00:10;15"},
    {2, "01:00:10;29", "29.97 DF", "01:00:10;29", false, "01:00:10;29"},
    {2, "01:01:00;02", "29.97 DF", "01:01:00;02", false, "01:01:00;02"},
    {2, "02:00:00;00", "29.97 DF", "02:00:00;00", false, "02:00:00;00"},
    {2, "23:59:59;29", "29.97 DF", "23:59:59;29", false, "23:59:59;29"},
    {3, "01:00:10:00", "29.97 DF", "01:00:13;18", false, "01:00:13;18"},
    {3, "01:00:10:15", "29.97 DF", "01:00:14;03", false, "01:00:14;03"},
    {3, "01:00:10:29", "29.97 DF", "01:00:14;17", false, "01:00:14;17"},
    {3, "01:01:00:00", "29.97 DF", "01:01:03;20", false, "01:01:03;20"},
    {3, "02:00:00:00", "29.97 DF", "02:00:07;06", false, "02:00:07;06"},
    {3, "23:59:59:29", "29.97 DF", "24:01:26;13", false, "24:01:26;13"},
    {0, "01:00:10:00", "30", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "30", "01:00:10:15", false, "01:00:10:15"},
    {0, "01:00:10:23", "30", "01:00:10:29", true, "01:00:10:28"},
    {0, "01:01:00:00", "30", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "30", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "30", "23:59:59:29", true, "23:59:59:28"},
    {1, "01:00:10:00", "30", "01:00:10:00", false, "01:00:10:00"},
    {1, "01:00:10:12", "30", "01:00:10:15", true, "01:00:10:14"},
    {1, "01:00:10:24", "30", "01:00:10:29", true, "01:00:10:28"},
    {1, "01:01:00:00", "30", "01:01:00:00", false, "01:01:00:00"},
    {1, "02:00:00:00", "30", "02:00:00:00", false, "02:00:00:00"},
    {1, "23:59:59:24", "30", "23:59:59:29", true, "23:59:59:28"},
    {2, "01:00:10;00", "30", "01:00:06:12", false, "01:00:10:00"},
    {2, "01:00:10;15", "30", "01:00:06:27", false, "01:00:10:15"},
    {2, "01:00:10;29", "30", "01:00:07:11", false, "01:00:10:29"},
    {2, "01:01:00;02", "30", "01:00:56:12", false, "01:01:00:00"},
    {2, "02:00:00;00", "30", "01:59:52:24", false, "01:59:56:12"},
    {2, "23:59:59;29", "30", "23:58:33:17", false, "23:58:37:05"},
    {3, "01:00:10:00", "30", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "30", "01:00:10:15", false, "01:00:10:15"},
    {3, "01:00:10:29", "30", "01:00:10:29", false, "01:00:10:29"},
    {3, "01:01:00:00", "30", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "30", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "30", "23:59:59:29", false, "23:59:59:29"},
    {0, "01:00:10:00", "50", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "50", "01:00:10:25", false, "01:00:10:25"},
    {0, "01:00:10:23", "50", "01:00:10:48", true, "01:00:10:47"},
    {0, "01:01:00:00", "50", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "50", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "50", "23:59:59:48", true, "23:59:59:47"},
    {1, "01:00:10:00", "50", "01:00:10:00", false, "01:00:10:00"},
    {1, "01:00:10:12", "50", "01:00:10:24", false, "01:00:10:24"},
    {1, "01:00:10:24", "50", "01:00:10:48", false, "01:00:10:48"},
    {1, "01:01:00:00", "50", "01:01:00:00", false, "01:01:00:00"},
    {1, "02:00:00:00", "50", "02:00:00:00", false, "02:00:00:00"},
    {1, "23:59:59:24", "50", "23:59:59:48", false, "23:59:59:48"},
    {2, "01:00:10;00", "50", "01:00:10:01", true, "01:00:10:00"},
    {2, "01:00:10;15", "50", "01:00:10:26", true, "01:00:10:25"},
    {2, "01:00:10;29", "50", "01:00:10:49", true, "01:00:10:48"},
    {2, "01:01:00;02", "50", "01:01:00:03", true, "01:01:00:03"},
    {2, "02:00:00;00", "50", "02:00:00:00", true, "01:59:59:49"},
    {2, "23:59:59;29", "50", "23:59:59:45", true, "23:59:59:44"},
    {3, "01:00:10:00", "50", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "50", "01:00:10:25", false, "01:00:10:25"},
    {3, "01:00:10:29", "50", "01:00:10:49", true, "01:00:10:48"},
    {3, "01:01:00:00", "50", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "50", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "50", "23:59:59:49", true, "23:59:59:48"},
    {0, "01:00:10:00", "59.94", "01:00:06:24", true, "01:00:09:59"},
    {0, "01:00:10:12", "59.94", "01:00:06:54", true, "01:00:10:29"},
    {0, "01:00:10:23", "59.94", "01:00:07:22", true, "01:00:10:56"},
    {0, "01:01:00:00", "59.94", "01:00:56:21", true, "01:00:59:56"},
    {0, "02:00:00:00", "59.94", "01:59:52:49", true, "01:59:56:24"},
    {0, "23:59:59:23", "59.94", "23:58:33:39", true, "23:58:37:14"},
    {1, "01:00:10:00", "59.94", "01:00:06:24", true, "01:00:09:59"},
    {1, "01:00:10:12", "59.94", "01:00:06:53", true, "01:00:10:28"},
    {1, "01:00:10:24", "59.94", "01:00:07:22", true, "01:00:10:56"},
    {1, "01:01:00:00", "59.94", "01:00:56:21", true, "01:00:59:56"},
    {1, "02:00:00:00", "59.94", "01:59:52:49", true, "01:59:56:24"},
    {1, "23:59:59:24", "59.94", "23:58:33:39", true, "23:58:37:14"},
    {2, "01:00:10;00", "59.94", "01:00:06:24", false, "01:00:06:24"},
    {2, "01:00:10;15", "59.94", "01:00:06:54", false, "01:00:06:54"},
    {2, "01:00:10;29", "59.94", "01:00:07:22", false, "01:00:07:22"},
    {2, "01:01:00;02", "59.94", "01:00:56:24", false, "01:00:56:24"},
    {2, "02:00:00;00", "59.94", "01:59:52:48", false, "01:59:52:48"},
    {2, "23:59:59;29", "59.94", "23:58:33:34", false, "23:58:33:34"},
    {3, "01:00:10:00", "59.94", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "59.94", "01:00:10:30", false, "01:00:10:30"},
    {3, "01:00:10:29", "59.94", "01:00:10:58", false, "01:00:10:58"},
    {3, "01:01:00:00", "59.94", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "59.94", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "59.94", "23:59:59:58", false, "23:59:59:58"},
    {0, "01:00:10:00", "59.94 DF", "01:00:10;00", true, "01:00:13;35"},
    {0, "01:00:10:12", "59.94 DF", "01:00:10;30", true, "01:00:14;05"},
    {0, "01:00:10:23", "59.94 DF", "01:00:10;58", true, "01:00:14;32"},
    {0, "01:01:00:00", "59.94 DF", "01:00:59;57", true, "01:01:03;36"},
    {0, "02:00:00:00", "59.94 DF", "02:00:00;01", true, "02:00:03;36"},
    {0, "23:59:59:23", "59.94 DF", "24:00:00;03", true, "24:00:03;38"},
    {1, "01:00:10:00", "59.94 DF", "01:00:10;00", true, "01:00:13;35"},
    {1, "01:00:10:12", "59.94 DF", "01:00:10;29", true, "01:00:14;04"},
    {1, "01:00:10:24", "59.94 DF", "01:00:10;58", true, "01:00:14;32"},
    {1, "01:01:00:00", "59.94 DF", "01:00:59;57", true, "01:01:03;36"},
    {1, "02:00:00:00", "59.94 DF", "02:00:00;01", true, "02:00:03;36"},
    {1, "23:59:59:24", "59.94 DF", "24:00:00;03", true, "24:00:03;38"},
    {2, "01:00:10;00", "59.94 DF", "01:00:10;00", false, "01:00:10;00"},
    {2, "01:00:10;15", "59.94 DF", "01:00:10;30", false, "01:00:10;30"},
    {2, "01:00:10;29", "59.94 DF", "01:00:10;58", false, "01:00:10;58"},
    {2, "01:01:00;02", "59.94 DF", "01:01:00;04", false, "01:01:00;04"},
    {2, "02:00:00;00", "59.94 DF", "02:00:00;00", false, "02:00:00;00"},
    {2, "23:59:59;29", "59.94 DF", "23:59:59;58", false, "23:59:59;58"},
    {3, "01:00:10:00", "59.94 DF", "01:00:13;36", false, "01:00:13;36"},
    {3, "01:00:10:15", "59.94 DF", "01:00:14;06", false, "01:00:14;06"},
    {3, "01:00:10:29", "59.94 DF", "01:00:14;34", false, "01:00:14;34"},
    {3, "01:01:00:00", "59.94 DF", "01:01:03;40", false, "01:01:03;40"},
    {3, "02:00:00:00", "59.94 DF", "02:00:07;12", false, "02:00:07;12"},
    {3, "23:59:59:29", "59.94 DF", "24:01:26;26", false, "24:01:26;26"},
    {0, "01:00:10:00", "60", "01:00:10:00", false, "01:00:10:00"},
    {0, "01:00:10:12", "60", "01:00:10:30", false, "01:00:10:30"},
    {0, "01:00:10:23", "60", "01:00:10:58", true, "01:00:10:57"},
    {0, "01:01:00:00", "60", "01:01:00:00", false, "01:01:00:00"},
    {0, "02:00:00:00", "60", "02:00:00:00", false, "02:00:00:00"},
    {0, "23:59:59:23", "60", "23:59:59:58", true, "23:59:59:57"},
    {1, "01:00:10:00", "60", "01:00:10:00", false, "01:00:10:00"},
    {1, "01:00:10:12", "60", "01:00:10:29", true, "01:00:10:28"},
    {1, "01:00:10:24", "60", "01:00:10:58", true, "01:00:10:57"},
    {1, "01:01:00:00", "60", "01:01:00:00", false, "01:01:00:00"},
    {1, "02:00:00:00", "60", "02:00:00:00", false, "02:00:00:00"},
    {1, "23:59:59:24", "60", "23:59:59:58", true, "23:59:59:57"},
    {2, "01:00:10;00", "60", "01:00:06:24", false, "01:00:10:00"},
    {2, "01:00:10;15", "60", "01:00:06:54", false, "01:00:10:30"},
    {2, "01:00:10;29", "60", "01:00:07:22", false, "01:00:10:58"},
    {2, "01:01:00;02", "60", "01:00:56:24", false, "01:01:00:00"},
    {2, "02:00:00;00", "60", "01:59:52:48", false, "01:59:56:24"},
    {2, "23:59:59;29", "60", "23:58:33:34", false, "23:58:37:10"},
    {3, "01:00:10:00", "60", "01:00:10:00", false, "01:00:10:00"},
    {3, "01:00:10:15", "60", "01:00:10:30", false, "01:00:10:30"},
    {3, "01:00:10:29", "60", "01:00:10:58", false, "01:00:10:58"},
    {3, "01:01:00:00", "60", "01:01:00:00", false, "01:01:00:00"},
    {3, "02:00:00:00", "60", "02:00:00:00", false, "02:00:00:00"},
    {3, "23:59:59:29", "60", "23:59:59:58", false, "23:59:59:58"},
};

// The five SMPTE offset bytes of a label at a rate code.
std::vector<std::uint8_t> offsetBytes(int code, const std::string& label)
{
    // The separator is read as a character of its own, so that one format accepts both 01:00:10:12
    // and 01:00:10;15. Which of the two it was is not checked, because the code already says
    // whether the file is drop frame.
    int h = 0, m = 0, s = 0, f = 0;
    char separator = 0;
    // Five conversions means the whole label was read; with fewer, the missing parts would stay
    // zero and the file would state another time.
    EXPECT_EQ(std::sscanf(label.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &separator, &f), 5);
    // The rate code sits above the low five bits of the hours byte, so hours must stay below 32.
    // Code 1 with 01:00:10:12 gives 33, 0, 10, 12, 0. The last byte is the fraction of a frame,
    // zero here so that the offset lies exactly on a frame of the file.
    return {static_cast<std::uint8_t>(code << 5 | h), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(s),
            static_cast<std::uint8_t>(f), 0};
}

// Takes the act to a numbering: its rate, then its drop-frame numbering where the rate has one.
void takeNumbering(AppState& state, const Numbering& to)
{
    // A failed assertion here leaves only this helper; the calling test goes on and its label
    // checks then fail as well.
    ASSERT_TRUE(state.setShowFrameRate(to.fps));
    // Read after the rate change, since that change may itself have respelled the start: a
    // drop-frame act taken to 25 fps comes out with colons.
    const bool dropFrame = state.show()->activeAct()->origin.find(';') != std::string::npos;
    // Switching drop frame renames frames without moving them. A 24 fps cue 10 s in becomes frame
    // 299 after 01:00:00:00 at 29.97, which is 01:00:09:29. Counted from midnight that is frame
    // 108299, and drop frame calls it 01:00:13;17, the `changed` value in the table. Nothing is
    // switched when the act already has the wanted numbering or the rate has no drop frame.
    if (ShowTimecode::supportsDropFrame(to.fps) && dropFrame != to.dropFrame)
        state.setDropFrame(to.dropFrame);
}

// Writes a one-quarter-note cue whose file states the given offset bytes, and returns its path. An
// empty vector stands for a file with no usable start. Callers that reuse a name depend on the new
// file replacing the old one.
AppState::Path cueFile(TempDir& dir, const std::string& name, std::vector<std::uint8_t> offset)
{
    plainCueMidi({.quarterNotes = 1, .smpte = std::move(offset)}).write(dir.file(name));
    return dir.file(name);
}

// A one-act show at a rate from `start`, with one cue at `cue`.
ShowProject oneCueShow(double fps, const std::string& start, const std::string& cueStart)
{
    // A new show already has an act, so the act is filled in here and not added.
    ShowProject show("Show");
    show.acts[0].frameRate = fps;
    show.acts[0].origin = start;
    ShowCue cue;
    cue.name = "Cue";
    cue.duration = 1;
    // The cue's place is held as a label, not as seconds, so it must be written in the same
    // numbering as the act's start to mean the intended frame.
    cue.project.smpteTimecode = cueStart;
    show.acts[0].cues.push_back(cue);
    return show;
}

// Googletest builds a new fixture for each test, so files don't carry over from one test to the
// next. Both members outlive the AppState objects, which the tests create as locals in their
// bodies.
class LabelsAcrossRates : public ::testing::Test {
protected:
    TempDir dir;
    ScopedUserInteraction ui;
};

} // namespace

// Walks the rows table twice, once for each order of events. The first pass imports 24 files into
// each of ten acts and checks `placed` and `flagged`; the second takes 40 pairs of file code and
// act, six files each, and checks `changed`.
TEST_F(LabelsAcrossRates, AMIDIOffsetNamesItsFrameOnEveryActInEitherOrder)
{
    // One tiny file per offset, shared by every act; names sort in table order.
    std::map<std::pair<int, std::string>, AppState::Path> files;
    // The 240 rows repeat the same 24 pairs of code and offset for ten acts, so the map keeps one
    // file for each pair. Numbering from 100 keeps the names at three digits, cue100 to cue123, so
    // that alphabetical order is also table order.
    for (const Row& row : rows)
        if (!files.contains({row.code, row.offset}))
            files[{row.code, row.offset}] = cueFile(dir, "cue" + std::to_string(100 + files.size()) + ".mid",
                                                    offsetBytes(row.code, row.offset));

    // Rate then files: every file on an act that already has the numbering, in one import.
    for (const Numbering& act : numberings) {
        SCOPED_TRACE(std::string("act ") + act.name);
        // A new state for each act, so no cue or undo step from the previous numbering can affect
        // this one.
        AppState state(false);
        ShowProject show("Show");
        show.acts[0].frameRate = act.fps;
        show.acts[0].origin = origin(act);
        state.setShow(show);
        std::vector<AppState::Path> paths;
        // Pointers into the constant table, filled in step with `paths`, so that expected[i]
        // describes the file at paths[i].
        std::vector<const Row*> expected;
        for (const Row& row : rows)
            if (std::string(row.act) == act.name) {
                paths.push_back(files.at({row.code, row.offset}));
                expected.push_back(&row);
            }
        state.importMIDIFiles(paths);
        // A reference is enough because nothing changes the show after the import; a later edit to
        // the state could leave it dangling.
        const std::vector<ShowCue>& cues = state.show()->activeAct()->cues;
        // Fatal, because the loop below uses the same index for both lists and would run past the
        // end of `expected` if an import gave extra cues.
        ASSERT_EQ(cues.size(), expected.size());
        for (std::size_t i = 0; i < cues.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "code " << expected[i]->code << " " << expected[i]->offset);
            // Compared by position, so the import must also give the cues in the order of the
            // files, although their start times go back to an early one whenever the code changes.
            EXPECT_EQ(cues[i].project.smpteTimecode, expected[i]->placed);
            // The flag is optional in the cue, and an unset one counts as not waiting for review.
            EXPECT_EQ(cues[i].needsPlacement.value_or(false), expected[i]->flagged);
        }
    }

    // Files then rate: the files of one code on an act at the file's own rate, which then takes the numbering.
    for (int code = 0; code < 4; ++code)
        for (const Numbering& act : numberings) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", act " << act.name);
            AppState state(false);
            ShowProject show("Show");
            // The act gets the file's own numbering, including drop frame for code 2, so the
            // import has nothing to round and a difference found later comes from the rate change
            // alone.
            show.acts[0].frameRate = codeRates[code];
            show.acts[0].origin = origin(codeNumberings[code]);
            state.setShow(show);
            std::vector<AppState::Path> paths;
            std::vector<const Row*> expected;
            for (const Row& row : rows)
                if (row.code == code && std::string(row.act) == act.name) {
                    paths.push_back(files.at({row.code, row.offset}));
                    expected.push_back(&row);
                }
            state.importMIDIFiles(paths);
            ASSERT_EQ(state.show()->activeAct()->cues.size(), expected.size());
            // Settles the starting point before the change.
            for (std::size_t i = 0; i < expected.size(); ++i) // at its own rate a file's offset is its label
                EXPECT_EQ(state.show()->activeAct()->cues[i].project.smpteTimecode, expected[i]->offset);
            // The ten targets include the numbering the act already has, so setting an unchanged
            // rate has to succeed too and leave the labels as they are.
            takeNumbering(state, act);
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(state.show()->activeAct()->cues[i].project.smpteTimecode, expected[i]->changed)
                    << expected[i]->offset;
        }
}

// An act's rate change and Match Film keep each cue on its film frame: its frame count where the
// rates number the same frames, its time from the act's start elsewhere.
TEST_F(LabelsAcrossRates, ARateChangeKeepsEachCueOnItsFrame)
{
    // A starting numbering and cue label, the new numbering, and the label expected after the
    // change. The act starts at one o'clock, so the cues lie ten minutes in, far enough for a
    // wrong choice between keeping the count and keeping the time to show: 24 to 23.976 would be
    // off by more than half a second.
    const struct {
        Numbering from;
        const char* start;
        Numbering to;
        const char* moved;
    } cases[] = {
        {{"24", 24, false}, "01:10:00:00", {"23.976", 23.976, false}, "01:10:00:00"},
        {{"23.976", 23.976, false}, "01:10:00:13", {"24", 24, false}, "01:10:00:13"},
        {{"30", 30, false}, "01:10:00:29", {"29.97", 29.97, false}, "01:10:00:29"},
        {{"30", 30, false}, "01:10:00:15", {"59.94", 59.94, false}, "01:10:00:30"},
        {{"59.94", 59.94, false}, "01:10:00:31", {"30", 30, false}, "01:10:00:15"},
        {{"60", 60, false}, "01:10:00:59", {"59.94", 59.94, false}, "01:10:00:59"},
        {{"29.97 DF", 29.97, true}, "01:10:00;00", {"30", 30, false}, "01:09:59:12"}, // 17,982 frames on
        {{"24", 24, false}, "01:10:00:00", {"25", 25, false}, "01:10:00:00"},         // the moment, at rates
        {{"24", 24, false}, "01:10:00:12", {"29.97", 29.97, false}, "01:09:59:27"},   // that share no frames
        {{"25", 25, false}, "01:10:00:12", {"23.976", 23.976, false}, "01:09:59:21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.name) + " " + c.start + " to " + c.to.name);
        AppState state(false);
        // The act's start is spelled for the old numbering, which is how the drop-frame case tells
        // the state what it is.
        state.setShow(oneCueShow(c.from.fps, origin(c.from), c.start));
        // Only the rate is set, without takeNumbering, so the check below sees what the rate
        // change does to drop frame by itself.
        ASSERT_TRUE(state.setShowFrameRate(c.to.fps));
        // Drop frame should survive only if the act had it and the new rate can have it. Going
        // from 29.97 DF to 30 the start therefore turns into 01:00:00:00.
        const bool dropFrame = c.from.dropFrame && ShowTimecode::supportsDropFrame(c.to.fps);
        EXPECT_EQ(state.show()->activeAct()->origin, dropFrame ? "01:00:00;00" : "01:00:00:00");
        // Two traces: frame 31 at 59.94 is 15.5 frames at 30, rounded down to 15. A cue 600.48 s
        // in at 25 fps is 14397.1 frames at 23.976, so frame 14397, which is 9 min 59 s and 21
        // frames after the start.
        EXPECT_EQ(state.show()->activeAct()->cues[0].project.smpteTimecode, c.moved);
    }

    // Match Film: a 24 fps act takes its 23.976 film, and a cue ten minutes in keeps its frame.
    AppState state(false);
    ShowProject show = oneCueShow(24, "01:00:00:00", "01:10:00:00");
    ShowVideo film;
    film.name = "Reel 1.mov";
    // The test writes no film to this path; the rate to match is given by sourceFrameRate below.
    film.sourcePath = dir.file("Reel 1.mov").string();
    film.duration = 700;
    // The exact ratio is 23.976023..., while the act must end up with exactly 23.976. Matching
    // therefore has to settle on the listed rate and not copy the film's number.
    film.sourceFrameRate = 24000.0 / 1001.0;
    show.acts[0].video = film;
    state.setShow(show);
    ASSERT_TRUE(state.selectShowFrameRate(ShowFrameRateSelection::matchFilm()));
    EXPECT_EQ(state.show()->activeAct()->frameRate, 23.976);
    EXPECT_EQ(state.show()->activeAct()->origin, "01:00:00:00");
    // Ten minutes at 24 fps is 14400 frames, and 14400 frames at 23.976 carry the same label.
    // Keeping the clock time instead would have given 01:09:59:09.
    EXPECT_EQ(state.show()->activeAct()->cues[0].project.smpteTimecode, "01:10:00:00");
}

// An act's start with frames keeps its hours, minutes and seconds through a rate change; its frames
// are counted at the act's old rate and carried onto the new one, so every label of the act, its
// cues' and the burnt-in timecode's, stays on the film frame it named.
TEST_F(LabelsAcrossRates, AnActStartWithFramesThroughARateChange)
{
    // The old start and cue, then both as expected at the new rate. From 25 to 24 fps, 12 frames
    // become 11.52 and so 11. From 59.94 DF to 29.97 DF, 01:01:00;05 is one frame past ;04, the
    // first label of that minute; half a frame rounds down to none, which gives ;02, the first
    // label at the lower rate.
    const struct {
        Numbering from;
        const char* start;
        const char* cue;
        Numbering to;
        const char* newStart;
        const char* newCue;
    } cases[] = {
        {{"25", 25, false}, "01:00:00:12", "01:00:10:12", {"24", 24, false}, "01:00:00:11", "01:00:10:11"},
        {{"30", 30, false}, "01:00:00:15", "01:00:10:15", {"25", 25, false}, "01:00:00:12", "01:00:10:12"},
        {{"24", 24, false}, "01:00:00:12", "01:00:10:12", {"30", 30, false}, "01:00:00:15", "01:00:10:15"},
        {{"50", 50, false}, "01:00:00:40", "01:00:10:40", {"60", 60, false}, "01:00:00:48", "01:00:10:48"},
        {{"29.97 DF", 29.97, true}, "01:00:00;15", "01:00:10;15", {"25", 25, false}, "01:00:00:12", "01:00:10:12"},
        // Between a rate and its pulldown the frames keep their count, drop frame included.
        {{"24", 24, false}, "01:00:00:12", "01:00:10:12", {"23.976", 23.976, false}, "01:00:00:12", "01:00:10:12"},
        {{"29.97 DF", 29.97, true}, "01:00:00;15", "01:00:10;15", {"59.94 DF", 59.94, true}, "01:00:00;30",
         "01:00:10;30"},
        {{"59.94 DF", 59.94, true}, "01:01:00;05", "01:01:10;05", {"29.97 DF", 29.97, true}, "01:01:00;02",
         "01:01:10;02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from.name) + " " + c.start + " to " + c.to.name);
        AppState state(false);
        state.setShow(oneCueShow(c.from.fps, c.start, c.cue));
        ASSERT_TRUE(state.setShowFrameRate(c.to.fps));
        const ShowAct& act = *state.show()->activeAct();
        // The start is rounded down just as a cue is. If it stayed at :12 while the cue went to
        // :11, the cue would come out one frame too close to the start.
        EXPECT_EQ(act.origin, c.newStart);
        EXPECT_EQ(act.cues[0].project.smpteTimecode, c.newCue);
        const auto overlay = state.showOverlaySnapshot();
        // Fatal, because the snapshot is optional and is dereferenced on the next line.
        ASSERT_TRUE(overlay);
        // Asks for the burnt-in labels at the moment the cue begins, taken from the show's
        // timings. The first label must read the same as the cue's own start, so start and cue
        // have to be converted in agreement, not just look right separately.
        EXPECT_EQ(overlay->labels(state.show()->timings()[0].start).at(0).first, c.newCue);
    }
}

// A file's offset is a time of day. In an act that runs on past midnight, one just after midnight is
// the next day; one before the act's start that is nearer as the same day waits for review there.
TEST_F(LabelsAcrossRates, AnOffsetBeforeTheActsStartIsTheNextDayOrFlagged)
{
    // In each row the act and the file number the same frames, so nothing is rounded and a flag
    // can only mean a start before the act's. The hours decide the day: from 23:00, 12:00 is 11 h
    // back or 13 h ahead, so it stays and is flagged, while 10:00 is 13 h back or 11 h ahead, so
    // it becomes 34:00. An offset already after the start, such as 23:00:10 for an act from 01:00,
    // is left alone.
    const struct {
        Numbering act;
        const char* origin;
        int code;
        const char* offset;
        const char* placed;
        bool flagged;
    } cases[] = {
        {{"25", 25, false}, "23:59:50:00", 1, "00:00:06:00", "24:00:06:00", false},
        {{"23.976", 23.976, false}, "23:59:50:00", 0, "00:00:06:12", "24:00:06:12", false},
        {{"29.97 DF", 29.97, true}, "23:59:50;00", 2, "00:00:06;00", "24:00:06;00", false},
        {{"29.97", 29.97, false}, "23:59:50:00", 3, "00:00:06:15", "24:00:06:15", false},
        {{"24", 24, false}, "23:00:00:00", 0, "12:00:00:00", "12:00:00:00", true},  // nearer the same day
        {{"24", 24, false}, "23:00:00:00", 0, "10:00:00:00", "34:00:00:00", false}, // nearer the next
        {{"25", 25, false}, "01:00:00:00", 1, "00:59:00:00", "00:59:00:00", true},  // a minute early
        {{"25", 25, false}, "01:00:00:00", 1, "23:00:10:00", "23:00:10:00", false}, // after the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.act.name) + " from " + c.origin + ", offset " + c.offset);
        AppState state(false);
        ShowProject show("Show");
        show.acts[0].frameRate = c.act.fps;
        // Set to the row's own start and not to origin(), since how far the offset lies from it is
        // what is being tested.
        show.acts[0].origin = c.origin;
        state.setShow(show);
        // The offset is part of the name, and no two rows share one, so each row reads a file of
        // its own.
        state.importMIDIFiles({cueFile(dir, std::string("night") + c.offset + ".mid", offsetBytes(c.code, c.offset))});
        ASSERT_EQ(state.show()->activeAct()->cues.size(), 1u);
        const ShowCue& cue = state.show()->activeAct()->cues[0];
        // The next day is written by counting hours past 23, so six seconds after midnight is
        // 24:00:06:00. Wrapping to 00 would put the cue almost a day before the act's start.
        EXPECT_EQ(cue.project.smpteTimecode, c.placed);
        EXPECT_EQ(cue.needsPlacement.value_or(false), c.flagged);
        // A cue accepted without review must not begin before the act. A flagged one may, as with
        // 00:59:00:00 in an act from 01:00, so its timing is not checked.
        if (!c.flagged) {
            EXPECT_GE(state.show()->timings()[0].start, 0);
        }
    }
}

// A cue waiting for review says why: no usable MIDI start, one rounded onto the act's frames (and by
// how much), or one before the act's start.
TEST_F(LabelsAcrossRates, AnEstimatedStartSaysWhy)
{
    AppState state(false);
    ShowProject show("Show");
    // The act's start is left at the project's default. The test counts on that lying after
    // 00:59:00:00, so that the third file is early, and no later than 01:00:10:12, so that the
    // second is not.
    show.acts[0].frameRate = 24;
    state.setShow(show);
    // Four files, one for each reason to wait and one that fits. In the last, frame 15 at 30 fps
    // is half a second, exactly frame 12 at 24 fps, so it needs no rounding and no flag.
    state.importMIDIFiles({cueFile(dir, "a none.mid", {}), cueFile(dir, "b rounded.mid", offsetBytes(1, "01:00:10:12")),
                           cueFile(dir, "c early.mid", offsetBytes(1, "00:59:00:00")),
                           cueFile(dir, "d used.mid", offsetBytes(3, "01:00:20:15"))});
    // A copy, so the cues stay valid whatever the calls on the state below do.
    const std::vector<ShowCue> cues = state.show()->activeAct()->cues;
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(state.cueStartNote(cues[0].id), "No usable MIDI start timecode was found.");
    // The label reads the same as in the file but names a later moment: 12 frames are 0.48 s at 25
    // fps and 0.50 s at 24 fps. That is the 20.0 ms given in the note.
    EXPECT_EQ(cues[1].project.smpteTimecode, "01:00:10:12");
    EXPECT_EQ(state.cueStartNote(cues[1].id), "The MIDI start timecode 01:00:10:12 (25 fps) falls between the act's "
                                              "frames, so the start was rounded onto them, 20.0 ms later.");
    // One minute early is far nearer than 23 h 59 min late on the next day, so the label is kept
    // and the note gives the early start as the reason, not rounding.
    EXPECT_EQ(state.cueStartNote(cues[2].id), "The MIDI start timecode 00:59:00:00 (25 fps) lies before the act's start.");
    EXPECT_FALSE(cues[3].needsPlacement.value_or(false));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(cues[i].needsPlacement.value_or(false)) << i;
}

// A cue's own rate, with no show open: its start keeps its frame between a rate and its pulldown,
// its moment elsewhere; undo gives the old rate and start back.
TEST_F(LabelsAcrossRates, ACuesOwnRateKeepsItsStartOnItsFrame)
{
    // The file's code and start, the rate the cue is then given, and the start expected. From 30
    // to 59.94 the count doubles, so frame 15 becomes 30. From 25 to 24 fps only the moment can be
    // kept, so frame 12 becomes 11.52 and is rounded down to 11.
    const struct {
        int code;
        const char* start;
        double to;
        const char* moved;
    } cases[] = {
        {0, "01:00:10:12", 23.976, "01:00:10:12"}, {3, "01:00:10:29", 29.97, "01:00:10:29"},
        {3, "01:00:10:15", 59.94, "01:00:10:30"},  {0, "01:00:00:00", 25, "01:00:00:00"},
        {1, "01:00:00:12", 24, "01:00:00:11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.to);
        AppState state(false);
        ASSERT_TRUE(state.loadMIDI(cueFile(dir, "own.mid", offsetBytes(c.code, c.start)), false));
        // Fatal, because the later checks mean nothing unless the file's offset was first taken as
        // the start unchanged.
        ASSERT_EQ(state.smpteTimecode, c.start);
        state.changeCueFrameRate(c.to);
        EXPECT_EQ(state.cueFrameRate(), c.to);
        EXPECT_EQ(state.smpteTimecode, c.moved);
        // A single undo has to bring back both the rate and the start, so changeCueFrameRate must
        // record them as one step.
        state.undo();
        // Empty, not the file's rate: a cue just loaded has no rate of its own until one is
        // chosen, and undo must return to that state.
        EXPECT_EQ(state.cueFrameRate(), std::nullopt);
        EXPECT_EQ(state.smpteTimecode, c.start);
    }
}
