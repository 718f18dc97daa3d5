// gleanery-crawl beside the real window (offscreen): the same hive gives the same settings, and
// the same site crawled with the same settings, by the window's Go! and by the program, asks
// for the same things in the same order, logs the same lines and keeps the same files.
#include "cli_test_support.h"
#include "crawl_process.h"
#include "run_summary.h"
#include "window_settings.h"

#include "message_recorder.h"
#include "modal.h"
#include "password_dlg.h"
#include "scripted_server.h"
#include "tinyproxy_process.h"
#include "window_helpers.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

std::string textOf(const QLineEdit* box) {
    return box->text().toStdString();
}

// What the window's boxes hold, in the program's terms.
CrawlSettings boxesOf(const TfrmWebsite& w) {
    CrawlSettings s;
    s.incoming = textOf(w.incomingDir);
    s.transfer = textOf(w.xferDir);
    s.depth = textOf(w.recurseDepth);
    s.dontWalkOffsite = w.walkOffsite->isChecked();
    s.dontGetPicsTwice = w.getTwice->isChecked();
    s.dontGetSameName = w.chkSameName->isChecked();
    s.minSizeChecked = w.chkMinSize->isChecked();
    s.minSize = textOf(w.minSize);
    s.useProxy = w.isProxy->isChecked();
    s.proxyHost = textOf(w.Edit1);
    s.proxyPort = textOf(w.Edit3);
    s.connectionsPerSite = w.connectionsBox->value();
    s.widerPictureSources = w.chkWiderSources->isChecked();
    s.morePictureTypes = w.chkMoreTypes->isChecked();
    return s;
}

// The window's place, so that opening it writes nothing into the hive.
std::vector<StoredValue> placement() {
    return {hiveNumber("Top", 50), hiveNumber("Left", 50), hiveNumber("Height", 500),
            hiveNumber("Width", 600)};
}

std::vector<StoredValue> with(std::vector<StoredValue> values,
                              const std::vector<StoredValue>& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
}

// ---- the settings ----

struct HiveCase {
    const char* name;
    std::optional<std::string> hive; // the file's text; none: no file
};

