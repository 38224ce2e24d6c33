// Daemon threads ended by the interpreter's finalization inside a call of this module.
//
// CPython 3.10 ends a thread that asks for the GIL once finalization has begun (a daemon thread returning
// from Python code that released the GIL: a sleep, I/O, a finalizer) by pthread_exit. glibc carries that out
// as a forced unwind, which would run the destructors of this module's C++ frames on that thread's stack:
// they release Python references, and free Python objects, without the GIL while the main thread finalizes.
//
// Every frame of this module that has cleanups is unwound through a personality routine: the C++ one, or,
// for some helpers that link-time optimisation makes, the C one. The link wraps both (CMakeLists.txt:
// --wrap) with the routines below. A forced unwind on a thread that does not hold the GIL parks the thread
// for good before the first of its frames runs a cleanup, as later CPython releases park such threads
// themselves: the references it holds stay held, and the process exit ends it. Any other unwind, an
// exception's included, goes to the standard routine unchanged.
#if defined(__linux__)

#include <Python.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <unwind.h>

using Personality = _Unwind_Reason_Code(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                        _Unwind_Context*);
extern "C" Personality __real___gxx_personality_v0;
extern "C" Personality __real___gcc_personality_v0;

namespace {

// Whether the calling thread holds the GIL: the interpreter's current thread state is this thread's. Read
// without the thread-specific keys, which the last steps of finalization delete.
bool this_thread_holds_gil() {
    const PyThreadState* current = _PyThreadState_UncheckedGet();
    return current != nullptr && current->thread_id == PyThread_get_thread_ident();
}

[[noreturn]] void park_thread() {
    // Signals go to the other threads, the main thread among them, where Python expects them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

_Unwind_Reason_Code park_or_forward(Personality* standard, int version, _Unwind_Action actions,
                                    _Unwind_Exception_Class exception_class, _Unwind_Exception* exception,
                                    _Unwind_Context* context) {
    if ((actions & _UA_FORCE_UNWIND) != 0 && !this_thread_holds_gil()) park_thread();
    return standard(version, actions, exception_class, exception, context);
}

}  // namespace

extern "C" _Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                             _Unwind_Exception_Class exception_class,
                                                             _Unwind_Exception* exception, _Unwind_Context* context) {
    return park_or_forward(__real___gxx_personality_v0, version, actions, exception_class, exception, context);
}

extern "C" _Unwind_Reason_Code __wrap___gcc_personality_v0(int version, _Unwind_Action actions,
                                                             _Unwind_Exception_Class exception_class,
                                                             _Unwind_Exception* exception, _Unwind_Context* context) {
    return park_or_forward(__real___gcc_personality_v0, version, actions, exception_class, exception, context);
}

#endif
