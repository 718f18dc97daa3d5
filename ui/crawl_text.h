// Conversions between the window's texts and the crawl's 8-bit address texts.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <string>

inline std::string textOf(const QLineEdit* box) {
    return box->text().toStdString();
}

inline QString qText(const std::string& text) {
    return QString::fromStdString(text);
}
