// The modal "Saving Show" panel that runs a media-copying show save on a worker thread.

#include "Platform/MainQueue.h"
#include "Show/ShowPackage.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <exception>
#include <memory>
#include <optional>
#include <thread>

// Blocks the calling thread in the panel's own event loop until the worker's result arrives, then
// returns the saved show or rethrows what the package writer threw.
ShowProject ShowSaveProgress::write(const ShowProject& show, const ShowPackage::Sources& sources,
                                    const ShowPackage::Path& package)
{
    QDialog panel;
    panel.setWindowTitle(QStringLiteral("Saving Show"));
    panel.setFixedSize(440, 140);
    panel.setModal(true);
    auto* label = new QLabel(QStringLiteral("Copying Media\u2026"), &panel);
    label->setGeometry(24, 62, 392, 55);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* bar = new QProgressBar(&panel);
    bar->setGeometry(24, 28, 392, 20);
    bar->setRange(0, 0); // indeterminate
    bar->setTextVisible(false);

    // The only value passed between the threads: stored on the main loop, read after the panel ends.
    struct Outcome {
        bool delivered = false;
        std::optional<ShowProject> saved;
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    QPointer<QDialog> receiver(&panel);
    // The captures are by value, so the worker reads its own show, sources and path rather than
    // the caller's references.
    std::thread worker([show, sources, package, receiver, outcome] {
        std::optional<ShowProject> result;
        std::exception_ptr error;
        try {
            result = ShowPackage::write(show, sources, package);
        } catch (...) {
            // An exception leaving a thread function would terminate the program, so it travels to
            // the main loop as a pointer.
            error = std::current_exception();
        }
        MainQueue::deliver(receiver, [outcome, result = std::move(result), error](QDialog& dialog) mutable {
            outcome->saved = std::move(result);
            outcome->failure = error;
            outcome->delivered = true;
            dialog.done(QDialog::Accepted);
        });
    });
    // The user can dismiss a QDialog, for example with Escape, which ends exec() before the copy
    // is done. The panel is then shown again until the result has been delivered.
    while (!outcome->delivered)
        panel.exec();
    // A std::thread destroyed while still joinable terminates the program, so the join comes
    // before any throw below.
    worker.join();
    panel.hide();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if (!outcome->saved)
        throw Error(Error::Domain::file, Error::FileCode::writeUnknown,
                    "The show could not be saved because the save ended without a result. Try again.");
    return *outcome->saved;
}
