// The crawl tests run inside one QApplication on the offscreen platform, with a registry hive
// of their own so that no stored settings leak in or out.
#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "website.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir hiveDir;
    qputenv("GLEANERY_REGISTRY", (hiveDir.path() + "/HKEY_LOCAL_MACHINE.reg").toLocal8Bit());
    // The activity log file goes there too, never into the user's own state folder.
    qputenv("XDG_STATE_HOME", (hiveDir.path() + "/state").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (hiveDir.path() + "/data").toLocal8Bit());
    QApplication app(argc, argv);
    setProgramTexts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
