// The application object's habits the forms rely on: its title, and the standard error report
// that every error escaping an event handler ends in.
#pragma once

#include <QString>

#include <exception>
#include <string>

// The caption of every message box ("Gleanery!" unless set otherwise).
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The report's text: the message with a full stop added when it is not empty and its last
// character's code lies above that of the full stop ("Failed" gets one; "'x'", "x!" do not).
QString errorReportText(const QString& message);

// The standard error report: error icon, OK, the application title, errorReportText(message).
void showErrorReport(const QString& message);
void showException(const std::exception& e);
