#include "send_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool isCookieAttribute(std::string_view name) {
    static constexpr std::array<std::string_view, 9> attributes = {
        "path", "domain", "expires", "max-age", "secure", "httponly", "samesite", "priority",
        "partitioned"};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(attributes.begin(), attributes.end(), lower) != attributes.end();
}

// "sid=42; Path=/; HttpOnly" gives "sid=42"; "a=1; b=2" stays.
std::string pairsOf(const std::string& cookie) {
    std::string out;
    std::string_view rest(cookie);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view part = trimmed(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // Without a "=" the find gives npos and the whole part is the name, which is how
        // "HttpOnly" is recognised.
        const std::string_view name = trimmed(part.substr(0, part.find('=')));
        if (part.empty() || isCookieAttribute(name))
            continue;
        if (!out.empty())
            out += "; ";
        out += part;
    }
    return out;
}
} // namespace

void SendRules::cookieSet(const std::string& host, const std::string& cookie) {
    if (cookie.empty())
        return;
    // A pair already known moves to the end, so it counts as recent and takes no second place.
    for (auto it = cookies_.begin(); it != cookies_.end(); ++it) {
        if (it->first == host && it->second == cookie) {
            cookies_.erase(it);
            break;
        }
    }
    cookies_.emplace_back(host, cookie);
    if (cookies_.size() > kCookiesKept)
        cookies_.pop_front();
}

void SendRules::relaying(const std::string& cookie) {
    if (cookie == relayed_)
        return;
    relayed_ = cookie;
    relayedSetter_ = setterOf(cookie);
}

std::string SendRules::setterOf(const std::string& cookie) const {
    for (auto it = cookies_.rbegin(); it != cookies_.rend(); ++it) {
        if (it->second == cookie)
            return it->first;
    }
    return {};
}

std::string SendRules::cookieFor(const std::string& host, const std::string& cookie) const {
    return cookieFrom(relayed_, relayedSetter_, host, cookie);
}

std::string SendRules::cookieIfRelayed(const std::string& host, const std::string& cookie) const {
    return cookie == relayed_ ? cookieFor(host, cookie)
                              : cookieFrom(cookie, setterOf(cookie), host, cookie);
}

std::string SendRules::cookieFrom(const std::string& relayed, const std::string& setter,
                                  const std::string& host, const std::string& cookie) const {
    if (cookie.empty())
        return {};
    if (cookie == relayed && !setter.empty())
        return setter == host ? pairsOf(cookie) : std::string();
    bool known = false;
    for (const auto& [from, value] : cookies_) {
        if (value != cookie)
            continue;
        if (from == host)
            return pairsOf(cookie);
        known = true;
    }
    return known ? std::string() : pairsOf(cookie);
}

void SendRules::loginAsked(const std::string& host) {
    askedBy_ = host;
}

void SendRules::loginConfirmed(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
    loginHost_ = askedBy_;
}

bool SendRules::loginFor(const std::string& host, const std::string& user,
                         const std::string& password) {
    // A changed login is bound to the host that asked last. Before a first 401 askedBy_ is empty,
    // and the login goes nowhere.
    if (user != user_ || password != password_) {
        user_ = user;
        password_ = password;
        loginHost_ = askedBy_;
    }
    if (user_.empty() && password_.empty())
        return false;
    return !loginHost_.empty() && loginHost_ == host;
}

bool SendRules::wouldSendLogin(const std::string& host, const std::string& user,
                               const std::string& password) const {
    const bool changed = user != user_ || password != password_;
    if (user.empty() && password.empty())
        return false;
    const std::string& bound = changed ? askedBy_ : loginHost_;
    return !bound.empty() && bound == host;
}
