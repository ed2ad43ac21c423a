// What the host's archive reader asks of the system and the browser's C
// library does not declare: the pidfd call, which web/process.cpp answers
// with "not here", so the reader waits with waitpid alone.
#pragma once

#define SYS_pidfd_open 0
extern "C" long syscall(long number, ...);
