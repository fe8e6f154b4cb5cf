/*
 * Sends standard error to a temporary file for a test. The constructor flushes, keeps a duplicate
 * of the old descriptor and points standard error's descriptor at the file. text() reads the whole
 * file back, and the destructor restores the old descriptor before closing the file. count()
 * tallies matches in captured text.
 */
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace skelland::testing
{
// Redirects the standard error stream to a temporary file while alive; text() returns what was written
// so far (and keeps capturing).
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        std::fflush(stderr);
        // The duplicate keeps the original destination open so restore() can point standard error
        // back at it.
        saved = dup(fileno(stderr));
        file = std::tmpfile();
        dup2(fileno(file), fileno(stderr));
    }
    ~CapturedStandardError()
    {
        restore();
        std::fclose(file);
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text()
    {
        std::fflush(stderr);
        std::string result;
        char chunk[4096];
        for (off_t at = 0;;)
        {
            // pread takes its own offset and leaves the shared file position alone, so later
            // writes still append after text().
            const ssize_t got = pread(fileno(file), chunk, sizeof chunk, at);
            if (got <= 0)
                break;
            result.append(chunk, (std::size_t)got);
            at += got;
        }
        return result;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, fileno(stderr));
        close(saved);
        saved = -1;
    }
    int saved = -1;
    std::FILE* file = nullptr;
};

inline int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs 3 times in "aaaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace skelland::testing
