#pragma once

#include <string>
#include <sys/types.h>

namespace orvel::test
{

/** An Xvfb of the test's own: it picks a free display number itself and tells it through a pipe,
    so tests running side by side never share it. Ends the server when destroyed. */
class PrivateXServer
{
public:
    /** A screen of the given size (24-bit colour). */
    explicit PrivateXServer (int screenWidth = 800, int screenHeight = 600);
    ~PrivateXServer();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    bool isRunning() const noexcept { return pid > 0 && ! displayName.empty(); }
    /** ":N" */
    const std::string& getDisplayName() const noexcept { return displayName; }

private:
    pid_t pid = -1;
    std::string displayName;
};

} // namespace orvel::test
