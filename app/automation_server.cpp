// CVecTransformer served on the session bus through a virtual object, so that
// every call, property access included, knows which client it comes from.
#include "app/automation_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <map>

#include "app/vec_transformer.h"
#include "platform/messages.h"

namespace app {
namespace {

// Serves one CVecTransformer per bus client and ends once no client holds one. RunAutomationServer
// registers a TransformerObject and blocks in an event loop; messages reach handleMessage, which
// passes them by interface to Call or PropertyCall, and these get the sender's object through
// ObjectOf. The client map decides the lifetime: ObjectOf adds an entry and stops the end timer,
// Release removes one and starts the timer when the map becomes empty, and its timeout quits the
// loop.
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kThresholdProperty = "BinThreshold";

// A client's file name as the binarization may use it, or nothing: names with
// a NUL byte would name another file than the caller wrote once they reach the
// C library, and a relative name would be taken from this program's current
// directory, not the caller's. Both are refused like a name that cannot be
// opened.
std::optional<std::string> UsablePath(const QString& name) {
  // The emptiness test comes first because front() needs at least one byte. For example,
  // /tmp/a.tif passes, while a.tif gives nullopt.
  const QByteArray bytes = name.toUtf8();
  if (bytes.isEmpty() || bytes.contains('\0') || bytes.front() != '/') return std::nullopt;
  return bytes.toStdString();
}

class TransformerObject final : public QDBusVirtualObject {
 public:
  TransformerObject(const AutomationOptions& options, QEventLoop& loop) : m_loop(loop) {
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // A client that exits without calling Release loses its bus name, and this signal then frees
    // its object.
    QObject::connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered,
                     [this](const QString& client) { Release(client); });
    m_endTimer.setSingleShot(true);
    // The map is checked again at the timeout, so the loop goes on while a client holds an object.
    QObject::connect(&m_endTimer, &QTimer::timeout, [this] {
      if (m_clients.empty()) m_loop.quit();
    });
    m_grace = options.lastReleaseGrace;
    // One single-shot timer serves both waits: here the one for the first client, later the grace
    // period that Release starts.
    m_endTimer.start(options.firstClientWait);
  }

  // Without a connection the watcher reports nothing, and a client that vanished without Release
  // would keep the service running.
  void Watch(const QDBusConnection& connection) { m_watcher.setConnection(connection); }

  // This text is written by hand, so a change to a member or signature in Call or PropertyCall has
  // to be repeated here. Only the interface name is filled in; the property name is spelled out
  // apart from kThresholdProperty.
  QString introspect(const QString& path) const override {
    if (path != kAutomationPath) return {};
    return QStringLiteral(
               "<interface name=\"%1\">"
               "<property name=\"BinThreshold\" type=\"n\" access=\"readwrite\"/>"
               "<method name=\"Binarize\"><arg name=\"source\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"destination\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
               "<method name=\"Vectorize\"><arg name=\"source\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"destination\" type=\"s\" direction=\"in\"/>"
               "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
               "<method name=\"Release\"/>"
               "</interface>"
               "<interface name=\"org.freedesktop.DBus.Properties\">"
               "<method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
               "direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
               "<method name=\"Set\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
               "direction=\"in\"/><arg type=\"v\" direction=\"in\"/></method>"
               "<method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" "
               "direction=\"out\"/></method>"
               "</interface>")
        .arg(kAutomationInterface);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false makes Qt answer with a D-Bus error of its own.
    if (message.path() != kAutomationPath) return false;
    // The sender's unique bus name, such as :1.42, is the key for its object, so two connections
    // from one program count as two clients.
    const QString client = message.service();
    const QString interface = message.interface();
    const QString member = message.member();
    QDBusMessage reply;
    // D-Bus lets a method call leave out its interface; such a call is taken as meant for the
    // transformer.
    if (interface == kAutomationInterface || interface.isEmpty()) {
      reply = Call(client, member, message);
    } else if (interface == kPropertiesInterface) {
      reply = PropertyCall(client, member, message);
    } else {
      reply = message.createErrorReply(QDBusError::UnknownInterface,
                                       QStringLiteral("No interface %1 here").arg(interface));
    }
    connection.send(reply);
    return true;
  }

 private:
  // Finds the client's object or makes it on first use. Making one also starts watching the
  // client's bus name and stops the end timer, so calling this commits the service to stay until
  // that client is released. The reference survives later insertions, as std::map does not move
  // its elements.
  CVecTransformer& ObjectOf(const QString& client) {
    auto it = m_clients.find(client);
    if (it == m_clients.end()) {
      it = m_clients.emplace(client, CVecTransformer{}).first;
      m_watcher.addWatchedService(client);
      m_endTimer.stop();
    }
    return it->second;
  }

  void Release(const QString& client) {
    // A client without an object changes nothing here. Otherwise a stray Release 900 ms into a
    // 1000 ms grace would restart the timer and put the end off to 1900 ms.
    if (m_clients.erase(client) == 0) return;
    m_watcher.removeWatchedService(client);
    if (m_clients.empty()) m_endTimer.start(m_grace);
  }

  // Has to hold before Call reads args[0] and args[1], as it proves that both are there and are
  // strings.
  static bool TwoStrings(const QDBusMessage& message) {
    return message.signature() == QLatin1String("ss");
  }

