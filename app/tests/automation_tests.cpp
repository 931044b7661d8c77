// The automation object on a private session bus (the test runs under
// dbus-run-session): its property and methods called through Qt and through
// gdbus, hostile names, and the service ending when its clients release it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "app/automation_server.h"
#include "platform/dirs.h"
#include "platform/spawn.h"
#include "platform/test_support.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

// Output of a command line (no shell: arguments passed as they are).
struct Output {
  int status = -1;
  std::string text;
};
Output RunCommand(const QString& program, const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  process.waitForFinished(20000);
  return {process.exitCode(), process.readAll().toStdString()};
}

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt's bus connection and processes want an application object.
    static int argc = 1;
    static char name[] = "automation_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);  // for the process
    (void)application;
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "no session bus: run under dbus-run-session";
    raster::testing::Picture gray = raster::testing::Drawing(60, 30, 8);
    ASSERT_EQ(raster::WriteTiffFile(File("gray.tif"), gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
    raster::testing::Picture binary = gray;
    binary.bpp = 1;
    for (std::uint8_t& value : binary.values) value = value < 128 ? 0 : 1;
    ASSERT_EQ(raster::WriteTiffFile(File("binary.tif"), binary.Source(), {}),
              raster::RasterWriteStatus::kDone);
  }
  void TearDown() override {
    if (m_host.state() != QProcess::NotRunning) {
      m_host.kill();
      m_host.waitForFinished(5000);
    }
  }
  // Starts the server and waits until its name is on the bus.
  void StartHost(int firstWaitMs = 20000, int graceMs = 300) {
    m_host.setProcessChannelMode(QProcess::ForwardedChannels);
    m_host.start(QString::fromStdString(platform::ProgramDir() + "../tests/automation_host"),
                 {QString::number(firstWaitMs), QString::number(graceMs)});
    ASSERT_TRUE(m_host.waitForStarted(5000));
    for (int i = 0; i < 200 && !Registered(); ++i) QThread::msleep(20);
    ASSERT_TRUE(Registered());
  }
  static bool Registered() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kAutomationService);
  }
  bool HostEnds(int ms) { return m_host.waitForFinished(ms) && m_host.exitCode() == 0; }
  std::string File(const std::string& name) const { return m_dir.File(name); }

  static QDBusMessage Call(const QString& member, const QVariantList& args = {},
                           const char* interface = kAutomationInterface) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kAutomationService, kAutomationPath, interface, member);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 20000);
  }
  static int Binarize(const std::string& source, const std::string& destination) {
    QDBusMessage reply =
        Call("Binarize", {QString::fromStdString(source), QString::fromStdString(destination)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0, -1).toInt();
  }
  static int Threshold() {
    QDBusMessage reply =
        Call("Get", {kAutomationInterface, "BinThreshold"}, "org.freedesktop.DBus.Properties");
    return reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
  }
  static void SetThreshold(const QVariant& value) {
    Call("Set", {kAutomationInterface, "BinThreshold", QVariant::fromValue(QDBusVariant(value))},
         "org.freedesktop.DBus.Properties");
  }
  // gdbus, a client we did not write: one call on its own connection.
  static std::string Gdbus(const QString& method, const QStringList& args) {
    return RunCommand("gdbus", QStringList{"call", "--session", "--dest", kAutomationService,
                                           "--object-path", kAutomationPath, "--method", method} +
                                   args)
        .text;
  }
  static QString Method(const char* member) { return QString(kAutomationInterface) + "." + member; }
  QString Path(const std::string& name) const { return QString::fromStdString(File(name)); }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  platform::testing::ScopedDir m_dir;
  QProcess m_host;
};

