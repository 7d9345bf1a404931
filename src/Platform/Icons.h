#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

// The icons of the system symbols the views name ("film.stack", "music.note", …): each maps to a
// freedesktop theme icon; where no theme has it, the app draws the symbol itself in the text
// colour of the palette, so no symbol is ever empty or a style picture that means something else.
struct Icons {
    Icons() = delete;

    static QIcon symbol(const QString& name);
    // The theme icon name a symbol maps to; empty for a symbol the table does not know.
    static QString themeName(const QString& name);
    // Every symbol the table knows, in table order.
    static QStringList symbolNames();
    // The symbol as the app draws it, whatever the theme holds.
    static QIcon drawnSymbol(const QString& name);
    // The icon theme the app installs, in the dark variant that suits its look: looked up whenever
    // the desktop names no theme or its theme lacks an icon. Part of the start-up.
    static void useInstalledThemeAsFallback();
    static constexpr const char* installedTheme = "breeze-dark";
};
