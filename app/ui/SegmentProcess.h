// The local person-segmentation helper program, started and ended by name.
#pragma once

#include <QByteArray>

namespace halvo::segment {

// Ends (SIGKILL) every process of our own user (real user id) whose program
// name is exactly name: its /proc name, which the system cuts to 15 bytes,
// equals name, and for a longer name the executable's file name equals it
// too. Nothing else is signalled: no other user's process, no name that
// only looks alike ("segment-exe" for "segment.exe"), never this process.
// Returns how many processes were signalled.
int endProcessesNamed(const QByteArray& name);

// Ends the segmentation helper: endProcessesNamed("segment.exe").
void endSegmentHelperProcesses();

// Starts "./segment/segment.exe" detached, without arguments, when it exists.
void startSegmentHelperProcess();

}  // namespace halvo::segment
