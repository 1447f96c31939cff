#pragma once

// Annotations for clang's thread-safety analysis (-Wthread-safety), which
// checks that a member said to be guarded by a mutex is touched only while
// that mutex is held. Other compilers see nothing.
#if defined(__clang__)
#define VQA_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define VQA_THREAD_ANNOTATION(attribute)
#endif

// A class whose objects are locks.
#define VQA_CAPABILITY(name) VQA_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their lifetime.
#define VQA_SCOPED_CAPABILITY VQA_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the lock is held.
#define VQA_GUARDED_BY(lock) VQA_THREAD_ANNOTATION(guarded_by(lock))
// A function that takes, or gives up, the lock (the object's own when none is named).
#define VQA_ACQUIRE(...) VQA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VQA_RELEASE(...) VQA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function called only while the lock is held.
#define VQA_REQUIRES(...) VQA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The lock primitives themselves, whose bodies the analysis cannot follow.
#define VQA_NO_THREAD_SAFETY_ANALYSIS VQA_THREAD_ANNOTATION(no_thread_safety_analysis)
