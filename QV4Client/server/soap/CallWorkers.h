#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qv::soap {

// Runs work on one of a few long-lived workers while the GUI thread waits in a local event loop
// (execKeepingUiAlive: windows keep painting, user input is held back), and raises the work's exception
// again here. Called on any other thread it runs the work right there. A call made while another one
// waits (from a timer, say) gets a worker of its own, so nested waits never queue behind each other.
// The workers live until the process ends; shutDownCallWorkers() ends them earlier.
void runOnCallWorker(const std::function<void()> &work);

// The same for a callable with a result.
template <class F> auto runCallKeepingUiAlive(F &&f) -> std::invoke_result_t<F &>
{
    using Result = std::invoke_result_t<F &>;
    if constexpr (std::is_void_v<Result>) {
        runOnCallWorker([&f] { std::invoke(f); });
    } else {
        std::optional<Result> result;
        runOnCallWorker([&f, &result] { result.emplace(std::invoke(f)); });
        return std::move(*result);
    }
}

// Runs work on a worker beside the calling thread, which goes on with its own work meanwhile (one call
// reading an answer while its helper receives it, say). On the helper, callAbandoned() is true when it
// is for the thread that started it, too. wait() and the destructor wait until work has returned; work
// must not throw.
class CallHelper
{
public:
    explicit CallHelper(std::function<void()> work);
    ~CallHelper();

    CallHelper(const CallHelper &) = delete;
    CallHelper &operator=(const CallHelper &) = delete;

    void wait();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Ends the idle workers, asks the busy ones to give up their call (callAbandoned()) and waits for
// them. Later calls start new workers. Runs by itself when the process ends.
void shutDownCallWorkers();

// True on a worker that is being shut down: a long exchange should give up.
bool callAbandoned();

} // namespace qv::soap