void PrintTo(const HiveCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<HiveCase> hiveCases = {
    {"NoHiveFile", std::nullopt},
    {"EveryValueSet",
     hiveText(
         with({hiveString("Incoming", "/pictures/in"), hiveString("Transfer", "/keep"),
               hiveString("Proxy", "cache.lan"), hiveString("ProxyPort", "3128"),
               hiveString("Depth", "4"), hiveString("MinSize", "12"), hiveNumber("UseProxy", 1),
               hiveNumber("DontWalkOffsite", 0), hiveNumber("DontGetPicsTwice", 0),
               hiveNumber("DontGetSameName", 1), hiveNumber("chkMinSize", 1),
               hiveNumber("WiderPictureSources", 0), hiveNumber("MorePictureTypes", 1),
               hiveNumber("ConnectionsPerSite", 3)},
              placement()))},
    // Past either end of the box's range: that end; of another kind: the first start's.
    {"ConnectionsPerSiteTooMany",
     hiveText(with({hiveNumber("ConnectionsPerSite", 40)}, placement()))},
    {"ConnectionsPerSiteNone", hiveText(with({hiveNumber("ConnectionsPerSite", 0)}, placement()))},
    {"ConnectionsPerSiteOfAnotherKind",
     hiveText(with({hiveString("ConnectionsPerSite", "3"), hiveNumber("MorePictureTypes", 1)},
                   placement()))},
    // An option box missing: the group's fallback, which also unchecks the proxy read before.
    {"AnOptionMissing", hiveText(with({hiveString("Depth", "3"), hiveNumber("UseProxy", 1),
                                       hiveNumber("DontGetSameName", 1)},
                                      placement()))},
    {"AnOptionOfAnotherKind",
     hiveText(with({hiveNumber("UseProxy", 1), hiveNumber("DontWalkOffsite", 0),
                    hiveNumber("DontGetPicsTwice", 0), hiveString("DontGetSameName", "1")},
                   placement()))},
    // The picture-search boxes of another kind: their first-start state, each on its own.
    {"PictureSearchOfAnotherKind",
     hiveText(with({hiveNumber("UseProxy", 1), hiveNumber("DontWalkOffsite", 0),
                    hiveNumber("DontGetPicsTwice", 0), hiveNumber("DontGetSameName", 1),
                    hiveNumber("chkMinSize", 0), hiveString("WiderPictureSources", "0"),
                    hiveString("MorePictureTypes", "1")},
                   placement()))},
    {"PictureSearchOneOfAnotherKind",
     hiveText(with({hiveString("WiderPictureSources", "off"), hiveNumber("MorePictureTypes", 1)},
                   placement()))},
    // A text of another kind ends the load where it stands, reported.
    {"ATextOfAnotherKind",
     hiveText(with({hiveString("Incoming", "/pictures/in"), hiveNumber("Proxy", 1),
                    hiveString("Depth", "4"), hiveNumber("DontWalkOffsite", 0),
                    hiveNumber("WiderPictureSources", 0), hiveNumber("MorePictureTypes", 1)},
                   placement()))},
    {"EmptyTextsFallBack", hiveText(with({hiveString("Incoming", ""), hiveString("Transfer", ""),
                                          hiveString("Depth", "")},
                                         placement()))},
    {"NotAHive", std::string("this is not a registry file\n")},
};

class SameSettings : public WindowTest, public ::testing::WithParamInterface<HiveCase> {};

TEST_P(SameSettings, AsTheWindowLoadsThemAndTheHiveStaysAsItWas) {
    if (GetParam().hive)
        writeText(hive, *GetParam().hive);

    const WindowSettings loaded = loadWindowSettings();
    if (GetParam().hive)
        EXPECT_EQ(readText(hive), *GetParam().hive) << "the program never writes the hive";
    else
        EXPECT_FALSE(fileExists(hive)) << "the program never creates the hive";

    TfrmWebsite& w = openWindow();
    EXPECT_EQ(loaded.settings, boxesOf(w));

    // What the window reported while loading, the program says too; a store the window makes
    // (its place) is no part of the program's work.
    Lines windowReports;
    for (const QString& box : boxes->texts())
        if (!box.startsWith("Failed to set data"))
            windowReports.push_back(box.toStdString());
    Lines programReports;
    for (const std::string& note : loaded.notes)
        if (note.rfind("no settings read from ", 0) != 0)
            programReports.push_back(note);
    EXPECT_EQ(programReports, windowReports);
}

INSTANTIATE_TEST_SUITE_P(Table, SameSettings, ::testing::ValuesIn(hiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the crawl ----

// A small PNG, as bytes.
std::string pngBytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(30, 140, 60));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toStdString();
}

// A site with something for every rule of the walk: pictures embedded and linked, one met
// twice, one already in the folder, a link too deep, a page and a picture redirected, a link
// to another host name, a frame, a mail link, a missing page, a big picture and small ones,
// and pictures of the further types and in the further places the picture-search boxes name.
void serveSite(ScriptedServer& site, bool withLogin) {
    const std::string gif = tinyGif();
    const std::string loginLink = withLogin ? "<A HREF=\"secret.html\">secret</A>" : "";
    site.set("/", Reply::page("<html><IMG SRC=\"one.gif\"><IMG SRC=\"big.jpg\">" + loginLink +
                              "<A HREF=\"a.html\">a</A><A HREF=\"old.html\">old</A>"
                              "<A HREF=\"wider.html\">wider</A>"
                              "<A HREF=\"" +
                              site.url("/far.html", "localhost") +
                              "\">far</A><A HREF=\"mailto:me@example.org\">me</A>"
                              "<FRAME SRC=\"frame.html\"></html>"));
    site.set("/a.html",
             Reply::page("<IMG SRC=\"one.gif\"><IMG SRC=\"kept.gif\"><IMG SRC=\"big.jpg\">"
                         "<A HREF=\"deep.html\">deep</A>"
                         "<A HREF=\"missing.html\">gone</A>"));
    site.set("/deep.html", Reply::page("<IMG SRC=\"deep.gif\"><A HREF=\"deeper.html\">x</A>"));
    site.set("/deeper.html", Reply::page("x"));
    site.set("/old.html", Reply::redirect(site.url("/new.html")));
    site.set("/new.html", Reply::page("<IMG SRC=\"moved.gif\">"));
    site.set("/moved.gif", Reply::redirect(site.url("/pics/real.gif")));
    site.set("/far.html", Reply::page("<IMG SRC=\"far.gif\">"));
    site.set("/frame.html", Reply::page("<IMG SRC=\"framed.gif\">"));
    site.set("/big.jpg", Reply::picture(jpegBytes(1024, 768, 200, 40, 40, 100)));
    site.set("/wider.html", Reply::page("<IMG SRC=\"photo.png\"><IMG SRC=\"shot.jpeg\">"
                                        "<IMG SRCSET=\"set.jpg 2x\" SRC=\"one.gif\">"
                                        "<IMG DATA-SRC=\"lazy.gif\" SRC=\"one.gif\">"
                                        "<DIV STYLE=\"background-image: url('back.gif')\">x</DIV>"
                                        "<A HREF=\"linked.png\">png</A>"));
    for (const char* name : {"/photo.png", "/linked.png"})
        site.set(name, Reply::picture(pngBytes(), "image/png"));
    for (const char* name : {"/shot.jpeg", "/set.jpg"})
        site.set(name, Reply::picture(jpegBytes(8, 6, 40, 40, 200)));
    for (const char* name : {"/lazy.gif", "/back.gif"})
        site.set(name, Reply::picture(gif, "image/gif"));
    // Refused until the login user:secret-Pw comes; its 401 reply has a picture of its own.
    site.set("/secret.html", Route([](const RecordedRequest& request) {
                 if (request.header("Authorization") != "Basic dXNlcjpzZWNyZXQtUHc=") {
                     Reply denied = Reply::needsLogin("pictures");
                     denied.body = "<IMG SRC=\"denied.gif\">";
                     return denied;
                 }
                 return Reply::page("<IMG SRC=\"inside.gif\"><A HREF=\"a.html\">a</A>");
             }));
    for (const char* name : {"/denied.gif", "/inside.gif"})
        site.set(name, Reply::picture(gif, "image/gif"));
    for (const char* name :
         {"/one.gif", "/kept.gif", "/deep.gif", "/pics/real.gif", "/far.gif", "/framed.gif"})
        site.set(name, Reply::picture(gif, "image/gif"));
}

struct Folders {
    std::string incoming; // the window's; the program gets one of its own
    std::string transfer;
    int proxyPort = 0;
};

struct CrawlCase {
    const char* name;
    bool proxy; // a real tinyproxy on loopback
    // The hive both start from.
    std::function<std::vector<StoredValue>(const Folders&)> hive;
    // What the options below mean, set on the window's boxes after its load.
    std::function<void(TfrmWebsite&, const Folders&)> setBoxes;
    std::function<Lines(const Folders&)> options;
    bool typedWithoutScheme;
    bool login = false; // the site asks for one; the window's dialog and the program's
                        // standard input give the same
};

void PrintTo(const CrawlCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<StoredValue> foldersOnly(const Folders& f) {
    return {hiveString("Incoming", f.incoming), hiveString("Transfer", f.transfer)};
}

const std::vector<CrawlCase> crawlCases = {
    {"SettingsFromTheHive", false,
     [](const Folders& f) {
         return with(foldersOnly(f),
                     {hiveString("Depth", "2"), hiveNumber("UseProxy", 0),
                      hiveNumber("DontWalkOffsite", 1), hiveNumber("DontGetPicsTwice", 1),
                      hiveNumber("DontGetSameName", 0), hiveNumber("chkMinSize", 0)});
     },
     [](TfrmWebsite&, const Folders&) {}, [](const Folders&) { return Lines{}; }, true},
    {"OptionsOverTheFirstStart", false, foldersOnly,
     [](TfrmWebsite& w, const Folders&) {
         w.recurseDepth->setText("3");
         w.walkOffsite->setChecked(false);
         w.getTwice->setChecked(false);
         w.chkSameName->setChecked(true);
         w.chkMinSize->setChecked(true);
         w.minSize->setText("1");
     },
     [](const Folders&) {
         return Lines{"--depth",          "3",          "--offsite", "--fetch-twice",
                      "--skip-same-name", "--min-size", "1"};
     },
     false},
    {"ThroughAProxy", true, foldersOnly,
     [](TfrmWebsite& w, const Folders& f) {
         w.isProxy->setChecked(true);
         w.Edit1->setText("127.0.0.1");
         w.Edit3->setText(QString::number(f.proxyPort));
     },
     [](const Folders& f) {
         return Lines{"--proxy", "127.0.0.1:" + std::to_string(f.proxyPort)};
     },
     false},
    {"PictureSearchOptions", false, foldersOnly,
     [](TfrmWebsite& w, const Folders&) {
         w.chkWiderSources->setChecked(false);
         w.chkMoreTypes->setChecked(true);
     },
     [](const Folders&) {
         return Lines{"--no-wider-sources", "--more-types"};
     },
     false},
    {"PictureSearchFromTheHive", false,
     [](const Folders& f) {
         return with(foldersOnly(f),
                     {hiveNumber("WiderPictureSources", 0), hiveNumber("MorePictureTypes", 1)});
     },
     [](TfrmWebsite&, const Folders&) {}, [](const Folders&) { return Lines{}; }, true},
    // The login restarts the run from the address box, nested in the request that asked.
    {"LoginRestart", false, foldersOnly, [](TfrmWebsite&, const Folders&) {},
     [](const Folders&) { return Lines{}; }, false, true},
};

class SameCrawl : public WindowTest, public ::testing::WithParamInterface<CrawlCase> {};

TEST_P(SameCrawl, SameRequestsLogAndFiles) {
    const CrawlCase& c = GetParam();
    ScriptedServer site;
    serveSite(site, c.login);
    std::unique_ptr<TinyproxyProcess> proxy;
    if (c.proxy)
        proxy = std::make_unique<TinyproxyProcess>();
    Folders folders{makeDir("window-incoming"), makeDir("transfer"), proxy ? proxy->port() : 0};
    const std::string programIncoming = makeDir("program-incoming");
    for (const std::string& dir : {folders.incoming, programIncoming})
        writeFile(dir + "/kept.gif", tinyGif());
    const std::string stored = hiveText(with(c.hive(folders), placement()));
    writeText(hive, stored);
    const std::string programHive = path("program.reg");
    writeText(programHive, stored);
    const std::string address =
        c.typedWithoutScheme ? "127.0.0.1:" + std::to_string(site.port()) + "/" : site.url();

    // The window: its Go! with the address typed.
    TfrmWebsite& w = openWindow();
    c.setBoxes(w, folders);
    // One connection on both sides: the site then sees the walk's own order, one request at a
    // time, which several connections fetching ahead would not keep.
    w.connectionsBox->setValue(1);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    int dialogs = 0;
    const ModalResponder previous = setModalResponder([&dialogs](QWidget& window) {
        auto* dialog = qobject_cast<TAuthenticate*>(&window);
        ASSERT_NE(dialog, nullptr);
        ++dialogs;
        dialog->edtLogin->setText("user");
        dialog->edtPassword->setText("secret-Pw");
        dialog->Button1->click();
    });
    w.urlSelector->setEditText(QString::fromStdString(address));
    w.btnGo->click();
    setModalResponder(previous);
    EXPECT_EQ(dialogs, c.login ? 1 : 0);
    const Lines windowRequests = requestLines(site);
    Lines windowLog = CrawlProcess::lines(w.textLog->toPlainText().toStdString());
    for (std::string& line : windowLog)
        line = withRunTimeHidden(line);
    EXPECT_TRUE(boxes->texts().empty());

    // The program, on the same hive with the options that mean the same.
    site.clearRequests();
    Lines args{"--registry", programHive, "--incoming", programIncoming, "--connections", "1"};
    const Lines options = c.options(folders);
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(address);
    const CrawlResult run = runCrawl(args, makeDir("home"), c.login ? "user\nsecret-Pw\n" : "");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("secret-Pw"), std::string::npos);
    EXPECT_EQ(requestLines(site), windowRequests);
    EXPECT_EQ(run.logLines, windowLog);
    EXPECT_EQ(fileNames(programIncoming), fileNames(folders.incoming));

    // The comparison is only worth something on a walk that did its work.
    EXPECT_GE(windowRequests.size(), 11u);
    const Lines kept = fileNames(folders.incoming);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "big.jpg"), kept.end());
    const std::string root = site.url("");
    EXPECT_NE(std::find(windowLog.begin(), windowLog.end(),
                        "Got link " + root + "/old.html as " + root + "/new.html"),
              windowLog.end());
    if (proxy) {
        EXPECT_NE(proxy->log().find("/big.jpg"), std::string::npos) << "went through the proxy";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SameCrawl, ::testing::ValuesIn(crawlCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {
// The window and gleanery-crawl at once on one archive (the window's default one, which the
// program finds through the same XDG_DATA_HOME): every picture of both runs recorded, the
// database sound, and a later run of either knows what the other collected.
class SharedArchive : public WindowTest {};

TEST_F(SharedArchive, TheWindowAndTheProgramWriteOneArchiveAtOnce) {
    ScriptedServer slow;
    ScriptedServer quick;
    std::string slowPage, quickPage;
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        slowPage += "<IMG SRC=\"s" + n + ".gif\">";
        quickPage += "<IMG SRC=\"q" + n + ".gif\">";
        // Each picture its own bytes, so no two are duplicates of each other.
        Reply picture = Reply::picture(tinyGif() + "slow" + n, "image/gif");
        picture.delayMs = 15;
        slow.set("/s" + n + ".gif", picture);
        quick.set("/q" + n + ".gif", Reply::picture(tinyGif() + "quick" + n, "image/gif"));
    }
    slow.set("/", Reply::page(slowPage));
    quick.set("/", Reply::page(quickPage));
    const std::string home = makeDir("home");
    const std::string archivePath = home + "/.local/share/gleanery/archive.sqlite3";
    const std::string programIncoming = makeDir("program-incoming");
    const std::string windowIncoming = makeDir("window-incoming");
    writeText(hive, hiveText({hiveString("Transfer", makeDir("transfer"))}));

    CrawlProcess program({"--registry", hive, "--incoming", programIncoming, "--connections",
                          "1", slow.url()},
                         home);
    ASSERT_TRUE(program.waitForOutput("Fetching image")) << program.out();
    TfrmWebsite& w = openWindow();
    w.incomingDir->setText(QString::fromStdString(windowIncoming));
    w.urlSelector->setEditText(QString::fromStdString(quick.url()));
    w.btnGo->click();
    EXPECT_EQ(fileNames(windowIncoming).size(), 30u) << w.textLog->toPlainText().toStdString();
    EXPECT_EQ(program.finish(), 0) << program.err();
    EXPECT_EQ(fileNames(programIncoming).size(), 30u);
    EXPECT_EQ(w.textLog->toPlainText().indexOf(QStringLiteral("Archive not used")), -1);
    EXPECT_EQ(program.out().find("Archive not used"), std::string::npos);

    {
        PictureArchive archive(archivePath);
        EXPECT_EQ(archive.integrityCheck(), "ok");
        EXPECT_EQ(archive.pictureCount(), 60) << "the window's records are written at its run's end";
    }
    // Each knows what the other collected.
    quick.clearRequests();
    const CrawlResult again = runCrawl({"--registry", hive, "--incoming", programIncoming,
                                        "--skip-earlier", quick.url()},
                                       home);
    EXPECT_EQ(requestLines(quick), (Lines{"GET /"}));
    slow.clearRequests();
    w.chkSkipEarlier->setChecked(true);
    w.urlSelector->setEditText(QString::fromStdString(slow.url()));
    w.btnGo->click();
    EXPECT_EQ(requestLines(slow), (Lines{"GET /"}));
}
} // namespace
