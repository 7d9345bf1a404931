#include "Controls/ApplicationStyle.h"
#include "Platform/UserInteraction.h"
#include "Shell/VelmoraApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QApplication::setApplicationVersion(VELMORA_VERSION);
    QApplication::setDesktopFileName("velmora");
    ApplicationStyle::install(application);

    UserInteraction::install(std::make_shared<QtUserInteraction>());
    VelmoraApp app;
    app.launch();
    return QApplication::exec();
}
