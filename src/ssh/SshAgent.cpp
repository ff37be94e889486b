// The agent protocol: a length-prefixed message each way over the agent's Unix socket.
#include "ssh/SshAgent.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ssh::agent {

namespace {

// Message types of the agent protocol. The last two are constraint types, numbered separately and
// used only inside a constrained add request.
enum : uint8_t {
    failure = 5,
    success = 6,
    request_identities = 11,
    identities_answer = 12,
    add_identity = 17,
    remove_identity = 18,
    add_id_constrained = 25,
    constrain_lifetime = 1,
    constrain_confirm = 2,
};
// The longest wait for the next piece of an answer, not for the whole of it: receive() starts it
// anew at each poll.
constexpr int answer_wait_ms = 10000;
// An agent's answer is a list of public keys at most; more than this is not an agent.
constexpr uint32_t max_answer = 256 * 1024;

QString system_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// One connection to the agent, opened for a single operation. The constructor checks the path
// before it connects and throws AgentError when anything is wrong, so an object that exists is
// connected.
class Connection {
public:
    explicit Connection(const QString& path) {
        if (path.isEmpty())
            throw AgentError(QStringLiteral("No SSH agent is known: SSH_AUTH_SOCK is not set and "
                                            "no agent socket is configured"));
        const QByteArray name = QFile::encodeName(path);
        struct stat st {};
        // lstat does not follow a symbolic link, so a link is refused by the next check even when
        // it points to a socket.
        if (::lstat(name.constData(), &st) != 0)
            throw AgentError(QStringLiteral("The SSH agent's socket %1 cannot be reached: %2")
                                 .arg(path, system_text(errno)));
        if (!S_ISSOCK(st.st_mode))
            throw AgentError(QStringLiteral("%1 is not an SSH agent's socket").arg(path));
        // add() sends private key fields through this socket, so it must belong to the user this
        // process runs as.
        if (st.st_uid != ::geteuid())
            throw AgentError(
                QStringLiteral("The SSH agent's socket %1 belongs to another user").arg(path));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for a closing zero byte, hence >=. Where sun_path has 108 bytes, as
        // on Linux, 107 is the longest name; the zero itself comes from the cleared structure.
        if (size_t(name.size()) >= sizeof address.sun_path)
            throw AgentError(
                QStringLiteral("The SSH agent's socket path %1 is too long").arg(path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw AgentError(QStringLiteral("The SSH agent at %1 does not answer: %2")
                                 .arg(path, system_text(errno)));
    }
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one request and returns the answer's body (its type first).
    wire::Bytes ask(const wire::Bytes& request) {
        wire::Bytes framed;
        // Puts the four-byte length in front: the one-byte request for the list goes out as 0 0 0
        // 1 11.
        wire::put_string(framed, request);
        send(framed);
        wire::Bytes length(4);
        receive(length);
        const uint32_t size = wire::Reader(length).u32("the answer's length");
        // Refusing zero lets callers read answer[0] unchecked, and the upper bound is applied
        // before the memory is taken.
        if (size == 0 || size > max_answer)
            throw AgentError(QStringLiteral("The SSH agent's answer makes no sense"));
        wire::Bytes answer(size);
        receive(answer);
        return answer;
    }

private:
    // The socket may take only part of the bytes, so this goes on from where it stopped until all
    // are sent. MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that
    // would end the process.
    void send(const wire::Bytes& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            // errno speaks only of a failed send: one that took nothing set none.
            if (n < 0)
                throw AgentError(QStringLiteral("The SSH agent closed the connection: %1")
                                     .arg(system_text(errno)));
            if (n == 0)
                throw AgentError(QStringLiteral("The SSH agent took none of the request"));
            sent += size_t(n);
        }
    }
    // Fills the whole of `into`, whose size the caller has set to the number of bytes expected. A
    // stream can deliver them in pieces.
    void receive(wire::Bytes& into) {
        size_t got = 0;
        while (got < into.size()) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, answer_wait_ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                throw AgentError(QStringLiteral("The SSH agent did not answer within %1 seconds")
                                     .arg(answer_wait_ms / 1000));
            const ssize_t n = ::recv(fd_, into.data() + got, into.size() - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the agent has closed its end; bytes are still missing at this point, so
            // that is an error too.
            if (n <= 0)
                throw AgentError(QStringLiteral("The SSH agent closed the connection"));
            got += size_t(n);
        }
    }
    int fd_ = -1;
};

wire::Bytes request_of(uint8_t type) {
    return wire::Bytes{type};
}

} // namespace

// The environment wins over the configured path, and a variable set to nothing counts as unset. If
// both are empty, so is the result, and Connection refuses it with a message of its own.
QString socket_path(const QString& configured) {
    const QString from_environment = qEnvironmentVariable("SSH_AUTH_SOCK");
    return from_environment.isEmpty() ? configured : from_environment;
}

void add(const QString& socket, const Key& key, const Constraints& constraints) {
    // A lifetime counts as soon as it is set, even to 0. The plain message type has no place for
    // constraints, so one constraint is enough to need the other type.
    const bool constrained = constraints.lifetime || constraints.confirm;
    wire::Bytes request = request_of(constrained ? add_id_constrained : add_identity);
    wire::put_string(request, key.type);
    // Goes in without a length of its own, so the fields must already be encoded for the wire in
    // the order the key type wants.
    request.insert(request.end(), key.private_fields.begin(), key.private_fields.end());
    wire::put_string(request, key.comment.toStdString());
    // Constraints follow the comment, each led by its type byte. A lifetime of 3600 seconds adds 1
    // 0 0 14 16; the confirmation is its type byte alone.
    if (constraints.lifetime) {
        request.push_back(constrain_lifetime);
        wire::put_u32(request, *constraints.lifetime);
    }
    if (constraints.confirm)
        request.push_back(constrain_confirm);
    Connection connection(socket);
    const wire::Bytes answer = connection.ask(request);
    // Anything but success is a refusal. The key is not offered again without its constraints, so
    // the agent never holds it on looser terms than asked for.
    if (answer[0] == success)
        return;
    // The answer's type gives no reason, so when constraints were sent the message names them as
    // the cause.
    if (constrained)
        throw AgentError(QStringLiteral("The SSH agent refused the key: it may not keep a %1")
                             .arg(constraints.confirm && constraints.lifetime
                                      ? QStringLiteral("lifetime or a confirmation")
                                  : constraints.confirm ? QStringLiteral("confirmation")
                                                        : QStringLiteral("lifetime")));
    throw AgentError(QStringLiteral("The SSH agent refused the key"));
}

// False means that the agent did not confirm the removal, whatever the reason; trouble with the
// connection throws AgentError instead.
bool remove(const QString& socket, const QByteArray& public_blob) {
    wire::Bytes request = request_of(remove_identity);
    wire::put_string(request, reinterpret_cast<const uint8_t*>(public_blob.constData()),
                     size_t(public_blob.size()));
    Connection connection(socket);
    return connection.ask(request)[0] == success;
}

QList<QByteArray> list(const QString& socket) {
    Connection connection(socket);
    const wire::Bytes answer = connection.ask(request_of(request_identities));
    if (answer[0] != identities_answer)
        throw AgentError(QStringLiteral("The SSH agent would not list its keys"));
    try {
        // Starts after the type byte checked above; ask() never returns an empty answer, so the
        // size cannot wrap below zero.
        wire::Reader reader(answer.data() + 1, answer.size() - 1);
        const uint32_t count = reader.u32("the number of keys");
        QList<QByteArray> blobs;
        // The count is the agent's word, so no memory is reserved by it. If reading throws a
        // runtime_error partway, the catch below gives up the whole list and no partial one is
        // returned.
        for (uint32_t i = 0; i < count; ++i) {
            const wire::Bytes blob = reader.string("a key");
            blobs << QByteArray(reinterpret_cast<const char*>(blob.data()), int(blob.size()));
            // Read only to step over it to the next key; the comment is dropped.
            reader.string("a comment");
        }
        return blobs;
    } catch (const std::runtime_error&) {
        throw AgentError(QStringLiteral("The SSH agent's list of keys is damaged"));
    }
}

} // namespace ssh::agent
