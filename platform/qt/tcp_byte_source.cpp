#include "platform/qt/tcp_byte_source.h"

#include <QByteArray>
#include <QMetaObject>
#include <QTcpSocket>

namespace win {

TcpByteSource::TcpByteSource(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

TcpByteSource::~TcpByteSource() {
    Close();
}

namespace {

// Why a connection could not be made, in words that tell the cases apart.
std::string WhyNotConnected(const QTcpSocket& socket, const std::string& host,
                            std::uint16_t port) {
    const std::string where = host + ":" + std::to_string(port);
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return "the connection was refused: nothing listens on " + where;
    case QAbstractSocket::HostNotFoundError:
        return "the host '" + host + "' is not known";
    case QAbstractSocket::SocketTimeoutError:
        return "no answer from " + where + " within " +
               std::to_string(TcpByteSource::kConnectTimeoutMs / 1000) + " s";
    case QAbstractSocket::NetworkError:
        return "the network cannot reach " + where;
    default:
        return socket.errorString().toStdString();
    }
}

} // namespace

bool TcpByteSource::Open(CommSink& sink) {
    Close();
    openError_.clear();
    if (!thread_.Start()) {
        openError_ = "no driver thread (the process has no QCoreApplication)";
        return false;
    }
    sink_ = &sink;
    lost_ = false;
    bool connected = false;
    thread_.Run([this, &connected] {
        socket_ = new QTcpSocket(thread_.Context());
        socket_->connectToHost(QString::fromStdString(host_), port_, QIODevice::ReadWrite);
        if (!socket_->waitForConnected(kConnectTimeoutMs)) {
            openError_ = WhyNotConnected(*socket_, host_, port_);
            delete socket_;
            socket_ = nullptr;
            return;
        }
        // Notices a server that vanished without a word, given time.
        socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { TakeBytes(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { EndLine(); });
        QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                         [this](QAbstractSocket::SocketError) { EndLine(); });
        // Bytes or a close that came while connecting are taken once the loop runs.
        QMetaObject::invokeMethod(
            socket_,
            [this] {
                TakeBytes();
                if (socket_->state() != QAbstractSocket::ConnectedState) {
                    EndLine();
                }
            },
            Qt::QueuedConnection);
        connected = true;
    });
    if (!connected) {
        thread_.Stop();
        sink_ = nullptr;
    }
    return connected;
}

void TcpByteSource::Close() {
    // Closed by the program: the socket's own end (its disconnected signal as
    // it is deleted) is no news, and no read may follow it.
    if (socket_ != nullptr) {
        thread_.Run([this] {
            if (socket_ != nullptr) {
                QObject::disconnect(socket_, nullptr, nullptr, nullptr);
            }
        });
    }
    thread_.Stop(); // deletes the socket on its own thread
    socket_ = nullptr;
    sink_ = nullptr;
}

void TcpByteSource::TakeBytes() {
    if (socket_ == nullptr || sink_ == nullptr || !socket_->isOpen()) {
        return;
    }
    const QByteArray bytes = socket_->readAll();
    if (!bytes.isEmpty()) {
        sink_->Deliver(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
    }
}

void TcpByteSource::EndLine() {
    if (lost_.exchange(true)) {
        return;
    }
    TakeBytes(); // what came before the close
    socket_->abort();
    sink_->LineLost();
    ended_ = true;
}

} // namespace win
