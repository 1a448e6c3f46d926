// The C library and C++ runtime functions a real-time audio thread must not
// call, as the real-time watch counts them on POSIX (WatchedCallsPosix.cpp):
// by kind, each with the name messages give it. WATCHED_CALLS lists those whose wrapper is
// written from the list, WATCHED_BY_HAND the variadic ones and the futex
// wait that syscall stands for, whose wrappers are written by hand.
#pragma once

// W(kind, return type, symbol, shown as, (parameters), (arguments), counted when)
#define WATCHED_CALLS(W)                                                                                         \
    W(Heap, void*, malloc, "malloc", (std::size_t n), (n), true)                                                 \
    W(Heap, void*, calloc, "calloc", (std::size_t c, std::size_t n), (c, n), true)                               \
    W(Heap, void*, realloc, "realloc", (void* p, std::size_t n), (p, n), true)                                   \
    W(Heap, void, free, "free", (void* p), (p), p != nullptr)                                                    \
    W(Heap, void*, aligned_alloc, "aligned_alloc", (std::size_t a, std::size_t n), (a, n), true)                 \
    W(Heap, int, posix_memalign, "posix_memalign", (void** p, std::size_t a, std::size_t n), (p, a, n), true)    \
    W(Heap, void*, memalign, "memalign", (std::size_t a, std::size_t n), (a, n), true)                           \
    W(Heap, void*, valloc, "valloc", (std::size_t n), (n), true)                                                 \
    W(Heap, void*, _Znwm, "operator new", (std::size_t n), (n), true)                                            \
    W(Heap, void*, _Znam, "operator new[]", (std::size_t n), (n), true)                                          \
    W(Heap, void*, _ZnwmRKSt9nothrow_t, "operator new", (std::size_t n, const std::nothrow_t& t), (n, t), true)  \
    W(Heap, void*, _ZnamRKSt9nothrow_t, "operator new[]", (std::size_t n, const std::nothrow_t& t), (n, t), true) \
    W(Heap, void*, _ZnwmSt11align_val_t, "operator new", (std::size_t n, std::align_val_t a), (n, a), true)      \
    W(Heap, void*, _ZnamSt11align_val_t, "operator new[]", (std::size_t n, std::align_val_t a), (n, a), true)    \
    W(Heap, void*, _ZnwmSt11align_val_tRKSt9nothrow_t, "operator new",                                           \
      (std::size_t n, std::align_val_t a, const std::nothrow_t& t), (n, a, t), true)                             \
    W(Heap, void*, _ZnamSt11align_val_tRKSt9nothrow_t, "operator new[]",                                         \
      (std::size_t n, std::align_val_t a, const std::nothrow_t& t), (n, a, t), true)                             \
    W(Heap, void, _ZdlPv, "operator delete", (void* p), (p), p != nullptr)                                       \
    W(Heap, void, _ZdaPv, "operator delete[]", (void* p), (p), p != nullptr)                                     \
    W(Heap, void, _ZdlPvm, "operator delete", (void* p, std::size_t n), (p, n), p != nullptr)                    \
    W(Heap, void, _ZdaPvm, "operator delete[]", (void* p, std::size_t n), (p, n), p != nullptr)                  \
    W(Heap, void, _ZdlPvSt11align_val_t, "operator delete", (void* p, std::align_val_t a), (p, a), p != nullptr) \
    W(Heap, void, _ZdaPvSt11align_val_t, "operator delete[]", (void* p, std::align_val_t a), (p, a),             \
      p != nullptr)                                                                                              \
    W(Heap, void, _ZdlPvmSt11align_val_t, "operator delete", (void* p, std::size_t n, std::align_val_t a),       \
      (p, n, a), p != nullptr)                                                                                   \
    W(Heap, void, _ZdaPvmSt11align_val_t, "operator delete[]", (void* p, std::size_t n, std::align_val_t a),     \
      (p, n, a), p != nullptr)                                                                                   \
    W(Heap, void, _ZdlPvRKSt9nothrow_t, "operator delete", (void* p, const std::nothrow_t& t), (p, t),           \
      p != nullptr)                                                                                              \
    W(Heap, void, _ZdaPvRKSt9nothrow_t, "operator delete[]", (void* p, const std::nothrow_t& t), (p, t),         \
      p != nullptr)                                                                                              \
    W(Lock, int, pthread_mutex_lock, "pthread_mutex_lock", (pthread_mutex_t * m), (m), true)                     \
    W(Lock, int, pthread_mutex_trylock, "pthread_mutex_trylock", (pthread_mutex_t * m), (m), true)               \
    W(Lock, int, pthread_mutex_timedlock, "pthread_mutex_timedlock", (pthread_mutex_t * m, const timespec* t),   \
      (m, t), true)                                                                                              \
    W(Lock, int, pthread_mutex_clocklock, "pthread_mutex_clocklock",                                             \
      (pthread_mutex_t * m, clockid_t c, const timespec* t), (m, c, t), true)                                    \
    W(Lock, int, pthread_mutex_unlock, "pthread_mutex_unlock", (pthread_mutex_t * m), (m), true)                 \
    W(Lock, int, pthread_rwlock_rdlock, "pthread_rwlock_rdlock", (pthread_rwlock_t * l), (l), true)              \
    W(Lock, int, pthread_rwlock_wrlock, "pthread_rwlock_wrlock", (pthread_rwlock_t * l), (l), true)              \
    W(Lock, int, pthread_rwlock_tryrdlock, "pthread_rwlock_tryrdlock", (pthread_rwlock_t * l), (l), true)        \
    W(Lock, int, pthread_rwlock_trywrlock, "pthread_rwlock_trywrlock", (pthread_rwlock_t * l), (l), true)        \
    W(Lock, int, pthread_rwlock_timedrdlock, "pthread_rwlock_timedrdlock",                                       \
      (pthread_rwlock_t * l, const timespec* t), (l, t), true)                                                   \
    W(Lock, int, pthread_rwlock_timedwrlock, "pthread_rwlock_timedwrlock",                                       \
      (pthread_rwlock_t * l, const timespec* t), (l, t), true)                                                   \
    W(Lock, int, pthread_rwlock_unlock, "pthread_rwlock_unlock", (pthread_rwlock_t * l), (l), true)              \
    W(Lock, int, pthread_cond_wait, "pthread_cond_wait", (pthread_cond_t * c, pthread_mutex_t * m), (c, m), true) \
    W(Lock, int, pthread_cond_timedwait, "pthread_cond_timedwait",                                               \
      (pthread_cond_t * c, pthread_mutex_t * m, const timespec* t), (c, m, t), true)                             \
    W(Lock, int, pthread_cond_clockwait, "pthread_cond_clockwait",                                               \
      (pthread_cond_t * c, pthread_mutex_t * m, clockid_t k, const timespec* t), (c, m, k, t), true)             \
    W(Lock, int, pthread_cond_signal, "pthread_cond_signal", (pthread_cond_t * c), (c), true)                    \
    W(Lock, int, pthread_cond_broadcast, "pthread_cond_broadcast", (pthread_cond_t * c), (c), true)              \
    W(Lock, int, pthread_spin_lock, "pthread_spin_lock", (pthread_spinlock_t * s), (s), true)                    \
    W(Lock, int, pthread_spin_trylock, "pthread_spin_trylock", (pthread_spinlock_t * s), (s), true)              \
    W(Lock, int, pthread_join, "pthread_join", (pthread_t t, void** r), (t, r), true)                            \
    W(Lock, int, sem_wait, "sem_wait", (sem_t * s), (s), true)                                                   \
    W(Lock, int, sem_trywait, "sem_trywait", (sem_t * s), (s), true)                                             \
    W(Lock, int, sem_timedwait, "sem_timedwait", (sem_t * s, const timespec* t), (s, t), true)                   \
    W(Lock, int, sem_post, "sem_post", (sem_t * s), (s), true)                                                   \
    W(Sleep, int, nanosleep, "nanosleep", (const timespec* t, timespec* r), (t, r), true)                        \
    W(Sleep, int, clock_nanosleep, "clock_nanosleep", (clockid_t c, int f, const timespec* t, timespec* r),      \
      (c, f, t, r), true)                                                                                        \
    W(Sleep, int, usleep, "usleep", (useconds_t u), (u), true)                                                   \
    W(Sleep, unsigned, sleep, "sleep", (unsigned s), (s), true)                                                  \
    W(Sleep, int, sched_yield, "sched_yield", (), (), true)                                                      \
    W(Sleep, int, pause, "pause", (), (), true)                                                                  \
    W(SystemCall, ssize_t, read, "read", (int fd, void* b, std::size_t n), (fd, b, n), true)                     \
    W(SystemCall, ssize_t, write, "write", (int fd, const void* b, std::size_t n), (fd, b, n), true)             \
    W(SystemCall, ssize_t, pread, "pread", (int fd, void* b, std::size_t n, off_t o), (fd, b, n, o), true)       \
    W(SystemCall, ssize_t, pwrite, "pwrite", (int fd, const void* b, std::size_t n, off_t o), (fd, b, n, o),     \
      true)                                                                                                      \
    W(SystemCall, ssize_t, readv, "readv", (int fd, const iovec* v, int n), (fd, v, n), true)                    \
    W(SystemCall, ssize_t, writev, "writev", (int fd, const iovec* v, int n), (fd, v, n), true)                  \
    W(SystemCall, int, close, "close", (int fd), (fd), true)                                                     \
    W(SystemCall, int, poll, "poll", (pollfd * f, nfds_t n, int t), (f, n, t), true)                             \
    W(SystemCall, int, ppoll, "ppoll", (pollfd * f, nfds_t n, const timespec* t, const sigset_t* s),             \
      (f, n, t, s), true)                                                                                        \
    W(SystemCall, int, select, "select", (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t),  \
      true)                                                                                                      \
    W(SystemCall, int, epoll_wait, "epoll_wait", (int fd, epoll_event* e, int n, int t), (fd, e, n, t), true)    \
    W(SystemCall, ssize_t, recv, "recv", (int fd, void* b, std::size_t n, int f), (fd, b, n, f), true)           \
    W(SystemCall, ssize_t, recvfrom, "recvfrom",                                                                 \
      (int fd, void* b, std::size_t n, int f, sockaddr* a, socklen_t* l), (fd, b, n, f, a, l), true)             \
    W(SystemCall, ssize_t, send, "send", (int fd, const void* b, std::size_t n, int f), (fd, b, n, f), true)     \
    W(SystemCall, ssize_t, sendto, "sendto",                                                                     \
      (int fd, const void* b, std::size_t n, int f, const sockaddr* a, socklen_t l), (fd, b, n, f, a, l), true)  \
    W(SystemCall, int, connect, "connect", (int fd, const sockaddr* a, socklen_t l), (fd, a, l), true)           \
    W(SystemCall, int, accept, "accept", (int fd, sockaddr* a, socklen_t* l), (fd, a, l), true)                  \
    W(SystemCall, int, fsync, "fsync", (int fd), (fd), true)                                                     \
    W(SystemCall, int, fdatasync, "fdatasync", (int fd), (fd), true)                                             \
    W(SystemCall, void*, mmap, "mmap", (void* a, std::size_t n, int p, int f, int fd, off_t o),                  \
      (a, n, p, f, fd, o), true)                                                                                 \
    W(SystemCall, int, munmap, "munmap", (void* a, std::size_t n), (a, n), true)                                 \
    W(SystemCall, pid_t, waitpid, "waitpid", (pid_t p, int* s, int o), (p, s, o), true)                          \
    W(SystemCall, FILE*, fopen, "fopen", (const char* p, const char* m), (p, m), true)                           \
    W(SystemCall, int, fclose, "fclose", (FILE * f), (f), true)                                                  \
    W(SystemCall, std::size_t, fread, "fread", (void* b, std::size_t s, std::size_t n, FILE* f), (b, s, n, f),   \
      true)                                                                                                      \
    W(SystemCall, std::size_t, fwrite, "fwrite", (const void* b, std::size_t s, std::size_t n, FILE* f),         \
      (b, s, n, f), true)                                                                                        \
    W(SystemCall, int, fflush, "fflush", (FILE * f), (f), true)                                                  \
    W(SystemCall, int, fputs, "fputs", (const char* s, FILE* f), (s, f), true)                                   \
    W(SystemCall, int, puts, "puts", (const char* s), (s), true)                                                 \
    W(SystemCall, char*, fgets, "fgets", (char* s, int n, FILE* f), (s, n, f), true)                             \
    W(SystemCall, int, vprintf, "vprintf", (const char* f, va_list a), (f, a), true)                             \
    W(SystemCall, int, vfprintf, "vfprintf", (FILE * s, const char* f, va_list a), (s, f, a), true)

// W(kind, symbol (the id for a call no symbol names alone), shown as)
#define WATCHED_BY_HAND(W)                      \
    W(SystemCall, open, "open")                 \
    W(SystemCall, openat, "openat")             \
    W(SystemCall, printf, "printf")             \
    W(SystemCall, fprintf, "fprintf")           \
    W(SystemCall, syscall, "syscall")           \
    W(Lock, futex, "futex (through syscall)")
