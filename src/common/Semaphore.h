#pragma once

#include <semaphore.h>

namespace Common
{
    // A process-private counting semaphore, handled only through the four
    // static operations; the lightweight mutex keeps one in its slot.
    class Semaphore
    {
    public:
        // A new semaphore with value 0, or null when none can be made.
        static Semaphore* Create();
        static void Destroy(Semaphore* semaphore);
        static void Post(Semaphore* semaphore);
        // Resumes a wait that a signal interrupted; any other failure ends it.
        static void Wait(Semaphore* semaphore);

    private:
        Semaphore() {}
        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;

        sem_t m_semaphore;
    };
}
