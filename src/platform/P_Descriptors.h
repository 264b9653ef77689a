#pragma once
// The process's descriptors are shared with the toolkit, which needs a few of its own at any
// time (the wake-up pipe of each new thread's event loop, files) and aborts the program when
// it cannot have them. Sockets of ours therefore stop short of the limit: a socket that would
// take one of the last Reserve descriptors is refused as if the limit were reached, so running
// out shows as an ordinary, reported socket error where it happens.
namespace Descriptors {
constexpr int Reserve = 32;
// Takes a descriptor just opened: answers it, or closes it and answers -1 with errno EMFILE
// when it lies within the reserve.
int Admit(int fd);
} // namespace Descriptors
