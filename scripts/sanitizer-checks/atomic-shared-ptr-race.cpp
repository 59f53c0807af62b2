// The standard library's atomic shared_ptr alone, without any of the program's code: one thread
// loads the still empty pointer while another stores into it. Built with ThreadSanitizer against
// GCC 12's library, the run reports a data race between _Sp_atomic::load and _Sp_atomic::swap:
// the library guards the pointer with a spin lock in its reference-count word and releases that
// lock with relaxed order after a load, an order the sanitizer does not take as a release.
//   g++ -std=c++20 -O1 -g -fsanitize=thread atomic-shared-ptr-race.cpp -o /tmp/atomic-shared-ptr-race
//   /tmp/atomic-shared-ptr-race                                                   (reports the race)
//   TSAN_OPTIONS=suppressions=scripts/tsan.supp /tmp/atomic-shared-ptr-race      (silent)
#include <atomic>
#include <memory>
#include <thread>

int main()
{
    std::atomic<std::shared_ptr<const int>> value;
    std::atomic<bool> started { false };
    std::thread reader ([&]
    {
        started = true;
        while (value.load() == nullptr) {}
    });
    while (! started.load()) {}
    value.store (std::make_shared<const int> (1));
    reader.join();
    return 0;
}
