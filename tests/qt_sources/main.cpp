// The byte sources' driver threads run Qt event loops, which need a
// QCoreApplication in the process, as the program's entry makes one.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
