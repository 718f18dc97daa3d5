// The engine tests run inside a QCoreApplication: the HTTP client's nested event loop needs
// one, and nothing here may need a display.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
