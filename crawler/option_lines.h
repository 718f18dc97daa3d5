// A run's options as the text kept with it for a resume (CrawlHost::runOptions): "name=value"
// lines, a backslash and a line break in a value written as \\ and \n. The window and
// gleanery-crawl write the same names, so either resumes a run of the other.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

std::string optionLines(const std::vector<std::pair<std::string, std::string>>& options);
// The names and values the text holds; a line without "=" is passed over.
std::map<std::string, std::string> readOptionLines(const std::string& text);
