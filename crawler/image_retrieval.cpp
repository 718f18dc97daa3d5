// The picture download: options, the local name, the size test and the transfer into the file.
#include "site_crawl.h"

#include "picture_file.h"
#include "reset_on_exit.h"
#include "url_helpers.h"
#include "whole_number.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {
// The reason in the client's "Cannot create file "...". reason" text.
std::string reasonOf(const std::string& clientText) {
    const std::size_t at = clientText.rfind("\". ");
    return at == std::string::npos ? clientText : clientText.substr(at + 3);
}

std::string cannotCreate(const std::string& path, const std::string& reason) {
    return "Cannot create file \"" + path + "\". " + reason;
}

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
    if (collectedBefore(address)) {
        ++tally.skippedCollectedBefore;
        host_.addToLog("Collected before: " + address);
        return;
    }

    // The last segment of the address never holds a "/", so the file lands in the directory.
    const std::string incoming = host_.incomingText();
    const std::string name = fittingName(incoming, pictureFileName(address));
    std::string path = incoming + "/" + name;
    if (host_.sameNameChecked() && nameTaken(path)) {
        host_.addToLog("...image already exists in directory.");
        ++tally.skippedNameTaken;
        return;
    }
    if (!freeName(incoming, name, path))
        return;

    if (!paceRequest())
        return;
    std::string request = pictureRequest(address);
    std::string reason;
    // Fetched ahead, its transfer is already writing to a temporary file of its own.
    std::optional<PictureFile> file = lanes_.hasPicture(request)
                                          ? lanes_.takePicture(request)
                                          : PictureFile::create(incoming, reason);
    if (!file) {
        ++tally.picturesFailed;
        showErrorOnce(ErrorBox::CannotWrite, cannotCreate(path, reason));
        return;
    }
    // Whatever was fetched ahead into this file ends before the file does (the picture may be
    // skipped before it is asked for), and the client never keeps a descriptor that is gone.
    const LaneScheduler::Release aheadEnds = lanes_.release(request);
    const ResetOnExit<int> descriptorEnds(NMHTTP1.BodyDescriptor, -1);
    currentPictureName = pathFileName(path);
    NMHTTP1.Body = file->temporaryPath();
    NMHTTP1.BodyDescriptor = file->descriptor();
    NMHTTP1.InputFileMode = true;
    // What the status line names; the body goes to the temporary file.
    currentPictureFile = path;

    // A failing picture's texts name the picture, not the page that showed it.
    currentUrl = request;

    try {
        NMHTTP1.HeaderInfo.Cookie = savedCookie;

        bool headRequested = false;
        if (host_.minSizeChecked() && !host_.minSizeText().empty()) {
            headRequested = true;
            std::int64_t announced = 0;
            {
                headerOnly = true;
                const ResetOnExit<bool> clearHeaderOnly(headerOnly, false);
                const RequestOutcome head = ask(TCmdType::CmdHEAD, request, true, false);
                if (head.hostInvalid)
                    return;
                if (head.redirected) {
                    request = head.target;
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
                    return;
                }
            }
        }

        if (headRequested && !paceRequest())
            return;
        // A picture whose header gives too small a size ends there: no more of it is read.
        const ResetOnExit<TNMHTTP::BodyCut> cutEnds(NMHTTP1.Cut, {});
        NMHTTP1.Cut = pixelCut();
        const RequestOutcome got = ask(TCmdType::CmdGET, request, true, true);
        if (got.hostInvalid)
            return;
        if (got.redirected) {
            request = got.target;
            currentUrl = request;
            host_.addToLog("Received body of image as " + request);
        }
        const std::string cookie = NMHTTP1.receivedCookie();
        if (!cookie.empty())
            savedCookie = cookie;
        if (got.arrived)
            keepPicture(*file, address, incoming, name, path);
    } catch (const EBodyCut&) {
        hostInvalid = false;
        redirected = false;
        tooSmall(*file, address);
    } catch (const EAbortError&) {
        host_.addToLog("Abort Error in retrieveImage()");
        stopWalk = true;
        hostInvalid = false;
        redirected = false;
    } catch (const EFCreateError& e) {
        // A full disk or a folder that went away: this picture is lost, the walk goes on.
        ++tally.picturesFailed;
        hostInvalid = false;
        redirected = false;
        showErrorOnce(ErrorBox::CannotWrite, cannotCreate(path, reasonOf(e.what())));
    } catch (const ESockError& e) {
        // One picture whose server cannot be reached (a badge on a host that is down, a body
        // cut off) costs that picture, not the walk.
        ++tally.picturesFailed;
        hostInvalid = false;
        redirected = false;
        host_.addToLog("Picture not fetched: " + address + " -- " + e.what());
        return;
    }
    fetchedImages.Add(address);
    journalPicture(address);
}

bool SiteCrawl::freeName(const std::string& incoming, const std::string& name,
                         std::string& path) {
    if (!nameTaken(path))
        return true;
    for (int n = 1; n <= 99; ++n) {
        const std::string candidate = incoming + "/" + suffixedName(name, n);
        if (!nameTaken(candidate)) {
            path = candidate;
            return true;
        }
    }
    ++tally.skippedNoFreeName;
    showErrorOnce(ErrorBox::NoFreeName, "Retrieve failed:  file exists with suffixes 1-99!  "
                                        "Empty your incoming directory!");
    return false;
}

void SiteCrawl::keepPicture(PictureFile& file, const std::string& address,
                            const std::string& incoming, const std::string& name,
                            std::string path) {
    int error = 0;
    if (!file.holdsPicture(host_.morePictureTypesChecked(), error)) {
        ++tally.picturesFailed;
        if (error != 0)
            showErrorOnce(ErrorBox::CannotWrite, cannotCreate(path, std::strerror(error)));
        else
            host_.addToLog("Not a picture: " + address);
        return;
    }
    const std::optional<ContentHash> hash = hashFor(file);
    if (duplicate(hash, address))
        return;
    // The name was free when the download began; another program may have taken it since.
    while (!file.keepAs(path, error)) {
        if (error != EEXIST || !freeName(incoming, name, path)) {
            if (error != EEXIST) {
                ++tally.picturesFailed;
                showErrorOnce(ErrorBox::CannotWrite, cannotCreate(path, std::strerror(error)));
            }
            return;
        }
    }
    ++tally.picturesSaved;
    // Until the run's journal has it, no lane starts a request (see the constructor).
    pictureUnjournaled_ = journal_ != nullptr;
    currentPictureName = pathFileName(path);
    archivePicture(file, hash, address, incoming, currentPictureName);
    host_.pictureListed(currentPictureName);
}

void SiteCrawl::showErrorOnce(ErrorBox cause, const std::string& text) {
    // A box per picture would keep the user from Stop; the rest of the run only logs it.
    auto& shown = errorBoxesShown_[static_cast<std::size_t>(cause)];
    if (shown) {
        host_.addToLog(text);
        return;
    }
    shown = true;
    ++asking_;
    const ResetOnExit<int> asked(asking_, asking_ - 1);
    host_.showError(text);
}
