#pragma once

#include <QString>

// Qt reads "&" in the text of a menu item or a style-drawn button as the mark of a keyboard
// mnemonic and hides it. Only the menu bar's titles carry mnemonics, so every "&" of such a text
// is doubled and shows as written ("Save & Quit").
inline QString menuText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    return shown;
}
