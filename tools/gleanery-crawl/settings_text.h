// The settings of a run as one text, kept with the run in the archive so that
// `gleanery-crawl --resume` goes on with exactly what the run had (option_lines.h: the names
// the window writes too).
#pragma once

#include "crawl_settings.h"

#include <optional>
#include <string>

std::string settingsText(const CrawlSettings& settings);
// The settings the text holds; a name not known is passed over, one missing keeps its
// first-start value; none when the text holds no address (it was not written here).
std::optional<CrawlSettings> settingsFromText(const std::string& text);
