// A small program of another vendor's kind for the journeys: one window that, pressed, starts an X
// drag offering the "text/uri-list" bytes given in hexadecimal, exactly as given (a file manager's
// list, names that are not UTF-8 included). It prints "ready X Y" (the window's centre on screen)
// once shown, and exits 0 when the drop was taken, 1 when it was refused.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class DragSource final : public QWidget {
public:
    explicit DragSource(QByteArray list) : list_(std::move(list)) {}

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        data->setData("text/uri-list", list_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        QCoreApplication::exit(result == Qt::CopyAction ? 0 : 1);
    }

private:
    QByteArray list_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    DragSource window(QByteArray::fromHex(argv[1]));
    window.setWindowTitle("Drag Source");
    window.setFixedSize(160, 120);
    // In the screen's lower right corner, clear of the app's main window.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(screen.right() - 240, screen.bottom() - 200);
    window.show();
    QTimer::singleShot(300, &window, [&window] {
        const QPoint centre = window.mapToGlobal(window.rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    return QApplication::exec();
}
