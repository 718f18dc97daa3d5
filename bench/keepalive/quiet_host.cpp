/*
 * Owns the three settings texts for the host's whole life and records just the first error text.
 */
#include "quiet_host.h"

#include <utility>

QuietHost::QuietHost(std::string start, std::string incoming, std::string transfer)
    : start_(std::move(start)), incoming_(std::move(incoming)), transfer_(std::move(transfer)) {}

void QuietHost::showError(const std::string& text) {
    if (firstError.empty())
        firstError = text;
}
