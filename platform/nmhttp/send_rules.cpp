#include "send_rules.h"

void SendRules::cookieSet(const std::string& host, const std::string& cookie) {
    if (cookie.empty())
        return;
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

std::string SendRules::cookieFor(const std::string& host, const std::string& cookie) const {
    bool known = false;
    for (const auto& [setter, value] : cookies_) {
        if (value != cookie)
            continue;
        if (setter == host)
            return cookie;
        known = true;
    }
    return known ? std::string() : cookie;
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
    if (user != user_ || password != password_) {
        user_ = user;
        password_ = password;
        loginHost_ = askedBy_;
    }
    if (user_.empty() && password_.empty())
        return false;
    return !loginHost_.empty() && loginHost_ == host;
}
