// The local person-segmentation helper program, started and ended by name.
#pragma once

// Ends every process of our own user whose program name is exactly
// "segment.exe" and waits for that to finish. The command is run from an
// argument list, never through a shell; other users' processes and other
// names are never touched. Its outcome is ignored.
void endSegmentHelperProcesses();

// Starts "./segment/segment.exe" detached, without arguments, when it exists.
void startSegmentHelperProcess();
