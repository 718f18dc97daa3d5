// File > "Resume Last Run": the run's options kept with it in the archive, written from the
// boxes as gleanery-crawl writes its settings (the same names, option_lines.h), and the boxes
// set from them again, so a run cut short goes on as it was started, whichever program began it.
#include "website.h"

#include "crawl_text.h"
#include "option_lines.h"
#include "picture_archive.h"
#include "run_journal.h"
#include "site_crawl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <map>
#include <utility>
#include <vector>

namespace {
// The "1" written here is the one value setRunOptions reads back as ticked.
const char* flag(bool on) {
    return on ? "1" : "0";
}
} // namespace

// Reads each box as it stands at the call, so the text matches the run only if taken before the
// user changes a box. The names are the keys setRunOptions looks up: one changed here but not
// there is silently not restored.
std::string TfrmWebsite::runOptions() {
    return optionLines({
        {"address", addressText()},
        {"incoming", incomingText()},
        {"transfer", transferText()},
        {"depth", depthText()},
        {"dontWalkOffsite", flag(walkOffsite->isChecked())},
        {"dontGetPicsTwice", flag(getTwice->isChecked())},
        {"dontGetSameName", flag(chkSameName->isChecked())},
        {"minSizeChecked", flag(chkMinSize->isChecked())},
        {"minSize", textOf(minSize)},
        {"useProxy", flag(isProxy->isChecked())},
        {"proxyHost", textOf(Edit1)},
        {"proxyPort", textOf(Edit3)},
        {"waitBetween", textOf(waitBetween)},
        {"connectionsPerSite", std::to_string(connectionsBox->value())},
        {"widerPictureSources", flag(chkWiderSources->isChecked())},
        {"morePictureTypes", flag(chkMoreTypes->isChecked())},
        {"readMarkup", flag(chkReadMarkup->isChecked())},
        {"skipEarlierRuns", flag(chkSkipEarlier->isChecked())},
        {"skipDuplicates", flag(chkSkipDuplicates->isChecked())},
        {"minPixels", textOf(minPixels)},
    });
}

// Sets only the boxes whose names occur in the text; a name that is absent leaves its box as the
// user has it, so a partial set of options is mixed with the current settings.
void TfrmWebsite::setRunOptions(const std::string& text) {
    const std::map<std::string, std::string> options = readOptionLines(text);
    // Null means the name is absent, which differs from a present but empty value: that one clears
    // a text box. The pointer points into the local map and is good only within this call.
    const auto value = [&](const char* name) -> const std::string* {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    };
    if (const std::string* v = value("address"))
        urlSelector->setEditText(qText(*v));
    const std::vector<std::pair<const char*, QLineEdit*>> texts = {
        {"incoming", incomingDir}, {"transfer", xferDir},  {"depth", recurseDepth},
        {"minSize", minSize},      {"proxyHost", Edit1},   {"proxyPort", Edit3},
        {"waitBetween", waitBetween}, {"minPixels", minPixels},
    };
    for (const auto& [name, box] : texts) {
        if (const std::string* v = value(name))
            box->setText(qText(*v));
    }
    const std::vector<std::pair<const char*, QCheckBox*>> boxes = {
        {"dontWalkOffsite", walkOffsite},
        {"dontGetPicsTwice", getTwice},
        {"dontGetSameName", chkSameName},
        {"minSizeChecked", chkMinSize},
        {"useProxy", isProxy},
        {"widerPictureSources", chkWiderSources},
        {"morePictureTypes", chkMoreTypes},
        {"readMarkup", chkReadMarkup},
        {"skipEarlierRuns", chkSkipEarlier},
        {"skipDuplicates", chkSkipDuplicates},
    };
    // Anything but exactly "1" clears the tick: "0", but also "true" or an empty value.
    for (const auto& [name, box] : boxes) {
        if (const std::string* v = value(name))
            box->setChecked(*v == "1");
    }
    if (const std::string* v = value("connectionsPerSite")) {
        // The spin box keeps a number outside its range to its own bounds.
        bool ok = false;
        // Text that is no whole number, such as "abc" or "", gives 0 with ok false; without the
        // check that 0 would replace the current setting.
        const int n = qText(*v).toInt(&ok);
        if (ok)
            connectionsBox->setValue(n);
    }
}

void TfrmWebsite::updateResume1() {
    // During a run the archive is not queried and the menu item is disabled; otherwise archive()
    // creates the archive object on first use.
    PictureArchive* known = crawl_->running() ? nullptr : archive();
    Resume1->setEnabled(known && RunJournal::anyUnfinished(*known));
}

void TfrmWebsite::Resume1Click() {
    // The engine reads the boxes live, so restoring options during a run would change that run's
    // settings midway.
    if (crawl_->running())
        return;
    PictureArchive* known = archive();
    const std::optional<JournalRun> run =
        known ? RunJournal::lastUnfinished(*known) : std::nullopt;
    if (!run) {
        addToLog("No interrupted run to resume.");
        // The item was enabled by an earlier look at the journal; looking again brings it up to
        // date.
        updateResume1();
        return;
    }
    // The boxes must be set before the run starts, since the engine takes its settings from them.
    setRunOptions(run->options);
    runGuarded(true);
}
