// The checks against what was collected before: addresses of earlier runs, the same bytes
// under another address or name, and pictures whose header gives too small a size. The
// archive answers as it stands at the moment asked, for the forecast and for the walk alike.
#include "site_crawl.h"

#include "picture_archive.h"
#include "picture_file.h"
#include "picture_size.h"
#include "url_helpers.h"

#include <ctime>

#include <sys/stat.h>

namespace {
const char kTimes[] = "\xC3\x97"; // the multiplication sign of "W × H"
} // namespace

// Forgets the names saved by the run before and the minimum size it refused, so an unreadable
// minimum is reported afresh in this run.
void SiteCrawl::beginCollectionRun() {
    savedThisRun_.clear();
    minPixelsRefused_.clear();
    sayArchiveTrouble();
}

void SiteCrawl::endCollectionRun() {
    // Flushed before the last look for trouble, so that a problem noted during the flush still
    // reaches the log.
    if (PictureArchive* archive = host_.archive())
        archive->flush();
    sayArchiveTrouble();
}

void SiteCrawl::sayArchiveTrouble() {
    if (PictureArchive* archive = host_.archive()) {
        if (const auto problem = archive->takeProblem())
            host_.addToLog(*problem + "; the run goes on without it.");
    }
}

// Answers false when the option is off or there is no archive. `walk` does not change the answer,
// only whether archive trouble is logged.
bool SiteCrawl::collectedBefore(const std::string& address, bool walk) {
    if (!host_.skipEarlierRunsChecked())
        return false;
    PictureArchive* archive = host_.archive();
    if (!archive)
        return false;
    const bool held = archive->holdsAddress(address);
    if (walk)
        sayArchiveTrouble();
    return held;
}

// Builds the rule by which a body can be judged from its first bytes. The cut comes back empty
// when the minimum cannot be read or none is given.
TNMHTTP::BodyCut SiteCrawl::pixelCut(bool walk) {
    const std::string text = host_.minPixelsText();
    const std::optional<MinimumPixels> minimum = readMinimumPixels(text);
    if (!minimum) {
        // Remembering the refused text keeps the message from repeating for each picture, while a
        // different unreadable text is reported again.
        if (walk && minPixelsRefused_ != text) {
            minPixelsRefused_ = text;
            host_.addToLog("Skip pictures smaller than: \"" + text +
                           "\" is not W x H (such as 300x300); no picture is skipped for it.");
        }
        return {};
    }
    if (!minimum->given)
        return {};
    const PictureSize least = minimum->size;
    TNMHTTP::BodyCut cut;
    cut.rule = std::to_string(least.width) + "x" + std::to_string(least.height);
    cut.within = kPictureHeaderWindow;
    // `least` is captured by value because the function outlives this call. It gives no answer
    // while the bytes do not show a size, and otherwise says whether the picture is below the
    // minimum.
    cut.ends = [least](std::string_view first) -> std::optional<bool> {
        const std::optional<PictureSize> size = pictureSizeOf(first);
        if (!size)
            return std::nullopt;
        return smallerThan(*size, least);
    };
    return cut;
}

void SiteCrawl::tooSmall(const PictureFile& file, const std::string& address) {
    // A size that cannot be read here goes into the log as a default PictureSize; the picture is
    // counted all the same.
    const PictureSize size = pictureSizeOfDescriptor(file.descriptor()).value_or(PictureSize{});
    ++tally.skippedFewPixels;
    host_.addToLog("Too small (" + std::to_string(size.width) + " " + kTimes + " " +
                   std::to_string(size.height) + "): " + address);
}

// Hashes the file only when the result has a use: for the duplicate check or for a usable archive.
// Without a hash, duplicate() answers false and archivePicture() records nothing.
std::optional<ContentHash> SiteCrawl::hashFor(const PictureFile& file) {
    PictureArchive* archive = host_.archive();
    if (!host_.skipDuplicatesChecked() && !(archive && archive->usable()))
        return std::nullopt;
    return hashOfDescriptor(file.descriptor());
}

bool SiteCrawl::duplicate(const std::optional<ContentHash>& hash, const std::string& address) {
    if (!hash || !host_.skipDuplicatesChecked())
        return false;
    std::string earlier;
    // Pictures saved in this run are looked up first, which works without an archive too. The
    // archive is asked only when they hold no match.
    if (const auto run = savedThisRun_.find(*hash); run != savedThisRun_.end()) {
        earlier = run->second;
    } else if (PictureArchive* archive = host_.archive()) {
        // A picture the user trashed is found here too: it never comes back.
        if (const auto found = archive->findHash(*hash))
            earlier = found->name;
        sayArchiveTrouble();
        if (earlier.empty())
            return false;
    } else {
        return false;
    }
    ++tally.skippedDuplicate;
    host_.addToLog("Duplicate of " + earlier + ": " + address);
    return true;
}

void SiteCrawl::archivePicture(const PictureFile& file, const std::optional<ContentHash>& hash,
                               const std::string& address, const std::string& incoming,
                               const std::string& name) {
    // Noted before the archive is considered, so repeats within the run are found even when there
    // is no usable archive.
    if (hash)
        savedThisRun_.emplace(*hash, name);
    PictureArchive* archive = host_.archive();
    if (!hash || !archive || !archive->usable())
        return;
    ArchivedPicture picture;
    picture.address = address;
    picture.hash = *hash;
    struct stat st {};
    // If fstat fails, the picture is still archived, with `bytes` left at its default.
    if (::fstat(file.descriptor(), &st) == 0)
        picture.bytes = st.st_size;
    picture.pixels = pictureSizeOfDescriptor(file.descriptor()).value_or(PictureSize{});
    picture.when = static_cast<std::int64_t>(std::time(nullptr));
    picture.site = siteOf(address);
    picture.folder = incoming;
    picture.name = name;
    archive->add(picture);
    sayArchiveTrouble();
}
