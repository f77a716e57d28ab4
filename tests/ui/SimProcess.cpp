/*
 * Runs the simulator as a child process and gathers what it prints in one growing buffer; the
 * constructor takes the port name from its first line, and commands look for their answers further
 * on.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>

SimProcess::SimProcess(const QStringList& options) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QStringLiteral(KESTRAVA_SIM_EXECUTABLE), options);
  if (!process_.waitForStarted(10000)) return;
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && !output_.contains('\n')) {
    if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    output_ += process_.readAll();
  }
  const qsizetype end = output_.indexOf('\n');
  if (end > 0) portName_ = QString::fromLocal8Bit(output_.left(end)).trimmed();
}

SimProcess::~SimProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

QString SimProcess::Output() const { return QString::fromLocal8Bit(output_); }

bool SimProcess::Command(const QString& line) {
  // Text gathered before this offset is skipped, so an "ok" already read for an earlier command
  // does not count.
  const qsizetype from = output_.size();
  process_.write(line.toLocal8Bit() + '\n');
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    // An answer is a whole line of its own: "ok" or "error: <why>".
    const QByteArray answered = output_.mid(from);
    // The piece after the last newline may be half a reply, so it waits for more: "ok\nerr" splits
    // in two, has one newline and gives just "ok".
    for (const QByteArray& reply : answered.split('\n').mid(0, answered.count('\n'))) {
      if (reply.trimmed() == "ok") return true;
      if (reply.startsWith("error:")) return false;
    }
    if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
    output_ += process_.readAll();
  }
  return false;
}
