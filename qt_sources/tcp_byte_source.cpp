#include "qt_sources/tcp_byte_source.h"

#include <QByteArray>
#include <QMetaObject>
#include <QTcpSocket>

namespace win {

TcpByteSource::TcpByteSource(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

TcpByteSource::~TcpByteSource() {
    Close();
}

bool TcpByteSource::Open(CommSink& sink) {
    Close();
    if (!thread_.Start()) {
        return false;
    }
    sink_ = &sink;
    lost_ = false;
    bool connected = false;
    thread_.Run([this, &connected] {
        socket_ = new QTcpSocket(thread_.Context());
        socket_->connectToHost(QString::fromStdString(host_), port_, QIODevice::ReadWrite);
        if (!socket_->waitForConnected(kConnectTimeoutMs)) {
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
    thread_.Stop(); // deletes the socket on its own thread
    socket_ = nullptr;
    sink_ = nullptr;
}

void TcpByteSource::TakeBytes() {
    if (socket_ == nullptr || sink_ == nullptr) {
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
