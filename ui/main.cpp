// Gleanery: collects the pictures of a web site into a directory and shows them for sorting.
#include "website.h"

#include "vcl.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char* argv[]) {
    // Start-up: the program's texts, the application, the main window, the message loop. An
    // error escaping any step is shown by the standard error report; the exit code is 0.
    QApplication app(argc, argv);
    setProgramTexts();
    vclGuard([] {
        QApplication::setApplicationName(QStringLiteral("gleanery"));
        setApplicationTitle(QStringLiteral("Gleanery!"));
        // The window frees itself when it is closed (FormClose); the loop then ends.
        QPointer<TfrmWebsite> frmWebsite = new TfrmWebsite;
        frmWebsite->show();
        QApplication::exec();
        delete frmWebsite.data(); // only when the loop ended some other way
    });
    return 0;
}
