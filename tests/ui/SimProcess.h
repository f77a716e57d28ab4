#pragma once
// The power-system simulator as a child process on a pseudo-terminal, for GUI tests
// that connect the program to a live system. Starts kestrava-sim with the given options
// and waits (generously) for the terminal path it prints first. The process is killed
// by its id when the object goes. UI thread only.

#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess {
 public:
  explicit SimProcess(const QStringList& options);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The terminal to connect to; empty when the simulator did not start.
  const QString& PortName() const { return portName_; }
  // What the simulator printed, for failure messages.
  QString Output() const;
  // Gives the simulator a control command (a line on its standard input) and waits,
  // generously, for its answer; true when it answered "ok".
  bool Command(const QString& line);

 private:
  QProcess process_;
  QString portName_;
  QByteArray output_;
};
