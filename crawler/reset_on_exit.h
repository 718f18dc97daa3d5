// ResetOnExit: gives a variable a value back when the scope ends, however it ends (an error
// leaving a request included), for the marks that hold only while a request or a wait lasts.
#pragma once

#include <utility>

template <class T>
class ResetOnExit {
public:
    ResetOnExit(T& slot, T value) : slot_(slot), value_(std::move(value)) {}
    ~ResetOnExit() { slot_ = std::move(value_); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    T& slot_;
    T value_;
};
