#pragma once

// How far the playhead steps after an event is entered in bars-and-beats display.
enum class EventEntryStep { beat, bar };
