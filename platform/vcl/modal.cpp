#include "modal.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

ModalResponder& responder() {
    static ModalResponder value;
    return value;
}

// Watches the whole application for modal windows being shown, so the responder also meets
// dialogs and boxes that someone runs with exec() directly.
class ModalWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || !window->isModal() || !responder())
            return false;
        // Queued, so it runs inside the window's own loop once it is up.
        QPointer<QWidget> target(window);
        QTimer::singleShot(0, window, [target, current = responder()]() {
            if (!target)
                return;
            try {
                current(*target);
            } catch (...) {
                // A responder that fails must not leave the loop waiting for a person.
                if (auto* dialog = qobject_cast<QDialog*>(target.data()))
                    dialog->reject();
                else if (target)
                    target->close();
            }
        });
        return false;
    }
};

QPointer<ModalWatcher>& watcher() {
    static QPointer<ModalWatcher> value;
    return value;
}

} // namespace

int execModal(QDialog& dialog) {
    return dialog.exec();
}

ModalResponder setModalResponder(ModalResponder newResponder) {
    if (newResponder && !watcher() && QCoreApplication::instance()) {
        // Owned by the application, so it goes with it.
        watcher() = new ModalWatcher;
        watcher()->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher());
    }
    return std::exchange(responder(), std::move(newResponder));
}