TEST_F(Automation, ThresholdAndResultCodesThroughTheBus) {
  StartHost();
  EXPECT_EQ(Threshold(), 128);
  struct Step {
    QVariant set;
    int expected;
  } const steps[] = {{QVariant::fromValue<short>(0), 128},   {QVariant::fromValue<short>(255), 128},
                     {QVariant::fromValue<short>(200), 200}, {QVariant::fromValue<short>(-1), 200},
                     {QVariant::fromValue<int>(70000), 200}, {QVariant::fromValue<int>(100), 100}};
  for (const Step& step : steps) {
    SetThreshold(step.set);
    EXPECT_EQ(Threshold(), step.expected) << step.set.toString().toStdString();
  }
  // A value that is no integer is an error, and changes nothing.
  QDBusMessage wrong = Call(
      "Set",
      {kAutomationInterface, "BinThreshold", QVariant::fromValue(QDBusVariant(QString("200")))},
      "org.freedesktop.DBus.Properties");
  EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(Threshold(), 100);

  struct Case {
    std::string source, destination;
    int expected;
  } const cases[] = {
      {File("gray.tif"), File("out.tif"), 0},
      {File("gray.tif"), File("no/such/folder/out.tif"), 2},
      {File("gray"), File("out2.tif"), 3},
      {File("gray.tif"), File("out.bmp"), 3},
      {File("missing.tif"), File("out3.tif"), 3},
      {File("binary.tif"), File("out4.tif"), 4},
      {"", "", 3},
      {"gray.tif", "out5.tif", 3},  // relative to the server, not the caller: refused
      {File("gray.tif"), "/" + std::string(100000, 'x') + ".tif", 2},
      {"/" + std::string(100000, 'x') + ".tif", File("out6.tif"), 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Binarize(c.source, c.destination), c.expected)
        << c.source.substr(0, 80) << " → " << c.destination.substr(0, 80);
  EXPECT_EQ(Call("Vectorize", {QString::fromStdString(File("gray.tif")), QString("x.vec")})
                .arguments()
                .value(0)
                .toInt(),
            5);
  // Wrong arguments are errors of the call; the server goes on.
  EXPECT_EQ(Call("Binarize", {QString("a.tif")}).type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(Call("Nothing").type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(Threshold(), 100);
  // Only the one destination that could be written was written.
  EXPECT_EQ(Files(), (std::set<std::string>{"gray.tif", "binary.tif", "out.tif"}));

  Call("Release");
  EXPECT_TRUE(HostEnds(5000));
}

TEST_F(Automation, EveryClientHasItsOwnObjectAndTheLastReleaseEndsTheService) {
  StartHost();
  SetThreshold(QVariant::fromValue<short>(200));
  // gdbus is another client: its object starts at 128 and its call is
  // answered as the protocol types it.
  EXPECT_EQ(Gdbus("org.freedesktop.DBus.Properties.Get", {kAutomationInterface, "BinThreshold"}),
            "(<int16 128>,)\n");
  EXPECT_EQ(Gdbus(Method("Binarize"), {Path("gray.tif"), Path("g.pcx")}), "(0,)\n");
  EXPECT_EQ(Gdbus(Method("Binarize"), {Path("binary.tif"), Path("g.tif")}), "(4,)\n");
  EXPECT_EQ(Gdbus(Method("Vectorize"), {"", ""}), "(5,)\n");
  EXPECT_EQ(Gdbus(Method("Binarize"), {"", ""}), "(3,)\n");
  // A name that is not UTF-8 never reaches the server: the bus's strings are
  // UTF-8, and gdbus refuses to send it.
  platform::SpawnResult notUtf8 = platform::SpawnAndWait(
      "/usr/bin/gdbus",
      {"call", "--session", "--dest", kAutomationService, "--object-path", kAutomationPath,
       "--method", Method("Binarize").toStdString(), "/tmp/\xff\xfe.tif", File("u.tif")},
      m_dir.Path());
  EXPECT_TRUE(notUtf8.exited);
  EXPECT_NE(notUtf8.exitCode, 0);
  // This client's object kept its own value through all of it.
  EXPECT_EQ(Threshold(), 200);
  EXPECT_EQ(Files(), (std::set<std::string>{"gray.tif", "binary.tif", "g.pcx"}));
  // The gdbus clients have gone; this one releases: the service ends.
  EXPECT_EQ(m_host.state(), QProcess::Running);
  Call("Release");
  EXPECT_TRUE(HostEnds(5000));
  EXPECT_FALSE(Registered());
}

TEST_F(Automation, AClientThatDisconnectsReleasesItsObjectAndANameIsServedOnce) {
  StartHost();
  // A second server finds the name taken and ends at once with 1.
  Output second = RunCommand(
      QString::fromStdString(platform::ProgramDir() + "../tests/automation_host"), {"1000", "100"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.text.find("already served"), std::string::npos) << second.text;
  // gdbus holds an object only for its one call; when it has gone and no
  // other client holds one, the service ends after its grace.
  EXPECT_EQ(Gdbus(Method("Vectorize"), {"a", "b"}), "(5,)\n");
  EXPECT_TRUE(HostEnds(5000));
}

TEST_F(Automation, AServerWithNoClientEndsAfterItsFirstWait) {
  StartHost(300, 100);
  EXPECT_TRUE(HostEnds(5000));
}

}  // namespace
}  // namespace app
