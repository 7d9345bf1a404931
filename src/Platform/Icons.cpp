#include "Platform/Icons.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace {

struct SymbolIcon {
    const char* symbol;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

constexpr std::array table{
    SymbolIcon{"film.stack", "video-x-generic", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"display", "video-display", QStyle::SP_ComputerIcon},
    SymbolIcon{"square.and.arrow.up", "document-export", QStyle::SP_DialogSaveButton},
    SymbolIcon{"square.and.pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"music.note", "audio-x-generic", QStyle::SP_MediaVolume},
    SymbolIcon{"folder", "folder-open", QStyle::SP_DirOpenIcon},
    SymbolIcon{"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    SymbolIcon{"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
    SymbolIcon{"sidebar.left", "view-split-left-right", QStyle::SP_FileDialogListView},
    SymbolIcon{"arrow.down.circle", "system-software-update", QStyle::SP_ArrowDown},
    SymbolIcon{"eye.slash", "view-hidden", QStyle::SP_DialogNoButton},
    SymbolIcon{"number", "format-number-percent", QStyle::SP_FileDialogInfoView},
    SymbolIcon{"textformat", "format-text-bold", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"clock", "chronometer", QStyle::SP_BrowserReload},
    SymbolIcon{"text.line.first.and.arrowtriangle.forward", "go-next", QStyle::SP_ArrowForward},
    SymbolIcon{"timer", "player-time", QStyle::SP_BrowserReload},
    SymbolIcon{"rectangle.trailinghalf.inset.filled", "view-split-left-right", QStyle::SP_ToolBarHorizontalExtensionButton},
    SymbolIcon{"circle", "draw-circle", QStyle::SP_DialogApplyButton},
    SymbolIcon{"line.3.horizontal", "view-list-text", QStyle::SP_FileDialogListView},
    SymbolIcon{"rectangle.topthird.inset.filled", "view-split-top-bottom", QStyle::SP_TitleBarShadeButton},
    SymbolIcon{"rectangle", "draw-rectangle", QStyle::SP_TitleBarNormalButton},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    SymbolIcon{"chevron.right", "go-next", QStyle::SP_ArrowRight},
    SymbolIcon{"ellipsis", "overflow-menu", QStyle::SP_TitleBarMenuButton},
    SymbolIcon{"bold", "format-text-bold", QStyle::SP_FileDialogDetailedView},
    SymbolIcon{"italic", "format-text-italic", QStyle::SP_FileDialogListView},
    SymbolIcon{"underline", "format-text-underline", QStyle::SP_FileDialogInfoView},
    SymbolIcon{"chevron.left", "go-previous", QStyle::SP_ArrowLeft},
    SymbolIcon{"checkmark.circle", "emblem-ok-symbolic", QStyle::SP_DialogApplyButton},
    SymbolIcon{"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
};

const SymbolIcon* find(const QString& name)
{
    for (const auto& entry : table)
        if (name == QLatin1String(entry.symbol))
            return &entry;
    return nullptr;
}

} // namespace

QString Icons::themeName(const QString& name)
{
    const SymbolIcon* entry = find(name);
    return entry ? QString::fromLatin1(entry->theme) : QString();
}

QIcon Icons::symbol(const QString& name)
{
    const SymbolIcon* entry = find(name);
    if (!entry)
        return {};
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(entry->theme));
    if (!themed.isNull())
        return themed;
    return QApplication::style()->standardIcon(entry->fallback);
}
