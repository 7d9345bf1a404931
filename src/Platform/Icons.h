#pragma once

#include <QIcon>
#include <QString>

// The icons of the system symbols the views name ("film.stack", "music.note", …): each maps to a
// freedesktop theme icon, with a Qt standard icon where the theme has none.
struct Icons {
    Icons() = delete;

    static QIcon symbol(const QString& name);
    // The theme icon name a symbol maps to; empty for a symbol the table does not know.
    static QString themeName(const QString& name);
};
