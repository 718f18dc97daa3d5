#include "run_tally.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {
std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "(1 fetched before, 2 too small)", or nothing when every count is 0.
std::string reasons(const std::vector<std::pair<int, std::string>>& parts) {
    std::string text;
    for (const auto& [n, what] : parts) {
        if (n == 0)
            continue;
        text += (text.empty() ? " (" : ", ") + std::to_string(n) + " " + what;
    }
    return text.empty() ? text : text + ")";
}
} // namespace

std::string RunTally::summary() const {
    const int skipped =
        skippedFetchedBefore + skippedNameTaken + skippedTooSmall + skippedNoFreeName;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    return "Run summary: " + counted(pagesWalked, "page walked", "pages walked") +
           reasons({{notPages, notPages == 1 ? "not a page" : "not pages"}}) + ", " +
           (stylesheetsRead > 0
                ? counted(stylesheetsRead, "stylesheet read", "stylesheets read") + ", "
                : std::string()) +
           counted(picturesSaved, "picture saved", "pictures saved") + ", " +
           counted(skipped, "picture skipped", "pictures skipped") +
           reasons({{skippedFetchedBefore, "fetched before"},
                    {skippedNameTaken, "name already in the folder"},
                    {skippedTooSmall, "too small"},
                    {skippedNoFreeName, "no free name"}}) +
           ", " + std::to_string(pagesFailed + picturesFailed) + " failed" +
           reasons({{pagesFailed, pagesFailed == 1 ? "page" : "pages"},
                    {picturesFailed, picturesFailed == 1 ? "picture" : "pictures"}}) +
           (stopped ? ", stopped by the user" : "") + ", " + took + ".";
}
