#pragma once

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnscope::test {

// A FIFO no one writes to: a reader that opens it plainly waits for ever.
class UnwrittenFifo {
public:
    explicit UnwrittenFifo(std::string path)
        : m_path(std::move(path))
    {
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
    }
    ~UnwrittenFifo() { ::unlink(m_path.c_str()); }
    UnwrittenFifo(const UnwrittenFifo&) = delete;
    UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

    bool Made() const { return m_made; }
    const std::string& Path() const { return m_path; }

    // Runs `read` and tells whether it returned by itself. A reader still
    // waiting after the limit is released by opening and closing the FIFO's
    // write end, so a failing test ends instead of hanging.
    bool ReturnsByItself(const std::function<void()>& read) const
    {
        auto done = std::async(std::launch::async, read);
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return true;
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        return false;
    }

private:
    std::string m_path;
    bool m_made = false;
};

} // namespace tarnscope::test
