#pragma once
// The OpenSSH tools as the tests drive them: a program run to its end, an ssh-agent of the
// test's own in the foreground, and key files made with ssh-keygen.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtTest>

namespace ssh_tools {

// A program run to its end: exit code (-1 when it crashed) and what it printed.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

inline Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
               const QByteArray& input = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The name of the first OpenSSH tool that is missing; empty when all are there.
inline QString missing_tool() {
    for (const char* tool : {"ssh-keygen", "ssh-agent", "ssh-add"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QString("%1 is not installed (openssh-client)").arg(tool);
    return {};
}

// An ssh-agent of the test's own, gone with the object. `env` is the agent's environment
// (SSH_ASKPASS for the confirm constraint, say). A small shell holds it and ends it when the
// test lets go of the shell's input, and so also when the test itself dies (a crash, a timeout's
// kill): no agent outlives its test.
class Agent {
public:
    Agent(const QString& path, const QProcessEnvironment& env) : socket(path) {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("sh"),
                      {"-c",
                       "ssh-agent -D -a \"$1\" & agent=$!; cat >/dev/null; kill $agent; "
                       "wait $agent",
                       "sh", socket});
    }
    ~Agent() {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    bool ready() {
        return QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 10000);
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("SSH_AUTH_SOCK", socket);
        return e;
    }
    // The fingerprints `ssh-add -l` lists.
    QStringList listed() const {
        QStringList prints;
        for (const QString& line :
             run("ssh-add", {"-l"}, env()).out.split('\n', Qt::SkipEmptyParts))
            prints << line.section(' ', 1, 1);
        return prints;
    }
    QString socket;
    QProcess process;
};

// Makes a key with ssh-keygen ("ed25519", "ecdsa" or "rsa"; bits 0 for the tool's default;
// format "openssh", "PEM" or "PKCS8"); returns its file (the public half beside it as
// FILE.pub), or an empty text when ssh-keygen failed.
inline QString make_key(const QString& path, const QString& type, int bits, const QString& format,
                        const QString& passphrase, const QString& comment) {
    QStringList args{"-q", "-t", type, "-N", passphrase, "-C", comment, "-f", path};
    if (bits)
        args << "-b" << QString::number(bits);
    if (format != "openssh")
        args << "-m" << format;
    return run("ssh-keygen", args).code == 0 ? path : QString();
}

// "256 SHA256:... comment (ED25519)" of a public key file, as ssh-keygen -l prints it.
inline QString described(const QString& public_file) {
    return run("ssh-keygen", {"-l", "-f", public_file}).out.trimmed();
}

// Signs `message` with the key whose public half is `public_file` through the agent, then has
// ssh-keygen check the signature; an empty text when both worked, otherwise what failed.
inline QString sign_and_verify(const QString& public_file, const QString& message,
                               const QProcessEnvironment& agent_env) {
    QFile::remove(message + ".sig");
    const Run signed_ =
        run("ssh-keygen", {"-Y", "sign", "-f", public_file, "-n", "file", message}, agent_env);
    if (signed_.code != 0)
        return "signing failed: " + signed_.err;
    const QString signers = message + ".signers";
    {
        QFile s(signers);
        if (!s.open(QIODevice::WriteOnly))
            return "cannot write " + signers;
        s.write("tester " + read_text(public_file).section(' ', 0, 1).toUtf8() + "\n");
    }
    QFile m(message);
    if (!m.open(QIODevice::ReadOnly))
        return "cannot read " + message;
    const Run verified =
        run("ssh-keygen",
            {"-Y", "verify", "-f", signers, "-I", "tester", "-n", "file", "-s", message + ".sig"},
            {}, m.readAll());
    return verified.code == 0 ? QString() : "verifying failed: " + verified.err + verified.out;
}

// A helper for the agent's confirm constraint that always says yes, or always no.
inline bool write_askpass(const QString& path, bool yes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(yes ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\nexit 1\n");
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The environment of an agent that asks through that helper.
inline QProcessEnvironment asking_env(const QString& askpass) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SSH_ASKPASS", askpass);
    env.insert("SSH_ASKPASS_REQUIRE", "force");
    env.insert("DISPLAY", env.value("DISPLAY", ":0"));
    return env;
}

} // namespace ssh_tools
