/*
 * Connects a TCP socket on the driver thread and hands it to the base class, which delivers its
 * bytes. A failed connection leaves its reason in openFailure_; once connected, a disconnect, an
 * error or a close found by the first queued check all lead to EndLine, which acts on the first of
 * them.
 */
#include "qt_sources/tcp_byte_source.h"

#include <QMetaObject>
#include <QTcpSocket>

namespace win {

namespace {

// Why a connection could not be made, in words that tell the cases apart.
std::string WhyNotConnected(const QTcpSocket& socket, const std::string& host, std::uint16_t port) {
    const std::string where = host + ":" + std::to_string(port);
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return "The connection was refused: nothing listens on " + where + ".";
    case QAbstractSocket::HostNotFoundError:
        return "The host '" + host + "' is not known.";
    case QAbstractSocket::SocketTimeoutError:
        return "No answer from " + where + " within " +
               std::to_string(TcpByteSource::kConnectTimeoutMs / 1000) + " s.";
    case QAbstractSocket::NetworkError:
        return "The network cannot reach " + where + ".";
    default:
        return socket.errorString().toStdString() + ".";
    }
}

} // namespace

TcpByteSource::TcpByteSource(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

TcpByteSource::~TcpByteSource() {
    // Done here and not left to the base destructor: the driver thread is stopped while DropLine
    // still resolves to this class and the members its handlers use exist.
    Close();
}

bool TcpByteSource::Open(CommSink& sink) {
    openFailure_.clear();
    return OpenDevice(sink, [this](QObject* context) -> QIODevice* {
        auto* socket = new QTcpSocket(context);
        socket->connectToHost(QString::fromStdString(host_), port_, QIODevice::ReadWrite);
        if (!socket->waitForConnected(kConnectTimeoutMs)) {
            // Read before the socket is deleted, as the reason comes from its error state.
            openFailure_ = WhyNotConnected(*socket, host_, port_);
            delete socket;
            return nullptr;
        }
        // Notices a server that vanished without a word, given time.
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Connected only after the wait succeeded, so that a failed attempt is told by Open's
        // result and not as a lost line.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { EndLine(); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [this](QAbstractSocket::SocketError) { EndLine(); });
        // Bytes or a close that came while connecting are taken once the loop runs.
        QMetaObject::invokeMethod(
            socket,
            [this, socket] {
                // Runs after OpenDevice has stored the device; called directly from the opening
                // function, this would find none to read.
                TakeBytes();
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    EndLine();
                }
            },
            Qt::QueuedConnection);
        return socket;
    });
}

void TcpByteSource::DropLine(QIODevice& device) {
    // Drops the connection at once without waiting for unsent bytes. A disconnected signal raised
    // by this re-enters EndLine, which returns because the loss is already marked.
    static_cast<QTcpSocket&>(device).abort();
}

} // namespace win
