// The picture download: options, the local name, the size test and the transfer into the file.
#include "site_crawl.h"

#include "url_helpers.h"
#include "whole_number.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace {
// Anything at the path counts, a dangling link too: the download must never write through a
// link planted in the incoming directory.
bool nameTaken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Clears a flag when the scope ends, however it ends.
struct ClearOnExit {
    bool& flag;
    ~ClearOnExit() { flag = false; }
};
} // namespace

void SiteCrawl::retrieveImage(const std::string& found) {
    if (stopWalk)
        return;
    // The fragment is no part of the picture: "a.gif#1" and "a.gif#2" are one file.
    const std::string address = withoutFragment(found);
    if (host_.getTwiceChecked() && fetchedImages.Contains(address)) {
        ++tally.skippedFetchedBefore;
        return;
    }

    // The last segment of the address never holds a "/", so the file lands in the directory.
    std::string path = host_.incomingText() + "/" + urlFileName(address);
    if (host_.sameNameChecked() && nameTaken(path)) {
        host_.addToLog("...image already exists in directory.");
        ++tally.skippedNameTaken;
        return;
    }
    if (nameTaken(path)) {
        const std::size_t cut = path.size() >= 4 ? path.size() - 4 : 0;
        const std::string stem = path.substr(0, cut);
        const std::string ending = path.substr(cut);
        bool found = false;
        for (int n = 1; n <= 99 && !found; ++n) {
            const std::string candidate = stem + "-" + std::to_string(n) + ending;
            if (!nameTaken(candidate)) {
                path = candidate;
                found = true;
            }
        }
        if (!found) {
            ++tally.skippedNoFreeName;
            host_.showError("Retrieve failed:  file exists with suffixes 1-99!  Empty your "
                            "incoming directory!");
            return;
        }
    }

    if (!paceRequest())
        return;
    currentPictureName = pathFileName(path);
    NMHTTP1.Body = path;
    NMHTTP1.InputFileMode = true;
    currentPictureFile = path;

    std::string request = address;
    collapseSlashes(request);

    try {
        NMHTTP1.HeaderInfo.Cookie = savedCookie;

        bool headRequested = false;
        if (host_.minSizeChecked() && !host_.minSizeText().empty()) {
            headRequested = true;
            std::int64_t announced = 0;
            {
                headerOnly = true;
                ClearOnExit clearHeaderOnly{headerOnly};
                currentUrl = request;
                const RequestEnd ended{*this};
                NMHTTP1.Head(request);
                if (hostInvalid) {
                    hostInvalid = false;
                    return;
                }
                if (redirected) {
                    redirected = false;
                    request = redirectedTo;
                    currentUrl = request;
                    host_.addToLog("Url Holder = " + request);
                    host_.addToLog("Received header of image as " + request);
                }
                announced = NMHTTP1.announcedLength();
            }
            host_.addToLog("Number of bytes in '" + request + "' is " + std::to_string(announced));
            if (host_.minSizeChecked() && !host_.minSizeText().empty()) {
                const std::int64_t limit =
                    static_cast<std::int64_t>(strToInt(host_.minSizeText())) * 1024;
                if (announced < limit) {
                    host_.addToLog("Skipping... too small...");
                    ++tally.skippedTooSmall;
                    // The file this header request made, and no other.
                    std::error_code ec;
                    std::filesystem::remove(path, ec);
                    return;
                }
            }
        }

        if (headRequested && !paceRequest()) {
            // Stopped between the size test and the download: the empty file the header
            // request made goes.
            std::error_code ec;
            std::filesystem::remove(path, ec);
            return;
        }
        {
            const RequestEnd ended{*this};
            NMHTTP1.Get(request);
        }
        if (waitToRetry(request, true)) {
            const RequestEnd ended{*this};
            NMHTTP1.Get(request);
        }
        if (hostInvalid) {
            hostInvalid = false;
            return;
        }
        if (redirected) {
            redirected = false;
            request = redirectedTo;
            currentUrl = request;
            host_.addToLog("Received body of image as " + request);
            if (hostInvalid) {
                hostInvalid = false;
                return;
            }
        }
        const std::string cookie = NMHTTP1.receivedCookie();
        if (!cookie.empty())
            savedCookie = cookie;
    } catch (const EAbortError&) {
        host_.addToLog("Abort Error in retrieveImage()");
        stopWalk = true;
        hostInvalid = false;
        redirected = false;
    } catch (const ESockError&) {
        ++tally.picturesFailed;
        // Ends the run; the failed request's marks go with it.
        hostInvalid = false;
        redirected = false;
        throw;
    }
    fetchedImages.Add(address);
}
