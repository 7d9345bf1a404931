#pragma once

class QApplication;

// The process-wide settings the app runs with, made in one place: `main()` and every test and
// benchmark program that draws or shows windows call it, so they draw and behave as the app does.
namespace ApplicationStartup {

// Applies every setting to the application object just made, before any window or drawing: the
// app's names, that closing the last window does not end the app (the main window's close guard
// does), the widget style with its palette, and the memory cap of one decoded image (512 MiB). Qt reads none of the app's settings from the
// environment, so nothing has to precede the application object.
void configure(QApplication& application);

// Keeps the indexes of Matroska films between runs, in "Film Indexes" of the user's cache folder, so a
// film opened in an earlier session shows at once even after the page cache has dropped it. Only the
// app calls it: test programs never write into the user's cache.
void keepFilmIndexes();

// Notes the hidden temporaries of exports and collections in "Temporaries" of the user's data folder
// while they are written, and removes those that runs which ended without finishing left behind. Only
// the app calls it: test programs never write into the user's data folder.
void keepTemporaryJournal();

} // namespace ApplicationStartup
