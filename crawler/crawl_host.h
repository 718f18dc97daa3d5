// CrawlHost: everything the crawl engine needs from whoever shows it (the main window, or the
// command-line crawl). The engine holds no controls; it asks the host at the moment it needs a
// value, so an option changed during a run applies to the next decision, exactly as if the
// engine read the control itself.
//
// Every call is synchronous: the engine makes it inside the request (or the step) that causes
// it, in the order the HTTP client fires its events, and it has returned before the engine goes
// on. A host must never queue a call for later: the walk relies on a question being answered,
// a status being shown and a log line being in place before its next step.
#pragma once

#include <string>

class PictureArchive;

// What the site login asked of the user came back with.
struct LoginAnswer {
    enum class Outcome {
        Given,    // OK: the login below is to be sent
        Refused,  // Cancel: no login
        Dismissed // closed some other way: whatever was decided before stands
    };
    Outcome outcome = Outcome::Dismissed;
    std::string userId;
    std::string password; // kept in memory only, never logged
};

// Who asks for a login, for the user to see.
struct LoginAsk {
    std::string asker;   // the host (and port) whose reply asked: who would get the login
    std::string realm;   // the realm its WWW-Authenticate names; empty when none
    bool failed = false; // the login given for this host in this run was refused by it
    std::string userId;  // that login's user name, kept for the next try
};

// The line naming who asks, as the window's dialog and the terminal's prompt show it:
// "HOST asks for a login", with ' to "REALM"' when the host named a realm.
inline std::string askerLine(const LoginAsk& ask) {
    std::string line = ask.asker + " asks for a login";
    if (!ask.realm.empty())
        line += " to \"" + ask.realm + "\"";
    return line;
}

// What a refused login is told as: "Login failed for HOST."
inline std::string loginFailedLine(const LoginAsk& ask) {
    return "Login failed for " + ask.asker + ".";
}

class CrawlHost {
public:
    virtual ~CrawlHost() = default;

    // ---- live reads: the texts and boxes as they stand right now ----
    virtual std::string addressText() = 0;  // the address box, as typed
    virtual std::string incomingText() = 0; // "Incoming:" folder
    virtual std::string transferText() = 0; // "Transfer:" folder
    virtual std::string depthText() = 0;    // "Depth:", read as a whole number when needed
    virtual bool walkOffsiteChecked() = 0;  // "Don't Walk Offsite"
    virtual bool getTwiceChecked() = 0;     // "Don't download pics twice during this session"
    virtual bool sameNameChecked() = 0;     // "Don't download any pics if name is already ..."
    virtual bool minSizeChecked() = 0;      // "Minimum picture size (Kb):"
    virtual std::string minSizeText() = 0;
    virtual bool proxyChecked() = 0; // "Use Proxy:"
    virtual std::string proxyHostText() = 0;
    virtual std::string proxyPortText() = 0;
    // "Wait between requests (ms):", read as a whole number before each request. A host
    // without the setting never waits.
    virtual std::string waitBetweenRequestsText() { return {}; }
    // "Connections per site:", 1 to 16: the requests to one site at once, the ones the walk
    // makes ahead of itself included. A host without the setting walks one at a time.
    virtual int connectionsPerSite() { return 1; }
    // "Find pictures in srcset, lazy-loading and style attributes" (on unless a host says).
    virtual bool widerPictureSourcesChecked() { return true; }
    // "Also collect .jpeg and .png" (off unless a host says).
    virtual bool morePictureTypesChecked() { return false; }
    // "Read pages as markup (skip scripts, comments and text; any quotes)" (off unless a host
    // says).
    virtual bool readMarkupChecked() { return false; }
    // "Skip pictures collected in earlier runs" and "Skip duplicates by content" (off unless a
    // host says).
    virtual bool skipEarlierRunsChecked() { return false; }
    virtual bool skipDuplicatesChecked() { return false; }
    // "Skip pictures smaller than W × H pixels", as "WxH"; empty: no minimum.
    virtual std::string minPixelsText() { return {}; }
    // The archive every saved picture is recorded in (the host owns it, the gallery shares
    // it); null: none.
    virtual PictureArchive* archive() { return nullptr; }
    // The run's options as one text, kept with the run so that a resumed run is given them
    // back (the host reads its own text); empty unless a host says.
    virtual std::string runOptions() { return {}; }

    // ---- tells ----
    // A run has passed its checks and is about to walk; it has ended (normally or by an error
    // leaving it). Nested runs (the login restart) tell too; the host counts them.
    virtual void runBegins() = 0;
    virtual void runEnds() = 0;
    // The typed address goes to the top of the history.
    virtual void recordHistory(const std::string& typed) = 0;
    virtual void showStatus(const std::string& text) = 0;
    virtual void addToLog(const std::string& line) = 0;
    // The download progress: the bar's range and position, and the label beside it (empty
    // clears it).
    virtual void showProgress(int maximum, int position) = 0;
    virtual void showProgressPosition(int position) = 0;
    virtual void showProgressLabel(const std::string& text) = 0;
    // A downloaded picture's file name, listed in the gallery.
    virtual void pictureListed(const std::string& name) = 0;

    // ---- asks ----
    // A question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& question) = 0;
    // An error the user must acknowledge (OK).
    virtual void showError(const std::string& text) = 0;
    // The site asks for a login: who asks, for what, and whether a login given it just now was
    // refused.
    virtual LoginAnswer askLogin(const LoginAsk& ask) = 0;
    // The login was given: start the run again from the address box, nested in the request
    // that asked (the engine's btnGoClick), reporting its errors as a click on Go would.
    virtual void restartFromAddressBox() = 0;
};
