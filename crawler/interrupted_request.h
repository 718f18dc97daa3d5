// InterruptedRequest: what a request interrupted by the login restart gets back once the
// nested run is over. The nested run makes requests of its own on the same client and the same
// crawl state; the interrupted walk then scans this request's reply, not whatever the nested
// run fetched last, and its picture download still lists and names its own file. Everything
// is taken in one place and given back by the destructor, so no path (an error ending the
// nested run included) can forget a piece.
#pragma once

#include <string>

class SiteCrawl;

class InterruptedRequest {
public:
    // Takes the request's state and marks the next btnGoClick as the restart.
    explicit InterruptedRequest(SiteCrawl& crawl);
    ~InterruptedRequest();
    InterruptedRequest(const InterruptedRequest&) = delete;
    InterruptedRequest& operator=(const InterruptedRequest&) = delete;

private:
    SiteCrawl& crawl_;
    std::string body_;
    int bodyDescriptor_;
    bool inputFileMode_;
    bool headerOnly_;
    bool pictureArrived_;
    bool redirected_;
    bool hostInvalid_;
    std::string redirectedTo_;
    std::string currentUrl_;
    std::string currentPictureFile_;
    std::string currentPictureName_;
};
