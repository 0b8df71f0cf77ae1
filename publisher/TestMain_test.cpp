// The publisher tests run inside a Qt application: the test FTP server is a
// QProcess and the clients pump events while they wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
