// Gleanery: collects the pictures of a web site into a directory and shows them for sorting.
#include "website.h"

#include "vcl.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>

namespace {
// The window's icon: "gleanery" from the desktop's icon theme where it is installed, else our
// own PNGs, compiled in (desktop/gleanery.qrc) or in share/icons beside the program's bin
// folder, where both the installed and the built program have them.
QIcon programIcon() {
    QIcon own;
    const QString themeDir =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor/");
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString builtIn = QStringLiteral(":/icons/gleanery-%1.png").arg(size);
        const QString beside = themeDir + QStringLiteral("%1x%1/apps/gleanery.png").arg(size);
        for (const QString& file : {builtIn, beside})
            if (QFileInfo(file).isFile()) {
                own.addFile(file, QSize(size, size));
                break;
            }
    }
    return QIcon::fromTheme(QStringLiteral("gleanery"), own);
}
} // namespace

int main(int argc, char* argv[]) {
    // Start-up: the program's texts, the application, the main window, the message loop. An
    // error escaping any step is shown by the standard error report; the exit code is 0.
    QApplication app(argc, argv);
    setProgramTexts();
    vclGuard([] {
        QApplication::setApplicationName(QStringLiteral("gleanery"));
        // Wayland shells take the icon from the desktop entry this names, not from the window.
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.gleanery.Gleanery"));
        QApplication::setWindowIcon(programIcon());
        setApplicationTitle(QStringLiteral("Gleanery!"));
        // The window frees itself when it is closed (FormClose); the loop then ends.
        QPointer<TfrmWebsite> frmWebsite = new TfrmWebsite;
        frmWebsite->show();
        QApplication::exec();
        delete frmWebsite.data(); // only when the loop ended some other way
    });
    return 0;
}
