#include "crawl_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

std::string gifBytes() {
    static const unsigned char gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00,
                                        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

LocalSite::LocalSite() {
    auto any = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server_.Get(".*", any);
    server_.Post(".*", any);
    // HEAD is answered from the GET script by the server itself (no body sent).
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) // stop() before the loop runs would be lost
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalSite::~LocalSite() {
    server_.stop();
    thread_.join();
}

void LocalSite::page(const std::string& path, const std::string& html) {
    on(path, [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html");
    });
}

void LocalSite::picture(const std::string& path, const std::string& bytes) {
    on(path, [bytes](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "image/gif");
    });
}

void LocalSite::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    script_[path] = std::move(handler);
}

std::string LocalSite::address(const std::string& path) const {
    return "127.0.0.1:" + std::to_string(port_) + path;
}

void LocalSite::serve(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (!req.params.empty()) {
        // The target as sent: the server split off the query.
        const std::string& target = req.target;
        const auto q = target.find('?');
        if (q != std::string::npos)
            path += target.substr(q);
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, path, req.get_header_value("Host"),
                         req.get_header_value("Cookie"), req.get_header_value("Authorization")});
        auto it = script_.find(path);
        if (it != script_.end())
            handler = it->second;
    }
    if (handler) {
        handler(req, res);
    } else {
        res.status = 404;
        res.set_content("<HTML><BODY>Not here</BODY></HTML>", "text/html");
    }
}

std::vector<SeenRequest> LocalSite::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> LocalSite::requested() const {
    std::vector<std::string> out;
    for (const SeenRequest& r : requests())
        out.push_back(r.method == "GET" ? r.path : r.method + " " + r.path);
    return out;
}

int LocalSite::count(const std::string& path) const {
    int n = 0;
    for (const SeenRequest& r : requests())
        n += r.path == path;
    return n;
}

void CrawlTest::SetUp() {
    ASSERT_TRUE(dirs_.isValid());
    incoming_ = (dirs_.path() + "/incoming").toStdString();
    xfer_ = (dirs_.path() + "/xfer").toStdString();
    std::filesystem::create_directories(incoming_);
    std::filesystem::create_directories(xfer_);
    boxes = std::make_unique<MessageRecorder>();
    form = std::make_unique<TfrmWebsite>();
    form->incomingDir->setText(QString::fromStdString(incoming_));
    form->xferDir->setText(QString::fromStdString(xfer_));
    form->recurseDepth->setText("2");
    for (QCheckBox* c :
         {form->walkOffsite, form->getTwice, form->chkSameName, form->chkMinSize, form->isProxy})
        c->setChecked(false);
    form->minSize->clear();
    form->urlSelector->clear();
    form->show();
}

void CrawlTest::TearDown() {
    pollers_.clear();
    form.reset();
    boxes.reset();
}

void CrawlTest::runFrom(const std::string& address) {
    form->urlSelector->setEditText(QString::fromStdString(address));
    pressGo();
}

void CrawlTest::pressGo() {
    form->btnGo->click();
}

std::vector<std::string> CrawlTest::logLines() const {
    std::vector<std::string> lines;
    const QString text = form->textLog->toPlainText();
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

bool CrawlTest::logHas(const std::string& line) const {
    return logIndex(line) >= 0;
}

int CrawlTest::logIndex(const std::string& line) const {
    const auto lines = logLines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

std::string CrawlTest::status() const {
    return form->StatusBar1->currentMessage().toStdString();
}

std::vector<std::string> CrawlTest::incomingFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(incoming_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CrawlTest::galleryEntries() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->imageList->count(); ++i)
        names.push_back(form->imageList->item(i)->text().toStdString());
    return names;
}

void CrawlTest::whenDuringRun(std::function<bool()> ready, std::function<void()> action) {
    auto timer = std::make_unique<QTimer>();
    QTimer* t = timer.get();
    t->setInterval(2);
    QObject::connect(t, &QTimer::timeout,
                     [t, ready = std::move(ready), action = std::move(action)] {
                         if (!ready())
                             return;
                         t->stop();
                         action();
                     });
    t->start();
    pollers_.push_back(std::move(timer));
}
