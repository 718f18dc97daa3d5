// The guard every slot and event handler runs inside: Qt must never see an exception. What
// escapes the handler ends it and is shown by the standard error report; the program then goes
// on with the next event.
#pragma once

#include "application.h"

#include <exception>
#include <utility>

// Runs fn(); answers true when it returned normally, false when it threw (and was reported).
template <class F> bool vclGuard(F&& fn) noexcept {
    try {
        try {
            std::forward<F>(fn)();
            return true;
        } catch (const std::exception& e) {
            showException(e);
        } catch (...) {
            showErrorReport(QStringLiteral("Unknown exception"));
        }
    } catch (...) {
        // The report itself failed (no memory, say); there is nothing left to tell the user.
    }
    return false;
}

// A slot for QObject::connect that runs `fn` inside the guard, whatever the signal passes:
//   connect(btnGo, &QPushButton::clicked, this, vclSlot([this] { btnGoClick(); }));
template <class F> auto vclSlot(F fn) {
    return [fn = std::move(fn)](auto&&...) mutable { vclGuard(fn); };
}
