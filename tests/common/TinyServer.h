#pragma once

// A small HTTP/1.0 server on 127.0.0.1 for the update tests: one canned response per path, and
// a record of every request.
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

// A small HTTP/1.0 server: one canned response per path.
class TinyServer : public QTcpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        bool send_length = true;
        qint64 announced = -1;  // a content-length other than the body's
        int chunk_delay_ms = 0; // send the body in 8 KiB pieces with a pause between them
        bool stall = false;     // send the headers and the first piece, then nothing
    };
    QMap<QString, Response> routes;
    QStringList requests;
    QByteArrayList agents;

    TinyServer() { listen(QHostAddress::LocalHost); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray head = socket->peek(8192);
            if (!head.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QList<QByteArray> lines = head.split('\n');
            const QString target = QString::fromLatin1(lines.value(0).split(' ').value(1));
            requests << target;
            for (const QByteArray& l : lines)
                if (l.toLower().startsWith("user-agent:"))
                    agents << l.mid(11).trimmed();
            const Response r = routes.value(QUrl(target).path(), Response{404, "not found"});
            QByteArray header = "HTTP/1.0 " + QByteArray::number(r.status) +
                                " X\r\nContent-Type: application/octet-stream\r\n";
            if (r.send_length)
                header += "Content-Length: " +
                          QByteArray::number(r.announced >= 0 ? r.announced : r.body.size()) +
                          "\r\n";
            socket->write(header + "\r\n");
            if (r.chunk_delay_ms == 0 && !r.stall) {
                socket->write(r.body);
                socket->disconnectFromHost();
                return;
            }
            auto* timer = new QTimer(socket);
            auto offset = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, socket, [socket, timer, r, offset] {
                if (*offset >= r.body.size() || (r.stall && *offset > 0)) {
                    if (!r.stall) {
                        timer->stop();
                        socket->disconnectFromHost();
                    }
                    return;
                }
                socket->write(r.body.mid(*offset, 8192));
                *offset += 8192;
            });
            timer->start(r.stall ? 10 : r.chunk_delay_ms);
        });
    }
};