  QDBusMessage Call(const QString& client, const QString& member, const QDBusMessage& message) {
    if (member == QLatin1String("Release") && message.signature().isEmpty()) {
      Release(client);
      return message.createReply();
    }
    if ((member == QLatin1String("Binarize") || member == QLatin1String("Vectorize")) &&
        TwoStrings(message)) {
      // Fetched before the names are checked, so even a call with a bad name, or one to Vectorize,
      // makes the client a holder.
      CVecTransformer& object = ObjectOf(client);
      const QList<QVariant> args = message.arguments();
      if (member == QLatin1String("Vectorize"))
        return message.createReply(object.Vectorize({}, {}));
      std::optional<std::string> source = UsablePath(args[0].toString());
      std::optional<std::string> destination = UsablePath(args[1].toString());
      // Both names must be usable before Binarize is called; one bad name gives a result code, not
      // a D-Bus error.
      const std::int32_t result =
          source && destination ? object.Binarize(*source, *destination) : kBinarizeBadName;
      return message.createReply(result);
    }
    return message.createErrorReply(
        QDBusError::UnknownMethod,
        QStringLiteral("No method %1 with arguments (%2)").arg(member, message.signature()));
  }

  QDBusMessage PropertyCall(const QString& client, const QString& member,
                            const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // The first argument of a properties call names the interface asked about. For another one
    // GetAll answers with an empty map and makes no object.
    const bool ours = !args.isEmpty() && args[0].toString() == QLatin1String(kAutomationInterface);
    if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
      QVariantMap all;
      if (ours)
        all.insert(kThresholdProperty, QVariant::fromValue(ObjectOf(client).GetBinThreshold()));
      return message.createReply(all);
    }
    const bool named = args.size() >= 2 && args[1].toString() == QLatin1String(kThresholdProperty);
    if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
      if (!ours || !named)
        return message.createErrorReply(QDBusError::UnknownProperty, "No such property");
      // The QDBusVariant wrapper makes the reply's type v, as Get requires; a bare value would go
      // out as n. GetAll needs none, since a QVariantMap is sent as a{sv}.
      return message.createReply(QVariant::fromValue(
          QDBusVariant(QVariant::fromValue(ObjectOf(client).GetBinThreshold()))));
    }
    if (member == QLatin1String("Set") && message.signature() == QLatin1String("ssv")) {
      if (!ours || !named)
        return message.createErrorReply(QDBusError::UnknownProperty, "No such property");
      const QVariant value = args[2].value<QDBusVariant>().variant();
      // The property is a 16-bit integer; other integer types are taken when
      // their value fits, and then the object's own rule (0 < value < 255)
      // decides. Anything else is the caller's mistake, said as such.
      bool isInteger = false;
      // The conversion alone is too lenient: the string "100" also converts to 100. The type list
      // below turns it away.
      const qlonglong number = value.toLongLong(&isInteger);
      const int type = value.metaType().id();
      const bool integral = type == QMetaType::Short || type == QMetaType::UShort ||
                            type == QMetaType::Int || type == QMetaType::UInt ||
                            type == QMetaType::LongLong || type == QMetaType::ULongLong ||
                            type == QMetaType::UChar;
      if (!integral || !isInteger)
        return message.createErrorReply(QDBusError::InvalidArgs,
                                        "BinThreshold takes a 16-bit integer");
      // The range is checked before the cast, because 40000 would wrap to -25536. A number outside
      // it is not passed on, and the reply is still a normal one.
      if (number >= INT16_MIN && number <= INT16_MAX)
        ObjectOf(client).SetBinThreshold(static_cast<std::int16_t>(number));
      return message.createReply();
    }
    return message.createErrorReply(QDBusError::UnknownMethod, "No such method");
  }

  QEventLoop& m_loop;
  // Declared before the watcher and the timer, so it is destroyed after them; their handlers use
  // it.
  std::map<QString, CVecTransformer> m_clients;
  QDBusServiceWatcher m_watcher;
  QTimer m_endTimer;
  std::chrono::milliseconds m_grace{1000};
};

}  // namespace

int RunAutomationServer(const AutomationOptions& options) {
  // The event loop and the timer need an application object, which the caller must have created.
  if (!QCoreApplication::instance()) return 1;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "Can't reach the session bus: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  QEventLoop loop;
  TransformerObject object(options, loop);
  object.Watch(bus);
  // The object is registered before the service name, so that a client that finds the name also
  // finds the object.
  if (!bus.registerVirtualObject(kAutomationPath, &object)) {
    std::fprintf(stderr, "Can't register the automation object: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  if (!bus.registerService(kAutomationService)) {
    // The object lives on this stack frame, so the bus must let go of it before the return.
    bus.unregisterObject(kAutomationPath);
    std::fprintf(stderr, "The automation service %s is already served\n", kAutomationService);
    return 1;
  }
  // No window to show a message in: the readers' messages go to stderr.
  platform::MessageResponder previous = platform::SetMessageResponder(nullptr);
  // Blocks until the end timer fires with no clients left.
  loop.exec();
  platform::SetMessageResponder(std::move(previous));
  // Undone in reverse order: the name goes first, so new clients stop finding the service before
  // its object disappears.
  bus.unregisterService(kAutomationService);
  bus.unregisterObject(kAutomationPath);
  return 0;
}

}  // namespace app
