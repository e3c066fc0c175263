// Tessaron program entry.
#include "CTessaronApp.h"
#include "TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaron"));
    QApplication::setOrganizationName(QStringLiteral("LUMRIT"));
    termination::InstallHandlers(&app);

    int rc = 0;
    {
        CTessaronApp tessaron;
        QStringList args = QApplication::arguments();
        // The first argument is the program's own path.
        args.removeFirst();
        // Both early returns skip ExitInstance; another running instance counts as success.
        switch (tessaron.InitInstance(args)) {
        case CTessaronApp::Start::OtherInstance:
            return 0;
        case CTessaronApp::Start::Failed:
            return 1;
        case CTessaronApp::Start::Started:
            break;
        }
        // A termination request during the start skips the event loop, but ExitInstance still runs
        // and the exit code stays 0.
        if (!termination::Requested())
            rc = QApplication::exec();
        tessaron.ExitInstance();
    }
    return rc;
}
