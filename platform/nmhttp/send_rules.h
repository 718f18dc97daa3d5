// Which host may receive the relayed cookie and the login.
//
// The crawl relays one cookie to every request and fills the login in after a 401; left to
// that, a cookie set by one site, or a password meant for one, would go to every site the walk
// meets. So the client remembers who set each cookie and who asked for the login, and sends
// them only there.
#pragma once

#include <deque>
#include <string>
#include <utility>

class SendRules {
public:
    // A reply from host set this cookie.
    void cookieSet(const std::string& host, const std::string& cookie);
    // A request starts that relays this cookie: its setter is looked up now and kept with it
    // for as long as it is relayed, however many other cookies are set meanwhile (a redirect
    // chain of many setters would otherwise push it out of the recent ones).
    void relaying(const std::string& cookie);
    // The cookie to send to host: the caller's cookie when this host set it, or when it is not
    // one this client received (the caller's own); empty otherwise. Only its name=value pairs
    // go, never the attributes a Set-Cookie carried (Path, Expires, ...).
    std::string cookieFor(const std::string& host, const std::string& cookie) const;
    // What cookieFor would give to host for a request that began now relaying `cookie`,
    // leaving the rules as they are (a request fetched ahead is compared with it later).
    std::string cookieIfRelayed(const std::string& host, const std::string& cookie) const;

    // Host answered 401.
    void loginAsked(const std::string& host);
    // Whether this login may go to host. A login is bound to the host whose 401 came last
    // before the login was filled in (changed); an unchanged login stays with its host.
    bool loginFor(const std::string& host, const std::string& user, const std::string& password);
    // What loginFor would answer now, leaving the rules as they are.
    bool wouldSendLogin(const std::string& host, const std::string& user,
                        const std::string& password) const;
    // The user gave this login for the host that asked last: it goes there from now on, also
    // when it is the same login another host had.
    void loginConfirmed(const std::string& user, const std::string& password);
    // The host whose 401 came last.
    const std::string& askedBy() const { return askedBy_; }

private:
    std::string setterOf(const std::string& cookie) const;
    std::string cookieFrom(const std::string& relayed, const std::string& setter,
                           const std::string& host, const std::string& cookie) const;

    // A few recent cookies are enough: the crawl relays only the latest.
    static constexpr std::size_t kCookiesKept = 16;
    std::deque<std::pair<std::string, std::string>> cookies_; // host, cookie
    // The cookie being relayed and its setter ("" when this client did not receive it).
    std::string relayed_;
    std::string relayedSetter_;

    std::string askedBy_;
    std::string loginHost_;
    std::string user_;
    std::string password_;
};
