#include "interrupted_request.h"

#include "site_crawl.h"

#include <utility>

InterruptedRequest::InterruptedRequest(SiteCrawl& crawl)
    : crawl_(crawl), body_(crawl.NMHTTP1.Body), bodyDescriptor_(crawl.NMHTTP1.BodyDescriptor),
      inputFileMode_(crawl.NMHTTP1.InputFileMode),
      // A header request that asked for the login is still in flight, but the nested run's
      // own requests are not header requests: their successes are shown and listed.
      headerOnly_(std::exchange(crawl.headerOnly, false)),
      pictureArrived_(crawl.pictureArrived),
      // The request's own redirect marks: the nested run starts without them, and the
      // interrupted request still knows it was redirected, and where to.
      redirected_(std::exchange(crawl.redirected, false)),
      hostInvalid_(std::exchange(crawl.hostInvalid, false)), redirectedTo_(crawl.redirectedTo),
      currentUrl_(crawl.currentUrl),
      currentPictureFile_(crawl.currentPictureFile),
      currentPictureName_(crawl.currentPictureName) {
    crawl_.loginRestart = true;
}

InterruptedRequest::~InterruptedRequest() {
    crawl_.loginRestart = false;
    crawl_.headerOnly = headerOnly_;
    crawl_.pictureArrived = pictureArrived_;
    crawl_.redirected = redirected_;
    crawl_.hostInvalid = hostInvalid_;
    crawl_.redirectedTo = std::move(redirectedTo_);
    crawl_.currentUrl = std::move(currentUrl_);
    crawl_.currentPictureFile = std::move(currentPictureFile_);
    crawl_.currentPictureName = std::move(currentPictureName_);
    crawl_.NMHTTP1.Body = std::move(body_);
    crawl_.NMHTTP1.BodyDescriptor = bodyDescriptor_;
    crawl_.NMHTTP1.InputFileMode = inputFileMode_;
}
