// Modal forms. Tests install a modal responder that acts on each modal window (types, clicks)
// once it is on screen, inside the window's own event loop, as a person would.
#pragma once

#include <functional>

class QDialog;
class QWidget;

// Shows `dialog` modally and answers its result (the value it was closed with, 0 when closed
// by its title bar). Plain QDialog::exec() meets the responder just the same.
int execModal(QDialog& dialog);

// The responder runs once for every showing of a modal window (a dialog run by exec(), a
// message box while no message responder is set), from that window's event loop. It must
// close the window, or the loop waits for a person. One that throws has the window rejected.
using ModalResponder = std::function<void(QWidget& window)>;
// Returns the responder it replaces; an empty one restores plain modal loops. Needs the
// QApplication to exist.
ModalResponder setModalResponder(ModalResponder responder);
