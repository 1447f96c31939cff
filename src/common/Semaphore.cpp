#include "common/Semaphore.h"

#include <cerrno>
#include <new>

namespace Common
{
    Semaphore* Semaphore::Create()
    {
        Semaphore* semaphore = new (std::nothrow) Semaphore;
        if (semaphore != nullptr && sem_init(&semaphore->m_semaphore, 0, 0) != 0)
        {
            delete semaphore;
            semaphore = nullptr;
        }
        return semaphore;
    }

    void Semaphore::Destroy(Semaphore* semaphore)
    {
        sem_destroy(&semaphore->m_semaphore);
        delete semaphore;
    }

    void Semaphore::Post(Semaphore* semaphore) { sem_post(&semaphore->m_semaphore); }

    void Semaphore::Wait(Semaphore* semaphore)
    {
        // Only an interruption is worth another try: any other failure would
        // fail again at once and spin forever.
        while (sem_wait(&semaphore->m_semaphore) != 0 && errno == EINTR)
        {
        }
    }
}
