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
